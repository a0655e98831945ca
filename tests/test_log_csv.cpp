// The CSV data log: starting and stopping from the Logging menu, the header and the data
// lines byte for byte, which rows give lines, the I/O errors of a start and of a tick (a run of
// failing ticks told once, shown in the status and the published state, its end journaled),
// and the start that offers to resume the log that was on when the last run ended.
#include "ZoneOneSetup.h"
#include "TinyDisk.h"
#include "app/OvenPublishing.h"
#include "app/StatusView.h"
#include "harness/FileSizeLimit.h"
#include "harness/Harness.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "logging/DataLog.h"
#include "logging/LogRuns.h"
#include "logging/LogSetupRecord.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/RecordWriter.h"
#include "supervision/Alarms.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "dialogs/NamesDialog.h"
#include "ui/MainControls.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = "Date, Time, Zone Name, PS Name, Customer, Job Number, V Set, V Read, I Read, Temp\r\n";
const QDateTime kPinned(QDate(2005, 3, 4), QTime(14, 7));

std::size_t Entry(int ps, int row) { return static_cast<std::size_t>(LogRowIndex(ps, row)); }

void TickRow(int ps, int row, const QString& customer, const QString& job) {
  logForm->CustomerEdits[Entry(ps, row)]->setText(customer);
  logForm->JobEdits[Entry(ps, row)]->setText(job);
  logForm->LogChecks[Entry(ps, row)]->setChecked(true);
}

// The set point in force and the last cycle's reading of a supply, and the oven temperature.
void SetReadings(int ps, double set, double volts, double amps, int temp) {
  Sv().Setup.SetVolts[ps] = set;
  Sv().PsReadings[ps] = {volts, amps, false};
  Sv().LastTempReading = temp;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QStringList BoxTexts(OvenHarness& h) {
  QStringList texts;
  for (const MessageBoxRecord& box : h.boxes()) texts << box.text;
  return texts;
}

// The first line of each box: the error's text, before what the box says about it.
QStringList FirstLines(OvenHarness& h) {
  QStringList lines;
  for (const MessageBoxRecord& box : h.boxes()) lines << box.text.section(QLatin1Char('\n'), 0, 0);
  return lines;
}

// The details of this run's journal lines of kind, oldest first.
QStringList Journaled(EventKind kind) {
  QStringList details;
  for (const JournalLine& line : RecentEvents()) {
    if (line.event == EventName(EventKind::ProgramStarted)) details.clear();  // an earlier run's
    if (line.event == EventName(kind)) details << line.details;
  }
  return details;
}

// The published state's "logging_failing" as JSON text ("null" while the log is written).
QByteArray PublishedLoggingFailing() {
  const QJsonObject state = QJsonDocument::fromJson(StateJson(SnapshotOf(ShownStatus()), QDateTime::currentDateTime())).object();
  const QJsonValue failing = state.value(QStringLiteral("logging_failing"));
  return failing.isNull() ? QByteArray("null") : QJsonDocument(failing.toObject()).toJson(QJsonDocument::Compact);
}

// How many of this process's descriptors are open on the file at path (deleted or not). Other
// threads of the program open and close files of their own meanwhile, so only these count.
int DescriptorsOn(const QString& path) {
  const QFileInfo file(path);
  const QString target = QFileInfo(file.absolutePath()).canonicalFilePath() + QLatin1Char('/') + file.fileName();
  const QDir fds(QStringLiteral("/proc/self/fd"));
  int count = 0;
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
    const QString linked = QFile::symLinkTarget(fds.filePath(fd));
    if (linked == target || linked == target + QStringLiteral(" (deleted)")) ++count;
  }
  return count;
}

// A clock whose every reading is one millisecond later than the one before.
class AdvancingClock final : public Clock {
 public:
  explicit AdvancingClock(QDateTime start) : now_(start) {}
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}
  QDateTime Now() override {
    const QDateTime now = now_;
    now_ = now_.addMSecs(1);
    return now;
  }

 private:
  QDateTime now_;
};

// Journal lines from "event|details" texts, oldest first.
std::deque<JournalLine> JournalOf(const QStringList& texts) {
  std::deque<JournalLine> lines;
  for (const QString& text : texts)
    lines.push_back({QDateTime(QDate(2026, 3, 1), QTime(8, 0)), 0, 0, text.section(u'|', 0, 0), text.section(u'|', 1)});
  return lines;
}

// A tick in supervision on its own thread, as its timer gives it, and its lines through the
// record writer; how they went is on its way back when this returns.
void TickOnSupervisionsThread() {
  InSupervisionAndWait([] { QMetaObject::invokeMethod(Sv().Timers.logTimer, "timeout", Qt::QueuedConnection); });
  InSupervisionAndWait([] {});
  QVERIFY(FlushRecords(5000).empty());
}

}  // namespace

// Stands in for the desktop: records the URLs it is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

class LogCsvTest : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  std::unique_ptr<OvenHarness> h_;
  QString log_;  // the log file of the test

  // Logging > Settings with the dialog answered by "Start Logging" (or by answer).
  void StartLogging(const QString& file, const std::function<void()>& answer = {}) {
    OvenHarness::whenModalShown([&](QWidget*) {
      logForm->fNameEdit->setText(file);
      if (answer) answer();
      else QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    });
    Controls.settings2->trigger();
  }
  // In supervision, wherever it runs.
  bool Logging() const {
    bool logging = false;
    InSupervisionAndWait([&logging] { logging = Sv().Timers.logTimer->isActive(); });
    return logging;
  }
  // The log rows in force change only with a new start.
  void RestartLogging() {
    Controls.StopLoggin1->trigger();
    StartLogging(log_);
  }
  bool Tick() { return h_->fireTimer(Sv().Timers.logTimer); }

 private slots:
  void initTestCase() {
    qputenv("HOME", home_.path().toLocal8Bit());
  }
  void init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    h_ = std::make_unique<OvenHarness>();
    h_->writeSetup();
    QVERIFY(h_->start());
    h_->clock().SetNow(kPinned);
    log_ = h_->workDir().filePath(QStringLiteral("run.csv"));
  }
  void cleanup() {
    h_.reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // The example line: header on the new file, then the first tick's line at once.
  void exampleLine() {
    Sv().ZoneRunning[1] = true;
    TickRow(2, 1, QStringLiteral("Lab A"), QStringLiteral("J-17"));
    SetReadings(2, 3.1, 3.09, 0.52, 25);
    StartLogging(log_);
    QVERIFY(Logging());
    QCOMPARE(ReadAll(log_),
             kHeader + "\"Mar 04 2005\", \"2:07 PM\", \"Zone 1\", \"PS 2\", \"Lab A\", \"J-17\", 3.10, 3.09, 0.52, 25\r\n");
    QVERIFY(h_->boxes().empty());
    QVERIFY(!h_->readDataFile(QStringLiteral("log.ini")).empty());  // the start saved the form, as Save does
  }

  // An existing file gets no header, also on a second start after a stop; ticks append.
  void appendsToExistingFile() {
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    WriteAll(log_, "earlier contents\r\n");
    StartLogging(log_);
    QVERIFY(Tick());
    Controls.StopLoggin1->trigger();
    QVERIFY(!Logging());
    QVERIFY(!Tick());
    StartLogging(log_);
    const QList<QByteArray> lines = ReadAll(log_).split('\n');
    QCOMPARE(lines.size(), 5);  // earlier line, three ticks, nothing after the last CR LF
    QCOMPARE(lines[0], QByteArray("earlier contents\r"));
    QVERIFY(!ReadAll(log_).contains("Date, Time"));
  }

  void twelveHourTimes_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("start");
    QTest::newRow("00:05") << QDateTime(QDate(2005, 3, 4), QTime(0, 5)) << "\"Mar 04 2005\", \"12:05 AM\"";
    QTest::newRow("11:59") << QDateTime(QDate(2005, 3, 4), QTime(11, 59, 59)) << "\"Mar 04 2005\", \"11:59 AM\"";
    QTest::newRow("12:00") << QDateTime(QDate(2005, 3, 4), QTime(12, 0)) << "\"Mar 04 2005\", \"12:00 PM\"";
    QTest::newRow("13:07") << QDateTime(QDate(2005, 3, 4), QTime(13, 7)) << "\"Mar 04 2005\", \"1:07 PM\"";
    QTest::newRow("23:59 year 987") << QDateTime(QDate(987, 12, 31), QTime(23, 59)) << "\"Dec 31 0987\", \"11:59 PM\"";
  }
  void twelveHourTimes() {
    QFETCH(QDateTime, now);
    QFETCH(QString, start);
    h_->clock().SetNow(now);
    QVERIFY2(FormatLogLine(1, 1).startsWith(start + QStringLiteral(", ")), qPrintable(FormatLogLine(1, 1)));
  }

  // Date and time of a line come from one reading of the clock: a line at midnight is
  // either all of the old day or all of the new one.
  void dateAndTimeOfOneInstant() {
    AdvancingClock clock(QDateTime(QDate(2005, 3, 4), QTime(23, 59, 59, 999)));
    SetClock(&clock);
    const QString line = FormatLogLine(1, 1);
    SetClock(&h_->clock());
    QVERIFY2(line.startsWith(QStringLiteral("\"Mar 04 2005\", \"11:59 PM\"")), qPrintable(line));
  }

  void localeForms_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "\"2:07 PM\"";
    QTest::newRow("Finnish") << QLocale(QLocale::Finnish, QLocale::Finland) << "\"2.07 PM\"";
  }
  // Month names and the time separator follow the locale; numbers always use ".", so a
  // decimal comma cannot split a column.
  void localeForms() {
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QLocale::setDefault(locale);
    Sv().ZoneRunning[1] = true;
    SetReadings(1, 3.1, 12.09, 0.52, 25);
    LoadNameDialog(Sv().Setup);
    const QString line = FormatLogLine(1, 1);
    const QString month = locale.monthName(3, QLocale::ShortFormat);
    QCOMPARE(line, QStringLiteral("\"%1 04 2005\", %2, \"Zone 1\", \"PS 1\", \"\", \"\", 3.10, 12.09, 0.52, 25").arg(month, time));
  }

  // Within a tick: ascending supply, then rows a, b, c; only ticked rows of enabled supplies
  // in running zones.
  void rowOrderAndSelection() {
    Sv().ZoneRunning[1] = Sv().ZoneRunning[2] = Sv().ZoneRunning[3] = true;
    TickRow(12, 1, QStringLiteral("C12a"), QStringLiteral("J"));
    TickRow(7, 3, QStringLiteral("C7c"), QStringLiteral("J"));
    TickRow(7, 1, QStringLiteral("C7a"), QStringLiteral("J"));
    TickRow(2, 2, QStringLiteral("C2b"), QStringLiteral("J"));
    logForm->CustomerEdits[Entry(7, 2)]->setText(QStringLiteral("not ticked"));
    StartLogging(log_);
    QVERIFY(Tick());
    QList<QByteArray> lines = ReadAll(log_).split('\n');
    QCOMPARE(lines.size(), 10);
    QStringList customers;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) customers << QString::fromLatin1(lines[i].split(',')[4].trimmed());
    QCOMPARE(customers.join(u' '), QStringLiteral("\"C2b\" \"C7a\" \"C7c\" \"C12a\" \"C2b\" \"C7a\" \"C7c\" \"C12a\""));
    // Rows a and c of PS7 differ only in their customer and job fields.
    QCOMPARE(QString::fromLatin1(lines[2]).replace(QStringLiteral("C7a"), QStringLiteral("C7c")), QString::fromLatin1(lines[3]));
  }

  void noLineWithout_data() {
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<int>("ps");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("zone stopped") << 16 << 7 << false << true;
    QTest::newRow("supply disabled") << 16 << 7 << true << false;
    QTest::newRow("8-channel board without PS5") << 8 << 5 << true << true;
  }
  // The file is created and opened at each tick but stays without data lines.
  void noLineWithout() {
    QFETCH(int, outputChannels);
    QFETCH(int, ps);
    QFETCH(bool, running);
    QFETCH(bool, enabled);
    if (outputChannels != 16) {
      h_.reset();
      SimConfig config;
      config.outputChannels = outputChannels;
      h_ = std::make_unique<OvenHarness>(config);
      h_->writeSetup();
      QVERIFY(h_->start());
      log_ = h_->workDir().filePath(QStringLiteral("run.csv"));
    }
    Sv().ZoneRunning[(ps - 1) / 5 + 1] = running;
    if (!enabled) Sv().Setup.PsEnabled[ps] = 0;
    TickRow(ps, 1, QStringLiteral("C"), QStringLiteral("J"));
    TickRow(ps, 3, QStringLiteral("C"), QStringLiteral("J"));
    StartLogging(log_);
    QVERIFY2(Logging(), qPrintable(BoxTexts(*h_).join(u'|')));
    QVERIFY(Tick());
    QCOMPARE(ReadAll(log_), kHeader);
  }

  // Quotes inside a text are doubled; commas need nothing; texts are Windows-1252; an empty
  // box gives two adjacent quotes; the names are the stored ones, whatever the names dialog's
  // boxes hold, and the texts those the logging was started with.
  void textFields() {
    Sv().ZoneRunning[3] = true;
    Sv().Setup.ZoneNames[3] = ZoneName{'O', 'v', 'e', 'n', ' ', '"', 'B', '"'};
    Sv().Setup.PsNames[11] = PsName{'M', 'a', 'i', 'n', ',', 0xE9};
    nameForm->ZoneNameEdits[3]->setText(QStringLiteral("typed, not stored"));
    TickRow(11, 2, QStringLiteral("Lab \"A\", west"), QString());
    logForm->JobEdits[Entry(11, 2)]->setText(QStringLiteral("\u20ac5"));
    logForm->CustomerEdits[Entry(11, 2)]->setText(QStringLiteral("Lab \"A\", west"));
    SetReadings(11, 1.0, 0.99, 0.1, -5);
    StartLogging(log_);
    QCOMPARE(ReadAll(log_), kHeader + "\"Mar 04 2005\", \"2:07 PM\", \"Oven \"\"B\"\"\", \"Main,\xE9\", "
                                      "\"Lab \"\"A\"\", west\", \"\x80" "5\", 1.00, 0.99, 0.10, -5\r\n");
    QCOMPARE(nameForm->ZoneNameEdits[3]->text(), QStringLiteral("typed, not stored"));  // the tick leaves it alone
    logForm->JobEdits[Entry(11, 2)]->clear();
    QVERIFY(FormatLogLine(11, 2).contains(QStringLiteral("west\", \"\u20ac5\", 1.00")));  // until the next start
    RestartLogging();
    QVERIFY(FormatLogLine(11, 2).contains(QStringLiteral("west\", \"\", 1.00")));
    // A line break in a text (from a file written elsewhere) never tears the line.
    logForm->JobEdits[Entry(11, 2)]->setText(QStringLiteral("J\r\n7"));
    RestartLogging();
    QVERIFY(FormatLogLine(11, 2).contains(QStringLiteral("west\", \"J  7\", 1.00")));
  }

  // The timer runs at the dialog's interval; further ticks add one set of lines each.
  void intervalOfTimer_data() {
    QTest::addColumn<int>("minutes");
    QTest::newRow("1") << 1;
    QTest::newRow("1440") << 1440;
    QTest::newRow("32767") << 32767;
  }
  void intervalOfTimer() {
    QFETCH(int, minutes);
    logForm->UpDown1->setValue(minutes);
    StartLogging(log_);
    QVERIFY(Logging());
    QCOMPARE(uint32_t(Sv().Timers.logTimer->interval()), uint32_t(minutes) * 60000u);
  }

  // Settings while logging shows the box and not the dialog; Stop is offered only while
  // something logs, and does nothing while idle.
  void menuWhileLoggingAndIdle() {
    QVERIFY(!Controls.StopLoggin1->isEnabled());
    Controls.StopLoggin1->trigger();
    QVERIFY(h_->boxes().empty());
    StartLogging(log_);
    QVERIFY(Logging());
    QVERIFY(Controls.StopLoggin1->isEnabled());
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {  // runs inside the dialog's loop if it were shown
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        dialogShown = true;
        dialog->close();
      }
    });
    Controls.settings2->trigger();
    QCOMPARE(h_->boxes().size(), std::size_t{1});
    QCOMPARE(h_->boxes()[0].text, QStringLiteral("Logging already in progress"));
    QCOMPARE(h_->boxes()[0].caption, QStringLiteral("Error"));
    QCOMPARE(h_->boxes()[0].icon, MessageIcon::None);
    QVERIFY(Logging());
    QCoreApplication::processEvents();
    QVERIFY(!dialogShown);
    Controls.StopLoggin1->trigger();
    QVERIFY(!Logging());
    QVERIFY(!Controls.StopLoggin1->isEnabled());
  }

  void failedStart_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty name") << "" << "Invalid filename.";
    QTest::newRow("missing directory") << "nodir/run.csv" << "Invalid filename.";
    QTest::newRow("folder") << "./data" << "./data is not an ordinary file.";
    QTest::newRow("device") << "/dev/full" << "/dev/full is not an ordinary file.";
  }
  // A start whose file cannot be created is reported and leaves logging off; no directory is
  // ever created.
  void failedStart() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    StartLogging(file);
    QCOMPARE(BoxTexts(*h_), QStringList{text});
    QCOMPARE(h_->boxes()[0].caption, kApplicationTitle);
    QCOMPARE(h_->boxes()[0].icon, MessageIcon::Error);
    QVERIFY(!Logging());
    QVERIFY(!h_->workDir().exists(QStringLiteral("nodir")));
  }

  // A header that does not fit on the disk is taken back with its file: the start fails and a
  // later start writes a new file with its header instead of appending to a headless one.
  void headerThatDoesNotFit() {
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    {
      const FileSizeLimit limit(rlim_t(kHeader.size() - 3));
      StartLogging(log_);
    }
    // The form's save and the header both met the full disk.
    QCOMPARE(BoxTexts(*h_), (QStringList{QStringLiteral("Disk full."), QStringLiteral("Disk full.")}));
    QVERIFY(!Logging());
    QVERIFY(!QFile::exists(log_));
    StartLogging(log_);
    QVERIFY(Logging());
    QVERIFY(ReadAll(log_).startsWith(kHeader));
    QCOMPARE(ReadAll(log_).count('\n'), 2);
  }

  void onlyAnOrdinaryFileIsLogged_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("atStart");
    for (bool atStart : {true, false}) {
      const char* when = atStart ? "at the start" : "at a tick";
      QTest::addRow("named pipe %s", when) << "fifo" << atStart;
      QTest::addRow("link to a device %s", when) << "device" << atStart;
      QTest::addRow("folder %s", when) << "folder" << atStart;
    }
  }
  // A log path that names a named pipe, a device or a folder is refused with the path in the
  // message, at once: nothing waits for a reader of a pipe, so supervision never stops. A start
  // is abandoned; a tick writes nothing and logging goes on until the file is back.
  void onlyAnOrdinaryFileIsLogged() {
    QFETCH(QString, kind);
    QFETCH(bool, atStart);
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    if (!atStart) {
      StartLogging(log_);
      QVERIFY(QFile::rename(log_, log_ + QStringLiteral(".kept")));
    }
    if (kind == QStringLiteral("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(log_).constData(), 0600), 0);
    if (kind == QStringLiteral("device")) QVERIFY(QFile::link(QStringLiteral("/dev/null"), log_));
    if (kind == QStringLiteral("folder")) QVERIFY(QDir().mkdir(log_));
    if (atStart) StartLogging(log_);
    else QVERIFY(Tick());
    QCOMPARE(FirstLines(*h_), QStringList{log_ + QStringLiteral(" is not an ordinary file.")});
    QCOMPARE(Logging(), !atStart);
    if (atStart) return;
    if (kind == QStringLiteral("folder")) QVERIFY(QDir().rmdir(log_));
    else QVERIFY(QFile::remove(log_));
    QVERIFY(QFile::rename(log_ + QStringLiteral(".kept"), log_));
    QVERIFY(Tick());
    QCOMPARE(ReadAll(log_).count('\n'), 3);
  }

  // On a real disk that fills up while logging, with supervision and the record writer on
  // threads of their own as in the program: each tick's lines are handed to the writer and
  // their result comes back to supervision. A tick that finds no room leaves no part of a
  // line (the file ends on a whole line at every moment); the ticks that fail are told once;
  // the log goes on once the disk has room again.
  void diskFillsUpWhileLogging() {
    if (::geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    h_.reset();
    h_ = std::make_unique<OvenHarness>();
    TinyDisk disk(h_->workDir().filePath(QStringLiteral("logs")), 16);
    QVERIFY(disk.mounted());
    WriteZoneOneSetup(*h_);
    SetClock(nullptr);
    QVERIFY(h_->start());
    h_->superviseOnItsOwnThread();
    h_->control<QPushButton>(QStringLiteral("Zone1StartStopBtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().zones[1].state == ZoneState::Running, 30000);
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    StartLogging(QStringLiteral("run.csv"));
    const QString log = disk.folder() + QStringLiteral("/run.csv");
    QTRY_COMPARE(ReadAll(log).count('\n'), 2);  // the header and the start's line

    disk.fill();
    qsizetype lines = 2;
    for (int tick = 0; tick < 100 && h_->boxes().empty(); ++tick) {
      TickOnSupervisionsThread();
      QTRY_VERIFY(ReadAll(log).count('\n') > lines || !h_->boxes().empty());
      lines = ReadAll(log).count('\n');
      QVERIFY(ReadAll(log).endsWith("\r\n"));
    }
    QCOMPARE(FirstLines(*h_), QStringList{QStringLiteral("Disk full.")});
    QTRY_COMPARE(ShownStatus().logFailure, QStringLiteral("Disk full."));
    // The failing log is an alarm while it fails, listed as cleared until acknowledged.
    const auto loggingAlarm = [] {
      for (const Alarm& a : ShownStatus().alarms.alarms)
        if (a.kind == AlarmKind::LoggingFailing) return std::optional<Alarm>(a);
      return std::optional<Alarm>();
    };
    QTRY_VERIFY(loggingAlarm() && loggingAlarm()->active);
    QVERIFY(loggingAlarm()->text.startsWith(QStringLiteral("Logging failing: file ")));
    TickOnSupervisionsThread();
    TickOnSupervisionsThread();
    QTest::qWait(200);  // room for a second box, were there one
    QCOMPARE(h_->boxes().size(), std::size_t{1});
    QCOMPARE(ReadAll(log).count('\n'), lines);
    QVERIFY(Logging());

    disk.makeRoom();
    TickOnSupervisionsThread();
    QTRY_COMPARE(ReadAll(log).count('\n'), lines + 1);
    QTRY_VERIFY(ShownStatus().logFailure.isEmpty());
    QTRY_COMPARE(Journaled(EventKind::LoggingRecovered).size(), 1);
    QTRY_VERIFY(loggingAlarm() && !loggingAlarm()->active);
    QCOMPARE(Journaled(EventKind::LoggingFailing), QStringList{QStringLiteral("file %1: Disk full.").arg(log)});
    QCOMPARE(h_->boxes().size(), std::size_t{1});
  }

  void loggingAtTheEndOfTheLastRun_data() {
    QTest::addColumn<QStringList>("journal");  // "event|details", oldest first, this run's start last
    QTest::addColumn<QString>("file");         // the run offered; empty: none
    QTest::addColumn<int>("minutes");
    const QString started = QStringLiteral("Program started|process 1");
    const QString now = QStringLiteral("Program started|process 2");
    const QString logA = QStringLiteral("Logging started|file /l/a.csv, every 5 min");
    const QString closed = QStringLiteral("Program closed|");
    QTest::newRow("ended while logging") << QStringList{started, logA, now} << "/l/a.csv" << 5;
    QTest::newRow("closed while logging")
        << QStringList{started, logA, QStringLiteral("Logging stopped|at the close, file /l/a.csv"), closed, now} << "/l/a.csv" << 5;
    QTest::newRow("stopped by its operator")
        << QStringList{started, logA, QStringLiteral("Logging stopped|file /l/a.csv"), closed, now} << "" << 0;
    QTest::newRow("started again after a stop, failing at the end")
        << QStringList{started, logA, QStringLiteral("Logging stopped|file /l/a.csv"),
                       QStringLiteral("Logging started|file /l/b.csv, every 32767 min"),
                       QStringLiteral("Logging failing|file /l/b.csv: Disk full."), now}
        << "/l/b.csv" << 32767;
    QTest::newRow("an earlier run's log") << QStringList{started, logA, QStringLiteral("Program started|process 9"), closed, now}
                                          << "" << 0;
    QTest::newRow("a file named like the details")
        << QStringList{started, QStringLiteral("Logging started|file /l/x, every 3 min.csv, every 7 min"), now}
        << "/l/x, every 3 min.csv" << 7;
    QTest::newRow("no earlier run") << QStringList{now} << "" << 0;
    QTest::newRow("the start no longer kept")
        << QStringList{QStringLiteral("Logging stopped|at the close, file /l/a.csv"), closed, now} << "" << 0;
    QTest::newRow("an interval out of range")
        << QStringList{started, QStringLiteral("Logging started|file /l/a.csv, every 40000 min"), now} << "" << 0;
  }
  // The journal's lines of the last run decide: the log that was on when it ended, closed or
  // not, is offered; one its operator stopped, or an earlier run's, is not.
  void loggingAtTheEndOfTheLastRun() {
    QFETCH(QStringList, journal);
    QFETCH(QString, file);
    QFETCH(int, minutes);
    const std::optional<LogRunAtEnd> run = LoggingAtEndOfLastRun(JournalOf(journal));
    QCOMPARE(run.has_value(), !file.isEmpty());
    if (run) QCOMPARE(*run, (LogRunAtEnd{file, minutes}));
  }

  void resumeAtTheNextStart_data() {
    QTest::addColumn<bool>("closed");  // false: the run ended without a close
    QTest::addColumn<bool>("resume");
    QTest::newRow("closed, resumed") << true << true;
    QTest::newRow("ended unexpectedly, resumed") << false << true;
    QTest::newRow("closed, not resumed") << true << false;
  }
  // A start after a run that ended while logging says so, names the file and offers to resume
  // it; Yes logs to that file at that interval with the form's rows (no second header); No,
  // the default, leaves logging off, and the start after that run asks nothing.
  void resumeAtTheNextStart() {
    QFETCH(bool, closed);
    QFETCH(bool, resume);
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("run.csv"));
    TickRow(1, 1, QStringLiteral("Lab A"), QStringLiteral("J-1"));
    logForm->UpDown1->setValue(5);
    StartLogging(log);
    QVERIFY(Logging());
    if (closed) QVERIFY(h_->close());
    const auto restart = [this](Answer answer, bool markerStays) {
      QVERIFY(WaitForJournalWrites());
      const std::vector<uint8_t> journal = h_->readDataFile(QStringLiteral("events.csv"));
      const std::vector<uint8_t> marker = h_->readDataFile(QStringLiteral("events.alive"));
      const std::vector<uint8_t> logSetup = h_->readDataFile(QStringLiteral("log.ini"));
      h_.reset();
      h_ = std::make_unique<OvenHarness>();
      h_->writeSetup();
      h_->writeDataFile(QStringLiteral("events.csv"), journal);
      h_->writeDataFile(QStringLiteral("log.ini"), logSetup);
      if (markerStays) h_->writeDataFile(QStringLiteral("events.alive"), marker);
      h_->answerQuestions(answer);
      QVERIFY(h_->start());
    };
    restart(resume ? Answer::Yes : Answer::No, !closed);
    QCOMPARE(h_->questions().size(), std::size_t{1});
    QCOMPARE(h_->questions()[0].text, QStringLiteral("Logging was on when the program last ended: to %1, every 5 min.\n\n"
                                                     "Resume logging to that file now, with the rows of the log form?")
                                          .arg(log));
    QCOMPARE(h_->questions()[0].caption, QStringLiteral("Resume logging"));
    QCOMPARE(Logging(), resume);
    if (!resume) {
      QVERIFY(h_->close());
      restart(Answer::Yes, false);
      QVERIFY(h_->questions().empty());
      QVERIFY(!Logging());
      return;
    }
    QCOMPARE(uint32_t(Sv().Timers.logTimer->interval()), 5u * 60000u);
    QCOMPARE(logForm->UpDown1->value(), 5);
    QCOMPARE(LogFilePath(logForm->fNameEdit->text()), log);
    QCOMPARE(Journaled(EventKind::LoggingStarted), QStringList{QStringLiteral("file %1, every 5 min").arg(log)});
    h_->clock().SetNow(kPinned);
    Sv().ZoneRunning[1] = true;
    SetReadings(1, 3.1, 3.09, 0.52, 25);
    QVERIFY(Tick());
    QCOMPARE(ReadAll(log), kHeader + "\"Mar 04 2005\", \"2:07 PM\", \"Zone 1\", \"PS 1\", \"Lab A\", \"J-1\", 3.10, 3.09, 0.52, 25\r\n");
  }

  // Start Logging keeps what the form shows, as Save does: a close loses nothing typed.
  void startSavesTheForm() {
    OvenHarness::whenModalShown([this](QWidget*) {
      logForm->fNameEdit->setText(log_);
      logForm->CustomerEdits[0]->setText(QStringLiteral("Lab A"));
      QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    });
    Controls.settings2->trigger();
    QVERIFY(Logging());
    const TLogSetupRecord saved = DecodeLogSetup(h_->readDataFile(QStringLiteral("log.ini")));
    QCOMPARE(LogFieldText(saved.Customers[0]), QStringLiteral("Lab A"));
  }

  // A close while logging ends it in the journal, with its file and as the close's, before the
  // program's close.
  void closeWhileLoggingRecordsItsEnd() {
    StartLogging(log_);
    QVERIFY(Logging());
    QVERIFY(h_->close());
    QStringList events;
    for (const JournalLine& line : RecentEvents()) events << line.event + QLatin1Char('|') + line.details;
    const qsizetype stopped = events.indexOf(QStringLiteral("Logging stopped|at the close, file ") + log_);
    QVERIFY2(stopped >= 0, qPrintable(events.join(QLatin1Char('\n'))));
    QVERIFY(events.indexOf(QRegularExpression(QStringLiteral("^Program closed\\|.*"))) > stopped);
  }

  // Cancel changes nothing: no file, logging off.
  void cancelledStart() {
    StartLogging(log_, [] { QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton); });
    QVERIFY(!Logging());
    QVERIFY(!QFile::exists(log_));
    QVERIFY(h_->boxes().empty());
  }

  // A deleted file is never re-created; logging stays on and resumes when the file is back.
  // The ticks that fail meanwhile are one run of failures: one box and one "Logging failing"
  // line (a box each tick, once), the status line and the published state say so with the
  // file and the reason for as long as it lasts, and its end is journaled. The next failure
  // starts a new run.
  void failingTicksAreToldOnce() {
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    StartLogging(log_);
    QCOMPARE(Journaled(EventKind::LoggingStarted), QStringList{QStringLiteral("file %1, every 1 min").arg(log_)});
    QVERIFY(QFile::remove(log_));
    QCOMPARE(DescriptorsOn(log_), 0);
    for (int tick = 0; tick < 3; ++tick) QVERIFY(Tick());
    QCOMPARE(FirstLines(*h_), QStringList{QStringLiteral("File not found.")});
    QCOMPARE(h_->boxes()[0].caption, kApplicationTitle);
    QCOMPARE(h_->boxes()[0].icon, MessageIcon::Error);
    QVERIFY2(h_->boxes()[0].text.contains(log_), qPrintable(h_->boxes()[0].text));
    QCOMPARE(Journaled(EventKind::LoggingFailing), QStringList{QStringLiteral("file %1: File not found.").arg(log_)});
    QVERIFY(!QFile::exists(log_));
    QVERIFY(Logging());
    QCOMPARE(DescriptorsOn(log_), 0);

    PublishStatus();
    QVERIFY(ShownStatus().logging);
    QCOMPARE(ShownStatus().logFailure, QStringLiteral("File not found."));
    QVERIFY(h_->fireTimer(h_->control<QTimer>(QStringLiteral("StatusTimer"))));
    QCOMPARE(h_->control<QLabel>(QStringLiteral("StatusLogging"))->text(),
             QStringLiteral("Logging failing since 14:07:00: %1: File not found.").arg(log_));
    QCOMPARE(PublishedLoggingFailing(),
             QStringLiteral("{\"file\":\"%1\",\"reason\":\"File not found.\"}").arg(log_).toUtf8());

    h_->clock().SetNow(kPinned.addSecs(180));
    WriteAll(log_, QByteArray());
    QVERIFY(Tick());
    QCOMPARE(ReadAll(log_).count('\n'), 1);
    QCOMPARE(Journaled(EventKind::LoggingRecovered),
             QStringList{QStringLiteral("file %1 written again; the lines of 3 tick(s) since 14:07:00 were not written").arg(log_)});
    PublishStatus();
    QVERIFY(ShownStatus().logFailure.isEmpty());
    QVERIFY(h_->fireTimer(h_->control<QTimer>(QStringLiteral("StatusTimer"))));
    QVERIFY(h_->control<QLabel>(QStringLiteral("StatusLogging"))->text().startsWith(QStringLiteral("Logging to ")));
    QCOMPARE(PublishedLoggingFailing(), QByteArray("null"));

    QVERIFY(QFile::remove(log_));
    QVERIFY(Tick());
    QCOMPARE(FirstLines(*h_), QStringList({QStringLiteral("File not found."), QStringLiteral("File not found.")}));
    QCOMPARE(Journaled(EventKind::LoggingFailing).size(), 2);
  }

  void fullDiskMidTick_data() {
    QTest::addColumn<int>("room");  // bytes of the tick's second line that fit
    QTest::newRow("not a byte of it") << 0;
    QTest::newRow("part of it") << 7;
    QTest::newRow("all but its line end") << -2;
  }
  // A full disk during a tick: the lines written before stay, the line that did not fit is
  // taken back whole, the rest of that tick is lost, the file is closed, and the next tick's
  // lines follow on a line of their own.
  void fullDiskMidTick() {
    QFETCH(int, room);
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("first"), QStringLiteral("J"));
    TickRow(1, 2, QStringLiteral("second"), QStringLiteral("J"));
    TickRow(1, 3, QStringLiteral("third"), QStringLiteral("J"));
    StartLogging(log_);
    const QByteArray started = ReadAll(log_);
    QCOMPARE(started.count('\n'), 4);
    const QList<QByteArray> lines = started.mid(kHeader.size()).split('\n');
    const QByteArray firstLine = lines[0] + '\n';
    const int secondLine = int(lines[1].size()) + 1;

    QCOMPARE(DescriptorsOn(log_), 0);
    {
      const FileSizeLimit limit(rlim_t(started.size() + firstLine.size() + (room < 0 ? secondLine + room : room)));
      QVERIFY(Tick());
    }
    QCOMPARE(FirstLines(*h_), QStringList{QStringLiteral("Disk full.")});
    QCOMPARE(h_->boxes()[0].icon, MessageIcon::Error);
    QCOMPARE(ReadAll(log_), started + firstLine);
    QCOMPARE(DescriptorsOn(log_), 0);  // the file was closed
    QVERIFY(Logging());

    QVERIFY(Tick());
    const QByteArray after = ReadAll(log_);
    QCOMPARE(after, started + firstLine + started.mid(kHeader.size()));
    QCOMPARE(h_->boxes().size(), std::size_t{1});
    QCOMPARE(Journaled(EventKind::LoggingFailing).size(), 1);
    QCOMPARE(Journaled(EventKind::LoggingRecovered).size(), 1);
  }

  // A log named without a folder goes into the logs folder beside data (created when
  // missing), the folder Show Logs opens; nothing lands in the working folder or the home.
  void bareNameGoesIntoTheLogsFolder() {
    Sv().ZoneRunning[1] = true;
    TickRow(1, 1, QStringLiteral("C"), QStringLiteral("J"));
    StartLogging(QStringLiteral("burnin1.csv"));
    QVERIFY(Logging());
    QVERIFY(Tick());
    const QString inLogs = h_->workDir().absoluteFilePath(QStringLiteral("logs/burnin1.csv"));
    QVERIFY(ReadAll(inLogs).startsWith(kHeader));
    QCOMPARE(ReadAll(inLogs).count('\n'), 3);  // header and two ticks
    QVERIFY(!QFile::exists(h_->workDir().filePath(QStringLiteral("burnin1.csv"))));
    QVERIFY(!QFileInfo(home_.filePath(QStringLiteral("logs"))).exists());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    Controls.ShowLogs1->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(inLogs).absolutePath())});
    QVERIFY(h_->boxes().empty());
  }

  void showLogs_data() {
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<bool>("desktopOpensIt");
    QTest::newRow("folder there") << true << true;
    QTest::newRow("folder missing") << false << true;
    QTest::newRow("no desktop to open it") << false << false;
  }
  // Show Logs opens the logs folder through the desktop, whatever file was chosen, creating
  // the folder when it is missing; when the desktop cannot open it, a box says where the logs
  // are.
  void showLogs() {
    QFETCH(bool, folderThere);
    QFETCH(bool, desktopOpensIt);
    const QString folder = h_->workDir().absoluteFilePath(QStringLiteral("logs"));  // beside data
    QDir(folder).removeRecursively();
    if (folderThere) QVERIFY(h_->workDir().mkdir(QStringLiteral("logs")));
    UrlCatcher catcher;
    // A handler without the named slot is a desktop that cannot open the folder.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, desktopOpensIt ? "open" : "missingSlot");
    if (!desktopOpensIt)
      QTest::ignoreMessage(QtWarningMsg, "QMetaObject::invokeMethod: No such method UrlCatcher::missingSlot(QUrl)");
    logForm->fNameEdit->setText(QStringLiteral("/elsewhere/x.csv"));
    Controls.ShowLogs1->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(!QFileInfo(home_.filePath(QStringLiteral("logs"))).exists());  // nothing made elsewhere
    if (desktopOpensIt) {
      QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
      QVERIFY(h_->boxes().empty());
      return;
    }
    QCOMPARE(BoxTexts(*h_), QStringList{QStringLiteral("The desktop could not open the logs folder. The logs are in ") + folder});
    QCOMPARE(h_->boxes()[0].caption, QStringLiteral("INFO"));
    QCOMPARE(h_->boxes()[0].icon, MessageIcon::Information);
  }
};

QTEST_MAIN(LogCsvTest)
#include "test_log_csv.moc"
