/*
 * Carries out port reads and writes as file accesses at the offset where the port lies in its
 * board's region. Open builds the state they need: it checks lockdown and boards, maps the ranges,
 * enables decoding and opens the files, dropping its files and mappings again on failure. After
 * that, Transfer looks up the mapping for a port, which names an entry of files_, and throws
 * HardwareError if the bytes do not all move. The remaining functions turn errno values, file
 * permissions and the user's groups into advice for the operator.
 */
#include "io/ResourceFileBackend.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


QString Hex(unsigned value) { return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')); }
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// The mask drops the file type bits: 0100660 is shown as "0660".
QString ModeText(mode_t mode) { return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0')); }

// Read and write permission for who, by the class of the file's permissions that applies.
bool ModeLetsReadAndWrite(const struct stat& st, const OperatorIdentity& who) {
  // Only one class applies, and the classes do not add up: the owner of a file with mode 0460 is
  // refused although the group could read and write it.
  if (who.uid == st.st_uid) return (st.st_mode & S_IRUSR) && (st.st_mode & S_IWUSR);
  const bool inGroup = std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end();
  if (inGroup) return (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  return (st.st_mode & S_IROTH) && (st.st_mode & S_IWOTH);
}

// The file's owner, group and permissions and who the user is decide the remedy.
QString PermissionRemedy(const QString& path, const OperatorIdentity& who) {
  struct stat st {};
  if (stat(path.toLocal8Bit().constData(), &st) != 0) return {};
  const QString oven = QLatin1String(kOperatorGroup);
  const QString udevRule = QStringLiteral("the udev rule that gives the boards' files to the group \"%1\" is missing "
                                          "or has not run yet (reinstall the package or restart the PC).")
                               .arg(oven);
  if (!who.ovenGroup) return GroupMembershipRemedy(who);
  if (st.st_gid != *who.ovenGroup)
    return QStringLiteral(" The file belongs to the group \"%1\": ").arg(GroupName(st.st_gid)) + udevRule;
  const bool member = std::find(who.groups.begin(), who.groups.end(), *who.ovenGroup) != who.groups.end();
  // member reflects the groups this process holds, listedInOvenGroup the group database. Listed
  // but not a member means the session is older than the entry, and that advice goes even to the
  // file's owner. An owner or root who is not listed is not sent to the group, as their access
  // does not hang on it.
  if (!member && (who.listedInOvenGroup || (who.uid != st.st_uid && who.uid != 0))) return GroupMembershipRemedy(who);
  if (who.uid != 0 && !ModeLetsReadAndWrite(st, who))
    return QStringLiteral(" The file belongs to the group \"%1\" and this user %2, but its permissions (%3) do not "
                          "let the user read and write it: ")
               .arg(oven, member ? QStringLiteral("is in it") : QStringLiteral("owns it"), ModeText(st.st_mode)) +
           udevRule;
  return QStringLiteral(" The file's owner, group and permissions (%1) let this user read and write it: the kernel's "
                        "security policy refused the open (lockdown, or a security module such as AppArmor).")
      .arg(ModeText(st.st_mode));
}

// Where the access lay in the file, which the kernel sizes like the board's region.
QString PlaceInFile(int fd, off_t offset, int width) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return QStringLiteral("the access at offset %1").arg(offset);
  // With 32 bytes, a word at offset 30 ends exactly at 32 and is inside; at offset 31 it would
  // need 33 and is past the end.
  if (offset + width > st.st_size)
    return QStringLiteral("the access at offset %1 reaches past the end of the file, which holds %2 bytes")
        .arg(offset)
        .arg(st.st_size);
  return QStringLiteral("the access at offset %1 lies inside the file, which holds %2 bytes").arg(offset).arg(st.st_size);
}

// The cause of a failed access at run time, after the board's files were opened.
QString AccessCause(int err, int fd, off_t offset, int width) {
  switch (err) {
    case EFBIG: return ErrnoText(err) + QStringLiteral(": ") + PlaceInFile(fd, offset, width);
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

// The kernel moved fewer bytes than asked for: past the end of the file, or the board's
// files are gone.
QString ShortAccessCause(const QString& path, int fd, ssize_t done, int width, off_t offset, bool write) {
  struct stat st {};
  // The path is looked up again because an open descriptor can outlast the file's name, so fstat
  // would not show that it has gone.
  if (stat(path.toLocal8Bit().constData(), &st) != 0 && errno == ENOENT)
    return QStringLiteral("no data: the board has gone (its file is no longer there)");
  return QStringLiteral("only %1 of %2 bytes %3: ")
             .arg(done)
             .arg(width)
             .arg(write ? QStringLiteral("written") : QStringLiteral("read")) +
         PlaceInFile(fd, offset, width);
}

}  // namespace

// The texts begin with a space because they are appended to a finished sentence.
QString GroupMembershipRemedy(const OperatorIdentity& who) {
  const QString oven = QLatin1String(kOperatorGroup);
  if (!who.ovenGroup)
    return QStringLiteral(" This PC has no group \"%1\": installing the package creates it; then add the operators "
                          "to it.")
        .arg(oven);
  if (std::find(who.groups.begin(), who.groups.end(), *who.ovenGroup) != who.groups.end()) return {};
  if (who.listedInOvenGroup)
    return QStringLiteral(" This user was added to the group \"%1\" after the session began: log out and in again.")
        .arg(oven);
  return QStringLiteral(" The file belongs to the group \"%1\", but this user is not in it: add the user to the "
                        "group and log in again.")
      .arg(oven);
}

OperatorIdentity OperatorIdentity::OfThisProcess() {
  OperatorIdentity who;
  who.uid = geteuid();
  who.groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> supplementary(static_cast<std::size_t>(count));
    const int got = getgroups(count, supplementary.data());
    if (got > 0) who.groups.insert(who.groups.end(), supplementary.begin(), supplementary.begin() + got);
  }
  // The result points to storage the C library reuses, so no other group lookup may come before
  // the member loop below is done.
  const group* oven = getgrnam(kOperatorGroup);
  if (!oven) return who;
  who.ovenGroup = oven->gr_gid;
  const passwd* user = getpwuid(who.uid);
  if (!user) return who;
  // A user's primary group stands in the passwd entry and is usually absent from gr_mem, so it is
  // tested on its own.
  who.listedInOvenGroup = user->pw_gid == oven->gr_gid;
  for (char** member = oven->gr_mem; member && *member && !who.listedInOvenGroup; ++member)
    who.listedInOvenGroup = std::strcmp(*member, user->pw_name) == 0;
  return who;
}

QString ResourceOpenFailureText(const QString& path, int err, const OperatorIdentity& who) {
  switch (err) {
    case EACCES:
    case EPERM:
      return QStringLiteral("No permission to open %1 (%2). The oven controller runs as an operator in the group "
                            "\"%3\".")
                 .arg(path, ErrnoText(err), QLatin1String(kOperatorGroup)) +
             PermissionRemedy(path, who);
    case ENOENT:
      // The device's folder tells two cases apart: if it is still there, only the resource file is
      // lacking; if not, the board itself is gone.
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
  const QByteArray native = path.toLocal8Bit();
  int fd = -1;
  // One read-write descriptor serves both directions, and O_CLOEXEC keeps it from programs this
  // process starts.
  do fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : -errno;
}

ssize_t ResourceFileBackend::Access(int fd, void* bytes, std::size_t size, off_t offset, bool write) {
  return write ? ::pwrite(fd, bytes, size, offset) : ::pread(fd, bytes, size, offset);
}

// Both lists are cleared together because mappings_ holds indexes into files_. Entries that
// MapRange listed but OpenFiles has not opened have fd -1 and are not closed.
void ResourceFileBackend::CloseFiles() {
  for (File& file : files_)
    if (file.fd >= 0) ::close(file.fd);
  files_.clear();
  mappings_.clear();
}

std::optional<QString> ResourceFileBackend::Open(const std::vector<PortRange>& ranges) {
  // A repeated Open first gives up the earlier files, so after a failed one no access gets
  // through, not even to ranges that worked before.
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
  // Decoding is switched on after all ranges are mapped, so a range that fits no board leaves the
  // devices unchanged. A later failure to open the files does not switch it off again.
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
  // 64-bit arithmetic keeps the sum from wrapping at 16 bits: 0xFFF0 with 32 ports ends at
  // 0x1000F.
  const uint64_t last = uint64_t(range.first) + range.count - 1;
  for (const sysfs::Board& board : boards) {
    for (int bar : board.usedBars()) {
      // Indexing without a test relies on CheckBoards having accepted the boards, which includes a
      // table entry for each used BAR.
      const sysfs::Resource& r = board.resources[static_cast<std::size_t>(bar)];
      if (range.first < r.start || last > r.end) continue;
      const QString path = board.resourceFile(bar);
      std::size_t file = 0;
      while (file < files_.size() && files_[file].path != path) ++file;
      if (file == files_.size()) files_.push_back({path, board.name(), -1});
      // The third value is where the range starts within the region: 0xE810 in a region from
      // 0xE800 gives 16, and Transfer then reaches port 0xE812 at offset 16 + 2 = 18.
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
    // OpenFile reports failure as -errno, turned positive here. Files opened before the failing
    // one stay open until Open calls CloseFiles.
    if (fd < 0) return ResourceOpenFailureText(file.path, -fd, Identity());
    file.fd = fd;
  }
  return std::nullopt;
}

// The whole access must fit one mapping. For 32 ports from 0xE800, a byte at 0xE81F passes because
// it ends at 0xE820, while a word there would end at 0xE821 and throws. The sums are computed as
// int, so they do not wrap at 16 bits.
const ResourceFileBackend::Mapping& ResourceFileBackend::MappingOf(uint16_t port, int width) const {
  for (const Mapping& m : mappings_)
    if (port >= m.first && port + width <= m.first + m.count) return m;
  throw HardwareError(QStringLiteral("Port %1 is on none of the oven's boards").arg(Hex(port)));
}

void ResourceFileBackend::Transfer(uint16_t port, void* bytes, int width, bool write) {
  const Mapping& m = MappingOf(port, width);
  const File& file = files_[m.file];
  const off_t offset = m.fileOffset + (port - m.first);
  ssize_t done = -1;
  do done = Access(file.fd, bytes, static_cast<std::size_t>(width), offset, write);
  while (done < 0 && errno == EINTR);
  if (done == width) return;
  // errno is copied into a parameter here, before the calls that build the text can change it. A
  // result of 0 or more is a short transfer and not an error, so errno says nothing about it.
  const QString cause = done < 0 ? AccessCause(errno, file.fd, offset, width)
                                 : ShortAccessCause(file.path, file.fd, done, width, offset, write);
  throw HardwareError(QStringLiteral("%1 not responding (%2 at %3: %4)").arg(file.boardName, file.path, Hex(port), cause));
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
  // The low byte comes first: 0x34, 0x12 gives 0x1234.
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Both bytes go in one call, so the board gets a single word access; two OutB calls would be two
// separate accesses.
void ResourceFileBackend::OutW(uint16_t port, uint16_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Transfer(port, bytes, 2, true);
}
