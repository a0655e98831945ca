#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace instance_lock {
namespace {

const QString kPackageLockName = QStringLiteral("boards.lock");
const QString kSharedLockName = QStringLiteral("ruvalo-oven-boards.lock");
QString boardLockDirectory;  // empty: the places of BoardLockPlaces

// Opens an existing path, or creates the lock file; never blocks on a FIFO and never makes a
// terminal the controlling one. A new file is readable by everyone: flock needs no write
// access, so any operator can lock a file that another operator created.
int OpenLockTarget(const QByteArray& path, Links links) {
  const int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.constData(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int created = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, 0644);
    if (created >= 0 || errno != EEXIST) return created;
  }
  return -1;
}

// Takes the lock; on failure closes the descriptor and returns -1 with errno set. st holds
// what was opened whenever the open succeeded.
int Acquire(const QString& path, Links links, struct stat& st) {
  st = {};
  const int fd = OpenLockTarget(QFile::encodeName(path), links);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    st = {};
    errno = EINVAL;  // a lock is taken on a folder or an ordinary file only
    return -1;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The "MAJOR:MINOR:INODE" of a file as /proc/locks writes it (device numbers in hex).
QByteArray LocksFileId(dev_t device, ino_t inode) {
  return QByteArray::number(major(device), 16).rightJustified(2, '0') + ':' +
         QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':' + QByteArray::number(quint64{inode});
}

// The processes /proc/locks names as holding a flock on the file (0 or less: no longer known).
std::vector<pid_t> LockingPids(const QString& procDir, const QByteArray& fileId) {
  std::vector<pid_t> pids;
  QFile locks(procDir + QStringLiteral("/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return pids;
  // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; waiting locks start with "->".
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != fileId) continue;
    bool ok = false;
    const pid_t pid = fields[4].toInt(&ok);
    if (ok && pid > 0) pids.push_back(pid);
  }
  return pids;
}

// Whether the process has a descriptor open on the file (only readable for this user's own
// processes, or for root).
bool HasOpen(const QString& processDir, dev_t device, ino_t inode) {
  const QDir fds(processDir + QStringLiteral("/fd"));
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    struct stat st {};
    if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == device && st.st_ino == inode)
      return true;
  }
  return false;
}

std::optional<pid_t> ProcessWithOpen(const QString& procDir, dev_t device, ino_t inode) {
  const pid_t self = ::getpid();
  for (const QString& entry : QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (numeric && pid != self && HasOpen(procDir + QLatin1Char('/') + entry, device, inode)) return pid;
  }
  return std::nullopt;
}

// The command name and real user of a running process; nothing when it is gone.
std::optional<LockHolder> DescribeProcess(const QString& procDir, pid_t pid) {
  const QString dir = procDir + QLatin1Char('/') + QString::number(pid);
  QFile comm(dir + QStringLiteral("/comm"));
  QFile status(dir + QStringLiteral("/status"));
  if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) return std::nullopt;
  LockHolder holder{pid, QString::fromLocal8Bit(comm.readAll().trimmed()), QString()};
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    const QByteArray realUid = line.mid(4).simplified().split(' ').value(0);  // real, effective, saved, file system
    bool ok = false;
    const struct passwd* entry = ::getpwuid(realUid.toUInt(&ok));
    holder.user = ok && entry ? QString::fromLocal8Bit(entry->pw_name) : QString::fromLatin1(realUid);
  }
  return holder;
}

}  // namespace

int AcquireLockFd(const QString& path, Links links) {
  struct stat st {};
  return Acquire(path, links, st);
}

std::optional<LockHolder> FindLockHolder(dev_t device, ino_t inode, const QString& procDir) {
  for (pid_t pid : LockingPids(procDir, LocksFileId(device, inode)))
    if (std::optional<LockHolder> holder = DescribeProcess(procDir, pid)) return holder;
  if (std::optional<pid_t> pid = ProcessWithOpen(procDir, device, inode)) return DescribeProcess(procDir, *pid);
  return std::nullopt;
}

QString BoardLockPath(const BoardLockPlaces& places) {
  if (!boardLockDirectory.isEmpty()) return boardLockDirectory + QLatin1Char('/') + kSharedLockName;
  if (QFileInfo(places.packageFolder).isDir()) return places.packageFolder + QLatin1Char('/') + kPackageLockName;
  QString directory = places.sharedFolders.isEmpty() ? QString() : places.sharedFolders.last();
  for (const QString& folder : places.sharedFolders) {
    if (!QFileInfo(folder).isDir()) continue;
    directory = folder;
    break;
  }
  return directory + QLatin1Char('/') + kSharedLockName;
}

void SetBoardLockDirectory(const QString& directory) { boardLockDirectory = directory; }

}  // namespace instance_lock

InstanceLock::InstanceLock(const QString& path, instance_lock::Links links) {
  struct stat st {};
  fd_ = instance_lock::Acquire(path, links, st);
  if (fd_ >= 0) return;
  const int err = errno;
  errorNumber_ = err;
  heldElsewhere_ = err == EWOULDBLOCK;
  if (heldElsewhere_) holder_ = instance_lock::FindLockHolder(st.st_dev, st.st_ino);
  error_ = err == ELOOP && links == instance_lock::Links::Refuse ? QStringLiteral("a symbolic link stands in its place")
                                                                 : QString::fromLocal8Bit(std::strerror(err));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      errorNumber_(other.errorNumber_),
      heldElsewhere_(other.heldElsewhere_),
      holder_(std::move(other.holder_)),
      error_(std::move(other.error_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    errorNumber_ = other.errorNumber_;
    heldElsewhere_ = other.heldElsewhere_;
    holder_ = std::move(other.holder_);
    error_ = std::move(other.error_);
  }
  return *this;
}
