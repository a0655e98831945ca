#pragma once
// The CSV data log and the Logging menu. Logging is on exactly while Controls.logTimer runs;
// each tick appends one line per ticked log row of an enabled supply in a running zone to the
// file named in the log dialog, opening and closing the file within the tick.
#include <QDateTime>
#include <QString>
#include <optional>

// Connects the Logging menu items and the log timer.
void ConnectLoggingHandlers();

// Logging > Settings: shows the log dialog and, on "Start Logging", starts logging.
void settings2Click();
// Logging > Stop Logging.
void StopLoggin1Click();
// Logging > Show Logs: opens the logs folder in the desktop's file manager, creating the folder
// (one level) when it is missing; when the desktop cannot open it, says where the logs are.
void ShowLogs1Click();

// Whether the data log is written, to which file and when its next lines are due.
struct LoggingState {
  QString file;
  QDateTime nextLine;
};
std::optional<LoggingState> CurrentLogging();

// Makes sure the log file exists, creating it with the header line when it does not.
// Returns true whenever it returns; failures throw IoError.
bool CreateLogFile();
// One data line of log row row (1..3 for a..c) of supply ps, without its line end.
QString FormatLogLine(int ps, int row);
// One log tick: appends the lines of the ticked rows; failures throw IoError.
void logTimerTimer();

inline const QString kLogHeader =
    QStringLiteral("Date, Time, Zone Name, PS Name, Customer, Job Number, V Set, V Read, I Read, Temp");
