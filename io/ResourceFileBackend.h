#pragma once
// Port access through the kernel's per-board resource files
// (/sys/bus/pci/devices/<slot>/resource<N>): a 1- or 2-byte pread/pwrite at an offset is the
// byte or word access at the BAR's first port + offset, bounds-checked by the kernel. With
// group permission on those files the program needs neither root nor a capability.
#include "io/PciSysfs.h"
#include "io/PortIo.h"

#include <QString>
#include <optional>
#include <sys/types.h>
#include <vector>

// The operators' group: the boards' files and the board lock's folder are its.
inline constexpr const char* kOperatorGroup = "oven";

// Who this process is, as far as the group "oven" decides which files it may open.
struct OperatorIdentity {
  uid_t uid = 0;                   // effective user
  std::vector<gid_t> groups;       // effective and supplementary groups
  std::optional<gid_t> ovenGroup;  // nullopt: the PC has no group "oven"
  bool listedInOvenGroup = false;  // the group database names the user (maybe after this session began)

  static OperatorIdentity OfThisProcess();
};

class ResourceFileBackend : public PortBackend {
 public:
  explicit ResourceFileBackend(QString devicesDir = QString::fromLatin1(sysfs::kDevicesDir),
                               QString lockdownFile = QString::fromLatin1(sysfs::kLockdownFile));
  ~ResourceFileBackend() override;
  ResourceFileBackend(const ResourceFileBackend&) = delete;
  ResourceFileBackend& operator=(const ResourceFileBackend&) = delete;

  // Checks the boards, switches their decoding on, opens their resource files once and
  // maps every range to its file. Returns the text to show the operator when anything is
  // wrong; no port has been touched then.
  std::optional<QString> Open(const std::vector<PortRange>& ranges);

  // Every access throws HardwareError "<board> not responding (...)" when the kernel
  // refuses it, gives fewer bytes than asked for or the board has gone, saying which; a port
  // outside the opened ranges is refused too. An access interrupted by a signal is repeated.
  uint8_t InB(uint16_t port) override;
  void OutB(uint16_t port, uint8_t value) override;
  uint16_t InW(uint16_t port) override;
  void OutW(uint16_t port, uint16_t value) override;

 protected:
  // open(2) of a resource file: the descriptor, or -errno.
  virtual int OpenFile(const QString& path);
  // One pread(2) or pwrite(2) of a resource file: what the call returns, errno set on failure.
  virtual ssize_t Access(int fd, void* bytes, std::size_t size, off_t offset, bool write);
  // Whose permissions decide a refused open.
  virtual OperatorIdentity Identity() const { return OperatorIdentity::OfThisProcess(); }

 private:
  struct File {
    QString path;
    QString boardName;
    int fd = -1;
  };
  struct Mapping {
    uint16_t first;
    uint16_t count;
    uint16_t fileOffset;
    std::size_t file;
  };

  std::optional<QString> MapRange(const std::vector<sysfs::Board>& boards, const PortRange& range);
  std::optional<QString> OpenFiles();
  const Mapping& MappingOf(uint16_t port, int width) const;
  void Transfer(uint16_t port, void* bytes, int width, bool write);
  void CloseFiles();

  QString devicesDir_;
  QString lockdownFile_;
  std::vector<File> files_;
  std::vector<Mapping> mappings_;
};

// What a user who may not open a file of the group "oven" must do about the group: nothing
// (empty) when the user is in it.
QString GroupMembershipRemedy(const OperatorIdentity& who);

// Why opening a resource file failed, for the operator: the file, the cause and the remedy
// that fits the file's owner, group and permissions and who the user is.
QString ResourceOpenFailureText(const QString& path, int err,
                                const OperatorIdentity& who = OperatorIdentity::OfThisProcess());
