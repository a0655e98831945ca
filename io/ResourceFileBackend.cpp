#include "io/ResourceFileBackend.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kOperatorGroup = "oven";

QString Hex(unsigned value) { return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')); }
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// Whose the file is decides the remedy: a file still root's means the udev rule has not run.
QString PermissionRemedy(const QString& path) {
  struct stat st {};
  if (stat(path.toLocal8Bit().constData(), &st) != 0) return {};
  const QString owner = GroupName(st.st_gid);
  if (owner != QLatin1String(kOperatorGroup))
    return QStringLiteral(" The file belongs to the group \"%1\": the udev rule that gives the boards' files to "
                          "the group \"%2\" is missing or has not run yet (reinstall the package or restart the PC).")
        .arg(owner, QLatin1String(kOperatorGroup));
  return QStringLiteral(" The file belongs to the group \"%1\", but this user is not in it: add the user to the "
                        "group and log in again.")
      .arg(QLatin1String(kOperatorGroup));
}

// The cause of a failed access at run time, after the board's files were opened.
QString AccessCause(int err) {
  switch (err) {
    case 0: return QStringLiteral("no data: the board has gone");
    case ENODEV:
    case ENOENT:
    case EIO: return ErrnoText(err) + QStringLiteral(": the board has gone");
    case EINVAL:
    case ENXIO:
    case EOPNOTSUPP: return ErrnoText(err) + QStringLiteral(": this kernel offers no port I/O");
    case EPERM:
    case EACCES: return ErrnoText(err) + QStringLiteral(": the kernel refused the access (lockdown?)");
    default: return ErrnoText(err);
  }
}

}  // namespace

QString ResourceOpenFailureText(const QString& path, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return QStringLiteral("No permission to open %1 (%2). The oven controller runs as an operator in the group "
                            "\"%3\".")
                 .arg(path, ErrnoText(err), QLatin1String(kOperatorGroup)) +
             PermissionRemedy(path);
    case ENOENT:
      if (QFileInfo(path).dir().exists())
        return QStringLiteral("%1 does not exist although the kernel lists the region as I/O ports: this kernel "
                              "offers no port I/O through resource files.")
            .arg(path);
      return QStringLiteral("%1 does not exist: the board has gone.").arg(path);
    case ENODEV: return QStringLiteral("%1 cannot be opened (%2): the board has gone.").arg(path, ErrnoText(err));
    default: return QStringLiteral("%1 cannot be opened (%2).").arg(path, ErrnoText(err));
  }
}

ResourceFileBackend::ResourceFileBackend(QString devicesDir, QString lockdownFile)
    : devicesDir_(std::move(devicesDir)), lockdownFile_(std::move(lockdownFile)) {}

ResourceFileBackend::~ResourceFileBackend() { CloseFiles(); }

int ResourceFileBackend::OpenFile(const QString& path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

void ResourceFileBackend::CloseFiles() {
  for (File& file : files_)
    if (file.fd >= 0) ::close(file.fd);
  files_.clear();
  mappings_.clear();
}

std::optional<QString> ResourceFileBackend::Open(const std::vector<PortRange>& ranges) {
  CloseFiles();
  if (std::optional<QString> refusal = sysfs::LockdownRefusal(lockdownFile_)) return refusal;
  const std::vector<sysfs::Board> boards = sysfs::ScanBoards(devicesDir_);
  if (const QStringList problems = sysfs::CheckBoards(boards); !problems.isEmpty())
    return problems.join(QLatin1Char('\n'));
  for (const PortRange& range : ranges)
    if (std::optional<QString> problem = MapRange(boards, range)) {
      CloseFiles();
      return problem;
    }
  for (const sysfs::Board& board : boards)
    if (board.kind() != sysfs::BoardKind::Other)
      if (std::optional<QString> problem = sysfs::EnableDecoding(board)) {
        CloseFiles();
        return problem;
      }
  if (std::optional<QString> problem = OpenFiles()) {
    CloseFiles();
    return problem;
  }
  return std::nullopt;
}

// Finds the used BAR that holds the whole range; its file is listed once however many
// ranges it serves.
std::optional<QString> ResourceFileBackend::MapRange(const std::vector<sysfs::Board>& boards, const PortRange& range) {
  const uint64_t last = uint64_t(range.first) + range.count - 1;
  for (const sysfs::Board& board : boards) {
    for (int bar : board.usedBars()) {
      const sysfs::Resource& r = board.resources[static_cast<std::size_t>(bar)];
      if (range.first < r.start || last > r.end) continue;
      const QString path = board.resourceFile(bar);
      std::size_t file = 0;
      while (file < files_.size() && files_[file].path != path) ++file;
      if (file == files_.size()) files_.push_back({path, board.name(), -1});
      mappings_.push_back({range.first, range.count, static_cast<uint16_t>(range.first - r.start), file});
      return std::nullopt;
    }
  }
  return QStringLiteral("The ports %1-%2 lie in no I/O region of the oven's boards.")
      .arg(Hex(range.first), Hex(static_cast<unsigned>(last)));
}

std::optional<QString> ResourceFileBackend::OpenFiles() {
  for (File& file : files_) {
    const int fd = OpenFile(file.path);
    if (fd < 0) return ResourceOpenFailureText(file.path, -fd);
    file.fd = fd;
  }
  return std::nullopt;
}

const ResourceFileBackend::Mapping& ResourceFileBackend::MappingOf(uint16_t port, int width) const {
  for (const Mapping& m : mappings_)
    if (port >= m.first && port + width <= m.first + m.count) return m;
  throw HardwareError(QStringLiteral("Port %1 is on none of the oven's boards").arg(Hex(port)));
}

void ResourceFileBackend::Transfer(uint16_t port, void* bytes, int width, bool write) {
  const Mapping& m = MappingOf(port, width);
  const File& file = files_[m.file];
  const off_t offset = m.fileOffset + (port - m.first);
  const ssize_t done = write ? ::pwrite(file.fd, bytes, static_cast<size_t>(width), offset)
                             : ::pread(file.fd, bytes, static_cast<size_t>(width), offset);
  if (done == width) return;
  const int err = done < 0 ? errno : 0;
  throw HardwareError(QStringLiteral("%1 not responding (%2 at %3: %4)")
                          .arg(file.boardName, file.path, Hex(port), AccessCause(err)));
}

uint8_t ResourceFileBackend::InB(uint16_t port) {
  uint8_t value = 0;
  Transfer(port, &value, 1, false);
  return value;
}

void ResourceFileBackend::OutB(uint16_t port, uint8_t value) { Transfer(port, &value, 1, true); }

// Words travel in the byte order of the port access, which is little-endian on x86.
uint16_t ResourceFileBackend::InW(uint16_t port) {
  uint8_t bytes[2] = {};
  Transfer(port, bytes, 2, false);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void ResourceFileBackend::OutW(uint16_t port, uint16_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Transfer(port, bytes, 2, true);
}
