/*
 * Keeps one line of text, a local time, in a small file through the journal's replaceable file
 * calls. Writing and reading share one time format, so a marker that does not parse still counts
 * as found, only without a time.
 */
#include "journal/AliveMarker.h"

#include "journal/FileCalls.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {
constexpr std::size_t kLongestMarker = 64;

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool WriteAllAt(int fd, const QByteArray& bytes) {
  FileCalls& calls = JournalFileCalls();
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = calls.WriteAt(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; without this the caller could take a stale 0 for
      // success.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += n;
  }
  return true;
}
}  // namespace

bool WriteAliveMarker(const QString& path, const QDateTime& when, QString* error) {
  const int fd = OpenOrdinaryFile(path, O_WRONLY | O_CREAT);
  if (fd < 0) return Fail(error, OpenFailureText(path, -fd));
  FileCalls& calls = JournalFileCalls();
  const QByteArray text = when.toString(kAliveMarkerTimeFormat).toUtf8() + '\n';
  int err = 0;
  // Truncating comes after writing, so the file is never empty in between; it only cuts what a
  // longer old text left beyond the 20 bytes. The first failing call skips the rest, and its errno
  // is saved before Close can change it.
  if (!WriteAllAt(fd, text) || calls.Truncate(fd, text.size()) != 0 || calls.Sync(fd) != 0) err = errno;
  calls.Close(fd);
  if (err != 0) return Fail(error, QStringLiteral("cannot write %1: %2").arg(path, ErrnoText(err)));
  return true;
}

std::optional<QString> ReadAliveMarker(const QString& path) {
  const int fd = OpenOrdinaryFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  char buffer[kLongestMarker];
  const ssize_t got = JournalFileCalls().ReadAt(fd, buffer, sizeof buffer, 0);
  JournalFileCalls().Close(fd);
  const QString text = got > 0 ? QString::fromUtf8(buffer, got).trimmed() : QString();
  return QDateTime::fromString(text, kAliveMarkerTimeFormat).isValid() ? text : QStringLiteral("an unknown time");
}

bool RemoveAliveMarker(const QString& path, QString* error) {
  // A marker that is already gone counts as removed.
  if (JournalFileCalls().Unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  return Fail(error, QStringLiteral("cannot remove %1: %2").arg(path, ErrnoText(errno)));
}
