#include "guard/Guard.h"

#include "guard/GuardProtocol.h"
#include "guard/GuardWatch.h"
#include "io/SafeState.h"
#include "journal/FileCalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Appends one line to the guard's own file; false when its folder is missing or it fails.
bool AppendOwnLine(const QString& path, const QByteArray& bytes) {
  if (!QFileInfo(path).absoluteDir().exists()) return false;
  const int fd = OpenOrdinaryFile(path, O_WRONLY | O_CREAT | O_APPEND);  // shared with the oven group
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  close(fd);
  return written;
}
}  // namespace

JournalLine SafeStateRecord(const std::optional<QString>& failure, const QDateTime& when) {
  const QString why = QStringLiteral("program ended without an orderly close: ");
  if (!failure)
    return {when, 0, 0, EventName(EventKind::GuardSafeState),
            why + QStringLiteral("every supply set to 0 V, oven set point Off, V++ off, alarm on")};
  return {when, 0, 0, EventName(EventKind::GuardSafeStateFailed),
          why + QStringLiteral("every supply to 0 V, oven set point Off, V++ off and alarm on were tried; "
                               "first failed write: ") + *failure};
}

QString RecordSafeState(const JournalLine& record, const QString& journalPath, const QString& ownPath) {
  const QString text = record.event + QStringLiteral(": ") + record.details;
  std::fprintf(stderr, "oven-guard: %s\n", qPrintable(text));
  // The journal is only added to, never started: a program that ended before it opened its
  // journal leaves the record beside the setup file.
  QString journalError;
  if (QFileInfo(journalPath).isFile()) {
    if (AppendJournalLine(journalPath, record, &journalError)) return journalPath;
    std::fprintf(stderr, "oven-guard: event journal not written: %s\n", qPrintable(journalError));
    journalError = QStringLiteral(" (event journal not written: %1)").arg(journalError);
  }
  const QString line = record.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text + journalError;
  return AppendOwnLine(ownPath, (line + QLatin1Char('\n')).toUtf8()) ? ownPath : QString();
}

int RunGuard(int watchFd, int readyFd, const BoardOpener& openBoards) {
  if (const std::optional<QString> failure = openBoards()) {
    WriteAll(readyFd, failure->toUtf8());
    return 1;
  }
  WriteAll(readyFd, QByteArray(1, guardproto::kReady));
  if (WaitForProgramEnd(watchFd) == ProgramEnd::Orderly) return 0;
  const std::optional<QString> failure = WriteSafeState();
  RecordSafeState(SafeStateRecord(failure, QDateTime::currentDateTime()));
  return failure ? 2 : 0;
}
