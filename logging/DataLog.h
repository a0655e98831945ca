#pragma once
// The CSV data log. Logging is on exactly while Timers.logTimer runs; each tick appends one
// line per ticked log row of an enabled supply in a running zone to the file logging was
// started with, opening and closing the file within the tick. The names and log rows come from
// the records in force (Setup's names, the log rows logging was started with), never from a
// dialog.
//
// Supervision never waits on the disk: the start's file and lines and every tick's lines go
// through the record writer (platform/RecordWriter.h), and how they went comes back to
// supervision's thread afterwards. A start whose file or first lines cannot be written is
// reported and logging is off again. Ticks that fail are one run of failures: told once (a box
// and a "Logging failing" line with the file and the reason), shown in the status while they
// last, and their end is journaled ("Logging recovered"); logging stays on throughout.
#include "logging/LogSetupRecord.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// What logging is started with: the file as typed in the log dialog, its log rows (customer,
// job number, logged or not) and the interval in minutes.
struct DataLogSettings {
  QString file;
  TLogSetupRecord rows{};
  int minutes = 1;
};
// The settings of the last start (empty ones before the first): what the ticks write with.
const DataLogSettings& DataLogInForce();
// Starts the timer and has the log file created when it is missing and the first lines
// written at once; the start is journaled once they are. When they cannot be, logging is off
// again and refused is told the error (on supervision's thread; without refused it is shown).
void StartDataLog(const DataLogSettings& settings, std::function<void(const QString& error)> refused = {});
// Who ends logging: the operator (Stop Logging) or the program's close, which leaves the run to
// be offered for resuming at the next start.
enum class LogStop { ByOperator, AtClose };
// Stops logging and records the stop; nothing when logging is off.
void StopDataLog(LogStop by = LogStop::ByOperator);
// Forgets the settings of the last start, as at process start.
void ForgetDataLog();
// Takes in how the data log's writes went, on supervision's thread (their results call it).
void CollectLogWrites();

// Whether the data log is written, to which file (a bare name's in the logs folder) and when
// its next lines are due; while its lines are not written, why (the last failure's text,
// "Disk full.") and since when.
struct LoggingState {
  QString file;
  QDateTime nextLine;
  QString failure;
  QDateTime failingSince;
};
std::optional<LoggingState> CurrentLogging();

// Makes sure the log file named as typed exists, creating it with the header line when it
// does not. Returns true whenever it returns; failures throw IoError.
bool CreateLogFile(const QString& typedFile);
// One data line of log row row (1..3 for a..c) of supply ps with the texts in force, without
// its line end.
QString FormatLogLine(int ps, int row);
// One log tick: has the lines of the ticked rows appended.
void logTimerTimer();

inline const QString kLogHeader =
    QStringLiteral("Date, Time, Zone Name, PS Name, Customer, Job Number, V Set, V Read, I Read, Temp");
