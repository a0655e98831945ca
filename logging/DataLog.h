#pragma once
// The CSV data log. Logging is on exactly while Timers.logTimer runs; each tick appends one
// line per ticked log row of an enabled supply in a running zone to the file logging was
// started with, opening and closing the file within the tick. The names and log rows come from
// the records in force (Setup's names, the log rows logging was started with), never from a
// dialog.
#include "logging/LogSetupRecord.h"

#include <QDateTime>
#include <QString>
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
// Creates the log file when it is missing, writes the first lines at once, starts the timer
// and records the start. Failures throw IoError; logging is then not on.
void StartDataLog(const DataLogSettings& settings);
// Stops logging and records the stop; nothing when logging is off.
void StopDataLog();
// Forgets the settings of the last start, as at process start.
void ForgetDataLog();

// Whether the data log is written, to which file and when its next lines are due.
struct LoggingState {
  QString file;
  QDateTime nextLine;
};
std::optional<LoggingState> CurrentLogging();

// Makes sure the log file named as typed exists, creating it with the header line when it
// does not. Returns true whenever it returns; failures throw IoError.
bool CreateLogFile(const QString& typedFile);
// One data line of log row row (1..3 for a..c) of supply ps with the texts in force, without
// its line end.
QString FormatLogLine(int ps, int row);
// One log tick: appends the lines of the ticked rows; failures throw IoError.
void logTimerTimer();

inline const QString kLogHeader =
    QStringLiteral("Date, Time, Zone Name, PS Name, Customer, Job Number, V Set, V Read, I Read, Temp");
