#include "platform/InstanceLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace instance_lock {
namespace {

const QString kBoardLockName = QStringLiteral("ruvalo-oven-boards.lock");
QString boardLockDirectory;  // empty: the well-known one

// Opens an existing path, or creates the lock file; never blocks on a FIFO and never makes a
// terminal the controlling one. A new file is readable by everyone: flock needs no write
// access, so any operator can lock a file that another operator created.
int OpenLockTarget(const QByteArray& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.constData(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int created = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, 0644);
    if (created >= 0 || errno != EEXIST) return created;
  }
  return -1;
}

}  // namespace

int AcquireLockFd(const QString& path) {
  const int fd = OpenLockTarget(QFile::encodeName(path));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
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

QString BoardLockPath() {
  QString directory = boardLockDirectory;
  if (directory.isEmpty())
    directory = QFileInfo(QStringLiteral("/run/lock")).isDir() ? QStringLiteral("/run/lock") : QStringLiteral("/tmp");
  return directory + QLatin1Char('/') + kBoardLockName;
}

void SetBoardLockDirectory(const QString& directory) { boardLockDirectory = directory; }

}  // namespace instance_lock

InstanceLock::InstanceLock(const QString& path) : fd_(instance_lock::AcquireLockFd(path)) {
  if (fd_ >= 0) return;
  const int err = errno;
  heldElsewhere_ = err == EWOULDBLOCK;
  error_ = QString::fromLocal8Bit(std::strerror(err));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), heldElsewhere_(other.heldElsewhere_), error_(std::move(other.error_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    heldElsewhere_ = other.heldElsewhere_;
    error_ = std::move(other.error_);
  }
  return *this;
}
