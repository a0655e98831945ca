/*
 * Words the data log's start and stop for the journal and finds from them the run the previous
 * program run left on. StartedRun parses what LogStartedDetails writes, and the search knows a
 * close by kStoppedAtClose, so both sides must change together.
 */
#include "logging/LogRuns.h"

#include "journal/Journal.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
const QString kStoppedAtClose = QStringLiteral("at the close, ");

bool IsEvent(const JournalLine& line, EventKind kind) { return line.event == EventName(kind); }

// The file and interval of a "Logging started" line; none for details of another form.
std::optional<LogRunAtEnd> StartedRun(const QString& details) {
  // The greedy name reaches to the last interval: "file a, every 5 min, every 10 min" gives the
  // file "a, every 5 min" and 10.
  static const QRegularExpression form(QStringLiteral("^file (.+), every (\\d{1,5}) min$"),
                                       QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = form.match(details);
  if (!match.hasMatch()) return std::nullopt;
  const int minutes = match.captured(2).toInt();
  if (minutes < 1 || minutes > 32767) return std::nullopt;
  return LogRunAtEnd{match.captured(1), minutes};
}
}  // namespace

QString LogStartedDetails(const QString& file, int minutes) { return QStringLiteral("file %1, every %2 min").arg(file).arg(minutes); }

QString LogStoppedDetails(const QString& file, bool atClose) {
  return (atClose ? kStoppedAtClose : QString()) + QStringLiteral("file ") + file;
}

std::optional<LogRunAtEnd> LoggingAtEndOfLastRun(const std::deque<JournalLine>& lines) {
  const auto isStart = [](const JournalLine& line) { return IsEvent(line, EventKind::ProgramStarted); };
  auto line = std::find_if(lines.rbegin(), lines.rend(), isStart);  // this run's start
  if (line == lines.rend()) return std::nullopt;
  // Going from newest to oldest, the latest start or operator's stop decides; a stop at the close
  // is passed over to reach its start.
  for (++line; line != lines.rend() && !isStart(*line); ++line) {
    if (IsEvent(*line, EventKind::LoggingStarted)) return StartedRun(line->details);
    if (IsEvent(*line, EventKind::LoggingStopped) && !line->details.startsWith(kStoppedAtClose)) return std::nullopt;
  }
  return std::nullopt;
}
