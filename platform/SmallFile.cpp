/*
 * Reads a whole file into memory after checking the opened descriptor rather than the path, so the
 * file tested is the file read. ReadSmallFile opens, applies the caller's check, compares the size
 * and reads; the first problem text set makes the later steps skip, and the descriptor is closed
 * on each path.
 */
#include "platform/SmallFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The descriptor, or -errno; a file that is not ordinary is -ENXIO (a folder -EISDIR).
int OpenOrdinary(const QByteArray& native, bool followLinks, struct stat& st) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  const int fd = ::open(native.constData(), flags);
  if (fd < 0) return -errno;
  // Kept in a variable because close may overwrite errno.
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  if (err == 0) return fd;
  ::close(fd);
  return -err;
}

QString OpenProblem(const QString& what, int err) {
  switch (err) {
    case ELOOP: return QStringLiteral("%1 is a symbolic link; name the file itself").arg(what);
    case ENXIO:
    case EISDIR: return QStringLiteral("%1 is not a file").arg(what);
    default: return QStringLiteral("%1 cannot be read: %2").arg(what, ErrnoText(err));
  }
}

// Up to limit + 1 bytes: one more than allowed tells a file that is too large.
bool ReadUpTo(int fd, qint64 limit, QByteArray& bytes) {
  bytes.resize(limit + 1);
  qint64 done = 0;
  while (done <= limit) {
    const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(limit + 1 - done));
    // A signal that interrupts the read is no failure; the same piece is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return true;
}
}  // namespace

SmallFileRead ReadSmallFile(const QString& path, const QString& what, const SmallFileRules& rules) {
  SmallFileRead read;
  struct stat st {};
  const int fd = OpenOrdinary(QFile::encodeName(path), rules.followLinks, st);
  if (fd < 0) {
    read.missing = fd == -ENOENT;
    read.problem = OpenProblem(what, -fd);
    return read;
  }
  if (rules.check) read.problem = rules.check(st);
  if (read.problem.isEmpty() && st.st_size > rules.limit) read.problem = QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(rules.limit);
  if (read.problem.isEmpty() && !ReadUpTo(fd, rules.limit, read.bytes)) read.problem = OpenProblem(what, errno);
  // The size from fstat can be out of date if the file grows meanwhile, so the bytes actually read
  // are counted too: with a limit of 100, a 101st byte refuses the file.
  if (read.problem.isEmpty() && read.bytes.size() > rules.limit) read.problem = QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(rules.limit);
  ::close(fd);
  // A caller gets either bytes or a problem, not a part of a file.
  if (!read.problem.isEmpty()) read.bytes.clear();
  return read;
}
