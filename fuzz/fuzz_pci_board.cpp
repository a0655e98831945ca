// The boards as sysfs shows them, thousands of inputs a second: a fake device tree in memory
// (/dev/shm) with two devices of the board maker, each with its cached device id, its 64-byte
// `config` header and the kernel's `resource` table, read by the scan, checked, and handed to
// discovery through the same driver data the program builds from it.
//
// Input, for each of the two devices: a byte choosing its device id (input board, either
// output board, or another device), a byte for the length of its header (64 and more: whole),
// the header's bytes, a 16-bit length and the resource table's text.
// Properties: a table that parses has no range ending before it starts; two boards of one kind
// are always reported; when the checks find nothing wrong and both kinds are present, the
// bases discovery takes from the headers are the kernel's starts of the regions checked.
#include "FuzzInput.h"

#include "io/Boards.h"
#include "io/PciSysfs.h"
#include "io/SysfsRegistry.h"
#include "platform/Errors.h"

namespace {
constexpr std::array<uint16_t, 4> kDevices = {pci::kDeviceA12_16A, pci::kDeviceDA12_8, pci::kDeviceDA12_16, 0x1234};

// Writes one device below devices; returns its cached id.
uint16_t WriteDevice(fuzz::ByteReader& in, const QString& devices, const QString& slot) {
  const QString dir = devices + QLatin1Char('/') + slot;
  QDir().mkpath(dir);
  const uint16_t device = kDevices[in.Byte() % kDevices.size()];
  fuzz::WriteFile(dir + QStringLiteral("/vendor"), "0x494f\n");
  fuzz::WriteFile(dir + QStringLiteral("/device"), QStringLiteral("0x%1\n").arg(device, 4, 16, QLatin1Char('0')).toLatin1());
  fuzz::WriteFile(dir + QStringLiteral("/config"), in.Text(std::min<std::size_t>(in.Byte(), pci::kHeaderSize)));
  fuzz::WriteFile(dir + QStringLiteral("/resource"), in.Text(in.U16()));
  return device;
}

bool HeaderNamesCachedIds(const sysfs::Board& board) {
  return board.header.size() == pci::kHeaderSize && board.header[0] == 0x4f && board.header[1] == 0x49 &&
         (board.header[2] | board.header[3] << 8) == board.device;
}

void CheckDiscoveryAgrees(const std::vector<sysfs::Board>& boards, const QString& devices) {
  for (const sysfs::Board& board : boards)
    if (board.kind() == sysfs::BoardKind::Other || !HeaderNamesCachedIds(board)) return;
  fuzz::CollectingPresenter messages;
  SetMessagePresenter(&messages);
  SysfsRegistrySource registry(devices);
  SetRegistrySource(&registry);
  const BoardMap found = FindBoards();
  SetRegistrySource(nullptr);
  SetMessagePresenter(nullptr);
  for (const sysfs::Board& board : boards) {
    const uint64_t start = board.resources.at(sysfs::kBaseBar).start;
    if (board.kind() == sysfs::BoardKind::Input) fuzz::Require(found.AdcBase == start, "input board's base is the kernel's");
    if (board.kind() == sysfs::BoardKind::Output) {
      fuzz::Require(found.DacBase == start, "output board's base is the kernel's");
      fuzz::Require(found.DacCalBase == board.resources.at(sysfs::kCalibrationBar).start, "calibration base is the kernel's");
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const QString devices = fuzz::ScratchFolder() + QStringLiteral("/devices");  // the same two slots every time
  WriteDevice(in, devices, QStringLiteral("0000:03:00.0"));
  WriteDevice(in, devices, QStringLiteral("0000:04:00.0"));

  const std::vector<sysfs::Board> boards = sysfs::ScanBoards(devices);
  fuzz::Require(boards.size() == 2, "both devices of the board maker are found");
  for (const sysfs::Board& board : boards)
    for (const sysfs::Resource& r : board.resources) fuzz::Require(r.end >= r.start, "a range ends after it starts");
  const QStringList problems = sysfs::CheckBoards(boards);
  if (boards[0].kind() == boards[1].kind() && boards[0].kind() != sysfs::BoardKind::Other)
    fuzz::Require(problems.filter(QStringLiteral("the oven needs exactly one")).size() == 1, "two boards of a kind reported");
  else if (problems.isEmpty())
    CheckDiscoveryAgrees(boards, devices);
  return 0;
}
