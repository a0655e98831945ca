#pragma once
// How a run of the data log is told in the event journal ("Logging started": "file F, every N
// min"; "Logging stopped": "file F" by the operator, "at the close, file F" by the program's
// close), and what the next start reads back from it: the run that was on when the previous
// run of the program ended, orderly or not.
#include "journal/JournalFile.h"

#include <QString>
#include <deque>
#include <optional>

QString LogStartedDetails(const QString& file, int minutes);
QString LogStoppedDetails(const QString& file, bool atClose);

struct LogRunAtEnd {
  QString file;
  int minutes = 1;
  bool operator==(const LogRunAtEnd&) const = default;
};

// The log run that was on when the previous run of the program ended: its "Logging started"
// with no "Logging stopped" after it but the close's. lines: the journal's recent events,
// oldest first, ending with this run's own from its "Program started" on. None when the
// previous run's logging was stopped, or its start is no longer among the lines.
std::optional<LogRunAtEnd> LoggingAtEndOfLastRun(const std::deque<JournalLine>& lines);
