#include "guard/Guard.h"

#include "guard/GuardProtocol.h"
#include "guard/GuardWatch.h"
#include "io/SafeState.h"

#include <QDateTime>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
void WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += n;
  }
}

// Appends the record when the data folder exists; the guard ends either way.
void Record(const QString& line) {
  std::fprintf(stderr, "oven-guard: %s\n", qPrintable(line));
  if (!QDir(QStringLiteral("data")).exists()) return;
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  const int fd = open(qPrintable(kGuardLogPath), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, bytes);
  close(fd);
}
}  // namespace

QString SafeStateRecord(const std::optional<QString>& failure) {
  QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                 QStringLiteral(" The oven controller ended unexpectedly: every supply set to 0 V, the oven "
                                "switched off, V++ switched off, alarm raised.");
  if (failure) line += QStringLiteral(" A write failed: ") + *failure;
  return line;
}

int RunGuard(int watchFd, int readyFd, const BoardOpener& openBoards) {
  if (const std::optional<QString> failure = openBoards()) {
    WriteAll(readyFd, failure->toUtf8());
    return 1;
  }
  WriteAll(readyFd, QByteArray(1, guardproto::kReady));
  if (WaitForProgramEnd(watchFd) == ProgramEnd::Orderly) return 0;
  const std::optional<QString> failure = WriteSafeState();
  Record(SafeStateRecord(failure));
  return failure ? 2 : 0;
}
