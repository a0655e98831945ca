#include "guard/Guard.h"

#include "guard/GuardProtocol.h"
#include "guard/GuardWatch.h"
#include "io/SafeState.h"
#include "journal/FileCalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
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

JournalLine SafeStateRecord(const SafeStateOutcome& outcome, const QDateTime& when, bool stoppedAnswering,
                            int silenceLimitMs) {
  const QString why = stoppedAnswering
                          ? QStringLiteral("program stopped answering (no sign of life for %1 s) and was ended: ")
                                .arg(silenceLimitMs / 1000.0)
                          : QStringLiteral("program ended without an orderly close: ");
  if (outcome == SafeStateOutcome{})
    return {when, 0, 0, EventName(EventKind::GuardSafeState),
            why + QStringLiteral("every supply set to 0 V, oven set point Off, V++ off, alarm on")};
  QStringList failed;
  if (outcome.readFailure)
    failed << QStringLiteral("failed read of the calibration when the guard started: %1, so the supplies and the "
                             "set point got the uncalibrated zero")
                  .arg(*outcome.readFailure);
  if (outcome.writeFailure) failed << QStringLiteral("first failed write: %1").arg(*outcome.writeFailure);
  return {when, 0, 0, EventName(EventKind::GuardSafeStateFailed),
          why + QStringLiteral("every supply to 0 V, oven set point Off, V++ off and alarm on were tried; ") +
              failed.join(QStringLiteral("; "))};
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

namespace {
// Learns the safe state's counts; a later read that fails keeps the counts of an earlier one.
class SafeStateMemory {
 public:
  explicit SafeStateMemory(const BoardMap& boards) : boards_(boards) {}
  void Learn() {
    SafeStateCounts fresh = ReadSafeStateCounts(boards_);
    if (!fresh.readFailure || !known_) counts_ = std::move(fresh);
    known_ = true;
  }
  SafeStateOutcome Set() const { return {counts_.readFailure, WriteSafeState(boards_, counts_)}; }

 private:
  const BoardMap& boards_;
  SafeStateCounts counts_;
  bool known_ = false;
};
}  // namespace

int RunGuard(int watchFd, int readyFd, const BoardOpener& openBoards, const GuardOptions& options) {
  BoardMap boards;
  if (const std::optional<QString> failure = openBoards(boards)) {
    WriteAll(readyFd, failure->toUtf8());
    return 1;
  }
  SafeStateMemory safeState(boards);
  safeState.Learn();
  const ProgramDeathWatch death(options.lifeFd);  // with the scheduling the boards' opener took
  WriteAll(readyFd, QByteArray(1, guardproto::kReady));
  // The answers never wait: a program that does not read them must not hold up the watch.
  fcntl(readyFd, F_SETFL, fcntl(readyFd, F_GETFL) | O_NONBLOCK);
  const ProgramEnd end =
      WatchProgram(watchFd, options.silenceLimitMs, [&] { safeState.Learn(); }, readyFd, death.fd());
  if (end == ProgramEnd::Orderly) return 0;
  safeState.Set();  // at once; what is recorded is how the second time went
  const bool stoppedAnswering = end == ProgramEnd::StoppedAnswering;
  // One that stopped answering is ended, so that its state and the outputs never disagree.
  if (stoppedAnswering && options.endProgram) options.endProgram();
  // Once the program has gone (a port write one of its threads had under way as it died is
  // done by then), the safe state is written again.
  WaitForWatchToClose(watchFd, options.programGoneWaitMs);
  const SafeStateOutcome outcome = safeState.Set();
  RecordSafeState(SafeStateRecord(outcome, QDateTime::currentDateTime(), stoppedAnswering, options.silenceLimitMs));
  return outcome == SafeStateOutcome{} ? 0 : 2;
}
