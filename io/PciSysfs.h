#pragma once
// The boards as Linux sysfs shows them below /sys/bus/pci/devices: each device of the board
// maker (its cached `vendor` file reads 0x494f) with its 64-byte configuration header and the
// kernel's `resource` table, and the checks that must pass before the program touches a port.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sysfs {

constexpr const char* kDevicesDir = "/sys/bus/pci/devices";
constexpr const char* kLockdownFile = "/sys/kernel/security/lockdown";
constexpr uint64_t kIoResource = 0x100;  // IORESOURCE_IO in the flags column
constexpr int kBaseBar = 2;              // the board's register region (header offset 24)
constexpr int kCalibrationBar = 3;       // the output board's calibration region (offset 28)

// One line of the kernel's resource table: first and last address and flags.
struct Resource {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t flags = 0;
  bool isIo() const { return (flags & kIoResource) != 0; }
  uint64_t size() const { return start == 0 && end == 0 ? 0 : end - start + 1; }
};

enum class BoardKind { Input, Output, Other };

struct Board {
  QString slot;                 // directory name, e.g. 0000:03:00.0
  QString dir;                  // its full path
  uint16_t device = 0;          // from the cached `device` file
  std::vector<uint8_t> header;  // 64 bytes, empty when it could not be read
  std::vector<Resource> resources;
  std::map<int, uint64_t> resourceFileSizes;  // of the used BARs' resource files that exist
  QString readProblem;          // why the header or the resource table could not be read

  BoardKind kind() const;
  QString name() const;         // PCI-A12-16A, PCI-DA12-8, PCI-DA12-16 or the device id
  QString label() const;        // slot and name, for messages
  // The BARs of the resource table the program uses on this kind of board.
  std::vector<int> usedBars() const;
  QString resourceFile(int bar) const;
};

// Every device of the board maker below devicesDir, in slot order. Other vendors' devices
// are recognised by their cached `vendor` file alone; their configuration space is never read.
std::vector<Board> ScanBoards(const QString& devicesDir);

// Parses the kernel's resource table text; nothing when a line is not three numbers.
std::optional<std::vector<Resource>> ParseResourceTable(const QByteArray& text);

// What is wrong with the boards of the kinds the program uses, one message per fault, each
// naming the slot: unreadable files, a used BAR that is not an I/O range of at least 32
// ports, disagrees with the header or has a resource file of another size than the kernel's
// table gives it, a missing calibration base, more than one board of a kind.
QStringList CheckBoards(const std::vector<Board>& boards);

// Switches the board's I/O decoding on through its `enable` file when it is off; the
// message when it stays off.
std::optional<QString> EnableDecoding(const Board& board);

// The message when the kernel is locked down (Secure Boot): it then refuses port access.
std::optional<QString> LockdownRefusal(const QString& lockdownFile);

}  // namespace sysfs
