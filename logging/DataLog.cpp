#include "logging/DataLog.h"

#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "logging/LogFiles.h"
#include "logging/LogRuns.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/HandOver.h"
#include "platform/MessagePresenter.h"
#include "platform/RecordWriter.h"
#include "setup/SetupRecord.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

}  // namespace

namespace data_log {
// One start of logging and how its writes went; numbered so that a late result of an earlier
// start changes nothing.
struct Run {
  uint64_t number = 0;
  bool confirmed = false;  // its file and first lines are written: its start is journaled
  QString failure;         // why the latest lines were not written; empty while they are
  QDateTime failingSince;
  int ticksLost = 0;       // ticks whose lines were not written since
  std::function<void(const QString& error)> refused;  // told when the start cannot be written
};

struct WriteResult {
  uint64_t run = 0;
  bool start = false;  // the start's file and first lines
  QString error;       // empty: written
};

// Handed from the record writer's thread to supervision's.
class WriteResults {
 public:
  void Put(WriteResult result) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(result));
  }
  std::vector<WriteResult> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<WriteResult> waiting_;
};
}  // namespace data_log

namespace {
DataLogSettings inForce;
data_log::Run run;
uint64_t startsSoFar = 0;  // never reset: a result of an earlier program object is never taken for one of this
// Shared with the writes in flight, which may outlast the program object.
const auto writeResults = std::make_shared<data_log::WriteResults>();

data_log::Run RunNumbered(uint64_t number) {
  data_log::Run numbered;
  numbered.number = number;
  return numbered;
}

// The log file logging writes to (a bare name lives in the logs folder).
QString LogFile() { return LogFilePath(inForce.file); }

// How a write of this start went, told by the writer: taken in on supervision's thread, at once
// when told there (no writer: the append was made at once), else through the window's thread,
// which hands it to the log timer's (the timer may be gone by then; the window's thread stays).
RecordWriter::AppendDone ResultOf(bool start) {
  // The log timer, taken here on supervision's thread; it is deleted on the window's thread.
  return [results = writeResults, supervision = QThread::currentThread(), number = run.number, start,
          logTimer = QPointer<QTimer>(Sv().Timers.logTimer)](const QString& error) {
    results->Put({number, start, error});
    if (QThread::currentThread() == supervision) return CollectLogWrites();
    PostTo(QCoreApplication::instance(), [logTimer] {
      if (logTimer) RunOn(logTimer.data(), CollectLogWrites);
    });
  };
}

// The lines of one tick, in order: ascending supply, then rows a, b, c.
std::vector<std::string> TickLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= kPsCount; ++n) {
    if (!Sv().Setup.PsEnabled[n] || !Sv().ZoneRunning[ZoneOfSupply(n)]) continue;
    if (Sv().PsReadings[n].missing) continue;  // not measured in the last cycle
    for (int r = 1; r <= kLogRowsPerPs; ++r)
      if (inForce.rows.RowLogged[static_cast<std::size_t>(LogRowIndex(n, r))])
        lines.push_back(ToCp1252(FormatLogLine(n, r)) + kLineEnd);
  }
  return lines;
}

void ConfirmStart() {
  run.confirmed = true;
  RecordEvent(EventKind::LoggingStarted, 0, 0, LogStartedDetails(LogFile(), inForce.minutes));
}

// The start's file or first lines could not be written: logging is not on.
void AbandonStart(const QString& error) {
  Sv().Timers.logTimer->stop();
  if (run.refused) run.refused(error);
  else HandMessageToWindow(error, kApplicationTitle, MessageIcon::Error);
}

// The first failure of a run of failures is told; the others only change the reason shown.
void NoteLinesLost(const QString& error) {
  ++run.ticksLost;
  const bool first = run.failure.isEmpty();
  run.failure = error;
  if (!first) return;
  run.failingSince = CurrentClock().Now();
  RecordEvent(EventKind::LoggingFailing, 0, 0, QStringLiteral("file %1: %2").arg(LogFile(), error));
  HandMessageToWindow(QStringLiteral("%1\n\nThe data log %2 could not be written. Logging goes on and tries again at "
                                     "every tick; the status line shows \"Logging failing\" until its lines are written "
                                     "again. Lines of the ticks missed meanwhile are not written later.")
                          .arg(error, LogFile()),
                      kApplicationTitle, MessageIcon::Error);
}

void NoteLinesWritten() {
  if (run.failure.isEmpty()) return;
  RecordEvent(EventKind::LoggingRecovered, 0, 0,
              QStringLiteral("file %1 written again; the lines of %2 tick(s) since %3 were not written")
                  .arg(LogFile())
                  .arg(run.ticksLost)
                  .arg(run.failingSince.toString(QStringLiteral("HH:mm:ss"))));
  run.failure.clear();
  run.ticksLost = 0;
}

void NoteLogWrite(const data_log::WriteResult& result) {
  if (result.run != run.number || !Sv().Timers.logTimer || !Sv().Timers.logTimer->isActive()) return;  // a start that has ended
  if (result.start) {
    if (result.error.isEmpty()) ConfirmStart();
    else AbandonStart(result.error);
    return;
  }
  if (result.error.isEmpty()) NoteLinesWritten();
  else NoteLinesLost(result.error);
}

}  // namespace

const DataLogSettings& DataLogInForce() { return inForce; }

void StartDataLog(const DataLogSettings& settings, std::function<void(const QString& error)> refused) {
  QTimer* timer = Sv().Timers.logTimer;
  if (timer->isActive()) return;  // one logging at a time: the window refuses a second start with its message
  inForce = settings;
  run = RunNumbered(++startsSoFar);
  run.refused = std::move(refused);
  timer->setInterval(RealIntervalMs(static_cast<int64_t>(inForce.minutes) * kMsPerMinute));
  timer->start();  // further ticks every interval from now; stopped again when the start cannot be written
  // The file is made when missing and the first lines follow at the moment logging starts.
  AppendSoon(LogFile(), TickLines(), ResultOf(true), [typed = inForce.file] { CreateLogFile(typed); });
}

void StopDataLog(LogStop by) {
  QTimer* timer = Sv().Timers.logTimer;
  if (!timer->isActive()) return;
  timer->stop();
  if (run.confirmed) RecordEvent(EventKind::LoggingStopped, 0, 0, LogStoppedDetails(LogFile(), by == LogStop::AtClose));
  run = RunNumbered(run.number);  // its late results are not taken
}

void ForgetDataLog() {
  inForce = {};
  run = {};
  writeResults->Take();
}

void CollectLogWrites() {
  for (const data_log::WriteResult& result : writeResults->Take()) NoteLogWrite(result);
}

std::optional<LoggingState> CurrentLogging() {
  const QTimer* timer = Sv().Timers.logTimer;
  if (!timer || !timer->isActive()) return std::nullopt;
  return LoggingState{LogFile(), CurrentClock().Now().addMSecs(ProgramMs(std::max(0, timer->remainingTime()))), run.failure,
                      run.failingSince};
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
                              FromCp1252(Sv().Setup.ZoneNames[ZoneOfSupply(ps)]),
                              FromCp1252(Sv().Setup.PsNames[ps]),
                              LogFieldText(inForce.rows.Customers[entry]),
                              LogFieldText(inForce.rows.JobNumbers[entry])};
  const PsReading& reading = Sv().PsReadings[ps];
  const QStringList plain = {PlainNumber(Sv().Setup.SetVolts[ps]), PlainNumber(reading.volts, reading.missing),
                             PlainNumber(reading.amps, reading.missing), Sv().LastTempReading ? QString::number(*Sv().LastTempReading) : QString()};
  QStringList fields;
  for (const QString& text : quoted) fields << QuotedField(text);
  fields << plain;
  return fields.join(QStringLiteral(", "));
}

void logTimerTimer() {
  AppendSoon(LogFile(), TickLines(), ResultOf(false));  // the file is opened also for a tick without lines
}
