/*
 * Builds the start-up message about a run that ended without an orderly close. The journal's lines
 * are searched from the newest back for a guard record; the guard's own file is read only when the
 * journal yields none. The text found, or an empty string, then goes to UncleanEndMessage, which
 * words the message by whether it is empty.
 */
#include "journal/UncleanEnd.h"

#include "journal/Journal.h"

#include "journal/FileCalls.h"

#include <QStringList>
#include <algorithm>
#include <fcntl.h>

namespace {
const QString kGuardLogTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr off_t kGuardLogTail = 64 * 1024;  // the guard's records of many runs

bool IsGuardLine(const JournalLine& line) {
  return line.event == EventName(EventKind::GuardSafeState) || line.event == EventName(EventKind::GuardSafeStateFailed);
}

// The last kGuardLogTail bytes of the guard's file; nothing when it is missing, unreadable or
// not an ordinary file (never a named pipe's wait).
QByteArray ReadGuardLogTail(const QString& path) {
  const int fd = OpenOrdinaryFile(path, O_RDONLY);
  if (fd < 0) return {};
  QByteArray tail;
  struct stat st {};
  if (JournalFileCalls().Fstat(fd, &st) == 0) {
    // Only the end of a long file is read: with 102400 bytes, size is 65536 and reading starts at
    // offset 36864. A shorter file is read whole from offset 0.
    const off_t size = std::min<off_t>(st.st_size, kGuardLogTail);
    tail.resize(static_cast<qsizetype>(size));
    // A partial read is dropped whole, so the caller sees no lines rather than half-filled ones.
    if (!ReadFullyAt(fd, tail.data(), static_cast<size_t>(size), st.st_size - size)) tail.clear();
  }
  JournalFileCalls().Close(fd);
  return tail;
}

// The newest line of the guard's own file at or after lastSeen: "yyyy-MM-dd HH:mm:ss <record>".
QString GuardLogRecordAfter(const QDateTime& lastSeen, const QString& path) {
  const QStringList lines = QString::fromUtf8(ReadGuardLogTail(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    // The time takes the first 19 characters and the record starts after one separator, at 20. A
    // line whose start does not parse as a time, such as one cut by the tail's limit, is passed
    // over.
    const QDateTime when = QDateTime::fromString(line->left(kGuardLogTimeFormat.size()), kGuardLogTimeFormat);
    if (when.isValid() && (!lastSeen.isValid() || when >= lastSeen))
      return QStringLiteral("%1 (%2)").arg(line->mid(kGuardLogTimeFormat.size() + 1).trimmed(), path);
  }
  return {};
}
}  // namespace

QString GuardRecordAfter(const QDateTime& lastSeen, const std::vector<JournalLine>& journal, const QString& guardLogPath) {
  for (auto line = journal.rbegin(); line != journal.rend(); ++line) {
    // Without a valid lastSeen there is no lower bound, so the newest guard line is taken whatever
    // its age.
    if (!IsGuardLine(*line) || (lastSeen.isValid() && line->when < lastSeen)) continue;
    return QStringLiteral("%1: %2 (%3 %4)").arg(line->event, line->details, kJournalFile,
                                                 line->when.toString(kGuardLogTimeFormat));
  }
  return GuardLogRecordAfter(lastSeen, guardLogPath);
}

QString UncleanEndMessage(const QString& lastSeenText, const QString& guardRecord) {
  const QString head = QStringLiteral("The previous run ended without an orderly close; it was last seen alive %1.").arg(lastSeenText);
  if (!guardRecord.isEmpty()) return head + QStringLiteral(" The guard recorded: ") + guardRecord;
  return head + QStringLiteral(" No guard record of that end was found (neither in %1 nor in %2): the supplies, the "
                               "oven set point and V++ may have stayed as they were. Check the oven before starting "
                               "anything.")
                    .arg(kJournalFile, kGuardLogFile);
}
