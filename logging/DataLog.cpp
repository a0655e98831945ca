#include "logging/DataLog.h"

#include "io/RunFlags.h"
#include "io/SupervisionTimers.h"
#include "journal/Journal.h"
#include "logging/LogFiles.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/RecordWriter.h"
#include "setup/SetupRecord.h"

#include <algorithm>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kMsPerMinute = 60000;
const std::string kLineEnd = "\r\n";

// The locale's separator between hours and minutes, ":" when its format shows none.
QChar TimeSeparator(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (hour < 0) return u':';
  qsizetype after = hour;
  while (after < format.size() && (format[after] == u'h' || format[after] == u'H')) ++after;
  if (after >= format.size() || format[after].isLetter() || format[after] == u'\'' || format[after].isSpace()) return u':';
  return format[after];
}

// "mmm dd yyyy": the locale's abbreviated month name, two-digit day, four-digit year.
QString LogDate(const QDate& date, const QLocale& locale) {
  return QStringLiteral("%1 %2 %3")
      .arg(locale.monthName(date.month(), QLocale::ShortFormat))
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// "h:nn AM/PM": 12-hour clock without leading zero (12 for hours 0 and 12), no seconds.
QString LogTime(const QTime& time, const QLocale& locale) {
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1%2%3 %4")
      .arg(hour12)
      .arg(TimeSeparator(locale))
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// A text field between double quotes; a quote inside it is doubled so the columns hold.
// A line break inside a text (possible from a log setup or setup file written elsewhere)
// would tear the line in two: it is written as a blank.
QString QuotedField(QString text) {
  text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// A number with two decimals and "." as the decimal separator whatever the locale, so a
// decimal comma cannot split the column; empty for a reading not made.
QString PlainNumber(double value, bool missing = false) { return missing ? QString() : QString::number(value, 'f', 2); }

DataLogSettings inForce;

// The log file logging writes to (a bare name lives in the logs folder).
QString LogFile() { return LogFilePath(inForce.file); }

}  // namespace

const DataLogSettings& DataLogInForce() { return inForce; }

void StartDataLog(const DataLogSettings& settings) {
  QTimer* timer = Timers.logTimer;
  if (timer->isActive()) return;  // one logging at a time: the window refuses a second start with its message
  inForce = settings;
  CreateLogFile(inForce.file);
  timer->setInterval(inForce.minutes * kMsPerMinute);
  logTimerTimer();  // the first lines at the moment logging starts
  timer->start();
  RecordEvent(EventKind::LoggingStarted, 0, 0, QStringLiteral("file %1, every %2 min").arg(LogFile()).arg(inForce.minutes));
}

void StopDataLog() {
  if (Timers.logTimer->isActive()) RecordEvent(EventKind::LoggingStopped, 0, 0, QStringLiteral("file %1").arg(LogFile()));
  Timers.logTimer->stop();
}

void ForgetDataLog() { inForce = {}; }

std::optional<LoggingState> CurrentLogging() {
  const QTimer* timer = Timers.logTimer;
  if (!timer || !timer->isActive()) return std::nullopt;
  return LoggingState{inForce.file, CurrentClock().Now().addMSecs(std::max(0, timer->remainingTime()))};
}

bool CreateLogFile(const QString& typedFile) {
  const QString file = LogFilePath(typedFile);
  if (file != typedFile && !files::DirectoryExists(LogsFolder())) files::CreateDirectoryLevel(LogsFolder());
  files::CreateTextFileIfMissing(file, ToCp1252(kLogHeader) + kLineEnd);
  return true;
}

QString FormatLogLine(int ps, int row) {
  const QLocale locale;
  const QDateTime now = CurrentClock().Now();  // date and time of one instant
  const auto entry = static_cast<std::size_t>(LogRowIndex(ps, row));
  const QStringList quoted = {LogDate(now.date(), locale),
                              LogTime(now.time(), locale),
                              FromCp1252(Setup.ZoneNames[ZoneOfSupply(ps)]),
                              FromCp1252(Setup.PsNames[ps]),
                              LogFieldText(inForce.rows.Customers[entry]),
                              LogFieldText(inForce.rows.JobNumbers[entry])};
  const PsReading& reading = PsReadings[ps];
  const QStringList plain = {PlainNumber(Setup.SetVolts[ps]), PlainNumber(reading.volts, reading.missing),
                             PlainNumber(reading.amps, reading.missing), LastTempReading ? QString::number(*LastTempReading) : QString()};
  QStringList fields;
  for (const QString& text : quoted) fields << QuotedField(text);
  fields << plain;
  return fields.join(QStringLiteral(", "));
}

void logTimerTimer() {
  std::vector<std::string> lines;
  for (int n = 1; n <= kPsCount; ++n) {
    if (!Setup.PsEnabled[n] || !ZoneRunning[ZoneOfSupply(n)]) continue;
    if (PsReadings[n].missing) continue;  // not measured in the last cycle
    for (int r = 1; r <= kLogRowsPerPs; ++r)
      if (inForce.rows.RowLogged[static_cast<std::size_t>(LogRowIndex(n, r))])
        lines.push_back(ToCp1252(FormatLogLine(n, r)) + kLineEnd);
  }
  AppendSoon(LogFile(), std::move(lines));  // the file is opened also for a tick without lines
}
