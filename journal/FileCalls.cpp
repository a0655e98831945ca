/*
 * Passes the journal's file access through one replaceable object whose default methods go
 * straight to the system calls. The helpers below fetch that object through JournalFileCalls, so a
 * replacement sees their calls as well. They build on it the checked open and the complete read.
 */
#include "journal/FileCalls.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int FileCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FileCalls::Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
ssize_t FileCalls::ReadAt(int fd, void* data, size_t size, off_t offset) { return ::pread(fd, data, size, offset); }
ssize_t FileCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
ssize_t FileCalls::WriteAt(int fd, const void* data, size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
off_t FileCalls::SeekEnd(int fd) { return ::lseek(fd, 0, SEEK_END); }
int FileCalls::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int FileCalls::Sync(int fd) { return ::fdatasync(fd); }
int FileCalls::Close(int fd) { return ::close(fd); }
int FileCalls::Unlink(const char* path) { return ::unlink(path); }

namespace {
FileCalls systemCalls;
// Not owned: an object set here must outlive its use.
std::atomic<FileCalls*> currentCalls{nullptr};
}  // namespace

FileCalls& JournalFileCalls() {
  // Loaded once, so the pointer tested is the pointer used.
  FileCalls* calls = currentCalls.load();
  return calls ? *calls : systemCalls;
}

void SetJournalFileCalls(FileCalls* calls) { currentCalls.store(calls); }

int OpenOrdinaryFile(const QString& path, int flags) {
  FileCalls& calls = JournalFileCalls();
  // O_NONBLOCK keeps the open from waiting for a pipe's other end; O_NOFOLLOW refuses a link only
  // as the path's last component.
  constexpr int kNeverWait = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  const int fd = calls.Open(QFile::encodeName(path).constData(), flags | kNeverWait, 0666);
  if (fd < 0) return -errno;
  struct stat st {};
  int err = 0;
  // Checks the descriptor, not the path, so the file examined is the one opened. A pipe opened for
  // reading gets this far and becomes ENXIO.
  if (calls.Fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  if (err == 0) return fd;
  calls.Close(fd);
  // err was saved before Close, which may change errno.
  return -err;
}

// Takes the positive errno, so a result of OpenOrdinaryFile must be negated first.
QString OpenFailureText(const QString& path, int err) {
  switch (err) {
    case ELOOP: return QStringLiteral("%1 is a symbolic link; only an ordinary file is taken").arg(path);
    case ENXIO:
    case EISDIR: return QStringLiteral("%1 is not an ordinary file").arg(path);
    default: return QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
  }
}

// A short read continues where it stopped: 100 bytes wanted at offset 40 and 60 received leaves 40
// to read at offset 100.
bool ReadFullyAt(int fd, void* data, size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = JournalFileCalls().ReadAt(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {  // the file is shorter than it was a moment ago
      // A read of 0 bytes sets no errno, so the caller would see a stale one.
      errno = EIO;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}
