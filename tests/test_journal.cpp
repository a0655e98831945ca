// The event journal: what a run on the simulated oven records and in which order, the file's
// form, a full disk, a journal that cannot be written, and a run that did not end in order.
#include "ZoneFixture.h"
#include "harness/FaultyDisk.h"
#include "harness/FileSizeLimit.h"
#include "journal/Journal.h"
#include "journal/JournalWriter.h"
#include "dialogs/LogSettingsDialog.h"
#include "dialogs/NamesDialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::vector<JournalLine> FileLines(const OvenHarness& h) {
  return ReadJournal(h.workDir().filePath(kJournalFile), kRecentEventLimit);
}

// The events from the first one named from on, as "event|zone|supply|details".
QStringList EventsFrom(const std::vector<JournalLine>& lines, const QString& from) {
  QStringList out;
  for (const JournalLine& l : lines) {
    if (out.isEmpty() && l.event != from) continue;
    out << QStringLiteral("%1|%2|%3|%4").arg(l.event).arg(l.zone).arg(l.supply).arg(l.details);
  }
  return out;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// The journal on files of a folder, below the program, on a virtual clock: opened at once,
// let go at the end.
struct JournalInFolder {
  QTemporaryDir temporary;
  QString path;
  QString marker;
  VirtualClock clock;
  explicit JournalInFolder(const QString& folder = {}) {
    const QDir dir(folder.isEmpty() ? temporary.path() : folder);
    path = dir.filePath(QStringLiteral("events.csv"));
    marker = dir.filePath(QStringLiteral("events.alive"));
    SetClock(&clock);
    ReleaseJournal();  // nothing recorded since an earlier test's journal went is written here
    OpenJournal(path, marker);
    WaitForJournalWrites();  // the marker too
  }
  ~JournalInFolder() {
    ReleaseJournal();
    SetClock(nullptr);
  }
  // A trip a second after the last event, its details `details`.
  void record(const QString& details) {
    clock.Advance(1000);
    RecordEvent(EventKind::ZoneTripped, 1, 2, details);
  }
};

// The "Journal not written" reports among the events in memory.
int Reports() {
  return int(std::ranges::count_if(RecentEvents(), [](const JournalLine& l) {
    return l.event == EventName(EventKind::JournalNotWritten);
  }));
}

QStringList Details(const std::vector<JournalLine>& lines) {
  QStringList out;
  for (const JournalLine& l : lines) out << l.details;
  return out;
}

QStringList Numbered(const QString& text, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << text.arg(i);
  return out;
}

// A tmpfs of a few pages, mounted for the lifetime of the object (root only), that can be
// filled to the last page and emptied again.
class TinyTmpfs {
 public:
  explicit TinyTmpfs(int kilobytes) {
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                       QStringLiteral("size=%1k").arg(kilobytes).toLatin1().constData()) == 0;
  }
  ~TinyTmpfs() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  QString path() const { return dir_.path(); }
  // Takes every page that is left.
  void fill() {
    QFile filler(dir_.filePath(QStringLiteral("filler")));
    filler.open(QIODevice::Append);
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size() && filler.flush()) {}
  }
  void empty() { QFile::remove(dir_.filePath(QStringLiteral("filler"))); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

// Every line of the file ends in CRLF and parses (but the header).
bool AllLinesWhole(const QByteArray& bytes) {
  if (!bytes.isEmpty() && !bytes.endsWith("\r\n")) return false;
  QList<QByteArray> lines = bytes.split('\n');
  lines.removeLast();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].endsWith('\r')) return false;
    const QString text = QString::fromUtf8(lines[i].chopped(1));
    if (i == 0 ? text != kJournalHeader : !ParseJournalLine(text)) return false;
  }
  return true;
}
}  // namespace

class JournalTest : public QObject {
  Q_OBJECT

 private slots:
  void scriptedRunInOrderWithFacts();
  void lineFormRoundTrips_data();
  void lineFormRoundTrips();
  void fullDiskNeverTearsALine_data();
  void fullDiskNeverTearsALine();
  void unfinishedLineOfAnEarlierRunIsCutOff();
  void unwritableJournalDoesNotStopTheCycle();
  void hungDiskDoesNotHoldUpRecording();
  void readFailureAtOpenLeavesTheJournalWhole_data();
  void readFailureAtOpenLeavesTheJournalWhole();
  void noOrdinaryFileInPlaceStopsNothing_data();
  void noOrdinaryFileInPlaceStopsNothing();
  void markerGoesOnlyWithProgramClosedOnTheDisk_data();
  void markerGoesOnlyWithProgramClosedOnTheDisk();
  void closeOnAHungDiskWaitsOnceAndCallsNothingAfter();
  void uncleanPreviousRunDetected_data();
  void uncleanPreviousRunDetected();
  void linesTheDiskRefusedAreWrittenOnceItTakesThem_data();
  void linesTheDiskRefusedAreWrittenOnceItTakesThem();
  void pastTheBoundOneLineCountsTheEventsNotWritten_data();
  void pastTheBoundOneLineCountsTheEventsNotWritten();
  void aFullDiskIsToldOncePerOutage();
  void aJournalThatDidNotOpenIsOpenedOnceItCan_data();
  void aJournalThatDidNotOpenIsOpenedOnceItCan();
  void aRotatedOrReplacedJournalIsOpenedAnew_data();
  void aRotatedOrReplacedJournalIsOpenedAnew();
  void otherLineEndsKeepTheirLines_data();
  void otherLineEndsKeepTheirLines();
};

void JournalTest::scriptedRunInOrderWithFacts() {
  ZoneFixture f;
  QVERIFY(f.started);
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 12, 5)));
  QVERIFY(f.startZone(1));
  f.h.runCycle();
  f.h.sim().plant().setSupplyDrift(3, 0.5);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  f.reset(1)->click();
  f.h.sim().plant().setSupplyDrift(3, 0.0);
  Controls.PsVoltageEdits[7]->setText(QStringLiteral("2.5"));
  Controls.PsToleranceEdits[8]->setText(QStringLiteral("0.25"));
  Controls.PsEnableChecks[9]->setChecked(false);
  Controls.PsUpBoxes[10]->setCurrentIndex(1);
  emit Controls.PsUpBoxes[10]->activated(1);
  QVERIFY(f.startZone(2));
  Controls.PsVoltageEdits[12]->setText(QStringLiteral(""));
  QVERIFY(!f.startZone(3));

  Controls.SetTempEdit->setText(QStringLiteral("50"));
  Controls.TempOnOffBtn->click();
  f.h.sim().plant().setChamberTemp(60);
  f.h.runCycle();
  QVERIFY(Sv().OverTempFault);
  Controls.OvenResetBtn->click();

  OvenHarness::whenModalShown([](QWidget* dialog) {
    auto* form = qobject_cast<NamesDialog*>(dialog);
    form->ZoneNameEdits[2]->setText(QStringLiteral("Rack, \"B\""));
    form->okBtn->click();
  });
  Controls.Names1->trigger();

  const QString log = f.h.workDir().filePath(QStringLiteral("run.csv"));
  f.startLogging(log, 5);
  Controls.StopLoggin1->trigger();
  QVERIFY(f.h.close());

  const std::vector<JournalLine> lines = FileLines(f.h);
  const QString zone1 = QStringLiteral(
      "step delay 4000 ms; PS 1 3.00 V +/- 0.10, enabled, up 1, down 1; PS 2 3.00 V +/- 0.10, enabled, up 1, down 1; "
      "PS 3 3.00 V +/- 0.10, enabled, up 1, down 1; PS 4 3.00 V +/- 0.10, enabled, up 1, down 1; "
      "PS 5 3.00 V +/- 0.10, enabled, up 1, down 1");
  const QString zone2 = QStringLiteral(
      "step delay 4000 ms; PS 6 3.00 V +/- 0.10, enabled, up 1, down 1; PS 7 2.50 V +/- 0.10, enabled, up 1, down 1; "
      "PS 8 3.00 V +/- 0.25, enabled, up 1, down 1; PS 9 3.00 V +/- 0.10, disabled, up 1, down 1; "
      "PS 10 3.00 V +/- 0.10, enabled, up 2, down 1");
  const QStringList expected = {
      QStringLiteral("Zone start requested|1|0|") + zone1,
      QStringLiteral("Zone started|1|0|"),
      QStringLiteral("Zone tripped|1|3|PS 3 read 3.50 V, set 3.00 +/- 0.10"),
      QStringLiteral("Alarm raised|1|0|alarm 1: Zone 1 tripped: Zone 1 PS3 read 3.50 V, set 3.00 +/- 0.10"),
      QStringLiteral("Zone reset|1|0|by the operator"),
      QStringLiteral("Alarm cleared|1|0|alarm 1: Zone 1 tripped: Zone 1 PS3 read 3.50 V, set 3.00 +/- 0.10"),
      QStringLiteral("Zone start requested|2|0|") + zone2,
      QStringLiteral("Zone started|2|0|"),
      QStringLiteral("Message shown|0|0|Error in PS set point format  Zone 3 PS2: the set voltage typed is not a number "
                     "(the zone's row in the panel)"),  // the box's line breaks as blanks
      QStringLiteral("Zone start refused|3|0|PS 12: Error in PS set point format"),
      QStringLiteral("Temperature control on|0|0|set point 50 °C"),
      // A trip is recorded once carried out: after the resets it made.
      QStringLiteral("Zone reset|2|0|by a reset of everything: over-temperature"),
      QStringLiteral("Temperature control off|0|0|by the oven reset"),
      QStringLiteral("Over-temperature|0|0|read 60 °C, limit 54 °C, set 50 °C"),
      QStringLiteral("Alarm raised|0|0|alarm 2: Over-temperature: read 60 °C, limit 54 °C, set 50 °C"),
      QStringLiteral("Oven reset|0|0|by the operator"),
      QStringLiteral("Alarm cleared|0|0|alarm 2: Over-temperature: read 60 °C, limit 54 °C, set 50 °C"),
      QStringLiteral("Settings changed|0|0|Zone 2 name \"Zone 2\" -> \"Rack, \"B\"\""),
      QStringLiteral("Settings changed|0|0|log file \"\" -> \"%1\"").arg(log),  // Start Logging saves the form
      QStringLiteral("Logging started|0|0|file %1, every 5 min").arg(log),
      QStringLiteral("Logging stopped|0|0|file %1").arg(log),
      QStringLiteral("Program closed|0|0|"),
  };
  QCOMPARE(EventsFrom(lines, QStringLiteral("Zone start requested")), expected);
  QCOMPARE(lines.front().event, QStringLiteral("Program started"));
  // Times are the clock's, to the second, never going back.
  QCOMPARE(lines.front().when, QDateTime(QDate(2005, 3, 4), QTime(14, 7)));
  for (std::size_t i = 1; i < lines.size(); ++i) QVERIFY(lines[i - 1].when <= lines[i].when);
  QVERIFY(lines.back().when >= QDateTime(QDate(2026, 3, 1), QTime(3, 12, 5)));
  QVERIFY(AllLinesWhole(FileBytes(f.h.workDir().filePath(kJournalFile))));
  QVERIFY(!QFile::exists(f.h.workDir().filePath(kAliveMarkerFile)));
}

void JournalTest::lineFormRoundTrips_data() {
  QTest::addColumn<QString>("details");
  QTest::addColumn<QByteArray>("written");
  QTest::newRow("plain") << "PS 7 read 11.21 V" << QByteArray("2026-03-01,03:12:07,2,7,Zone tripped,PS 7 read 11.21 V\r\n");
  QTest::newRow("comma") << "a, b" << QByteArray("2026-03-01,03:12:07,2,7,Zone tripped,\"a, b\"\r\n");
  QTest::newRow("quote") << "say \"hi\"" << QByteArray("2026-03-01,03:12:07,2,7,Zone tripped,\"say \"\"hi\"\"\"\r\n");
  QTest::newRow("line break") << "one\r\ntwo" << QByteArray("2026-03-01,03:12:07,2,7,Zone tripped,one  two\r\n");
  QTest::newRow("utf-8") << "60 °C" << QByteArray("2026-03-01,03:12:07,2,7,Zone tripped,60 \xc2\xb0" "C\r\n");
}

void JournalTest::lineFormRoundTrips() {
  QFETCH(QString, details);
  QFETCH(QByteArray, written);
  const JournalLine line{QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)), 2, 7, QStringLiteral("Zone tripped"), details};
  QCOMPARE(FormatJournalLine(line), written);
  const std::optional<JournalLine> back = ParseJournalLine(QString::fromUtf8(written.chopped(2)));
  QVERIFY(back);
  QCOMPARE(back->details, QString(details).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  QCOMPARE(back->zone, 2);
  QCOMPARE(back->supply, 7);
}

void JournalTest::fullDiskNeverTearsALine_data() {
  QTest::addColumn<int>("room");  // bytes the file may grow by after the first event
  QTest::newRow("none") << 0;
  QTest::newRow("part of a line") << 30;
  QTest::newRow("one line and a part") << 100;
  QTest::newRow("several lines") << 400;
}

void JournalTest::fullDiskNeverTearsALine() {
  QFETCH(int, room);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.csv"));
  const QString marker = dir.filePath(QStringLiteral("events.alive"));
  VirtualClock clock;
  SetClock(&clock);
  OpenJournal(path, marker);
  const qint64 size = QFileInfo(path).size();
  {
    const FileSizeLimit limit(static_cast<rlim_t>(size + room));
    for (int i = 0; i < 20; ++i) RecordEvent(EventKind::ZoneTripped, 1, 2, QStringLiteral("PS 2 read %1 V").arg(i));
    QVERIFY(WaitForJournalWrites());
  }
  const QByteArray bytes = FileBytes(path);
  QVERIFY(AllLinesWhole(bytes));
  QVERIFY(bytes.size() <= size + room);
  QVERIFY(!JournalProblem().isEmpty());
  // Reported once, however many events were lost; all of them are still in memory.
  int reports = 0, trips = 0;
  for (const JournalLine& l : RecentEvents()) {
    reports += l.event == EventName(EventKind::JournalNotWritten);
    trips += l.event == EventName(EventKind::ZoneTripped);
  }
  QCOMPARE(reports, 1);
  QCOMPARE(trips, 20);
  // Room again: the next event is written and the problem is over.
  RecordEvent(EventKind::ZoneReset, 1, 0);
  QVERIFY(WaitForJournalWrites());
  QVERIFY(JournalProblem().isEmpty());
  QCOMPARE(ReadJournal(path, 1).at(0).event, EventName(EventKind::ZoneReset));
  ReleaseJournal();
  SetClock(nullptr);
}

void JournalTest::unfinishedLineOfAnEarlierRunIsCutOff() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.csv"));
  const JournalLine first{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), 1, 2, QStringLiteral("Zone tripped"), QStringLiteral("x")};
  QVERIFY(AppendJournalLine(path, first));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("2026-01-02,03:04:06,1,2,Zone trip");  // a power cut in the middle of a write
  }
  const JournalLine second{first.when.addSecs(60), 0, 0, QStringLiteral("Program started"), QString()};
  QVERIFY(AppendJournalLine(path, second));
  QVERIFY(AllLinesWhole(FileBytes(path)));
  QCOMPARE(ReadJournal(path, 10), (std::vector<JournalLine>{first, second}));
}

void JournalTest::unwritableJournalDoesNotStopTheCycle() {
  ZoneFixture f([](TSetupRecord&) { QDir().mkpath(kJournalFile); });  // a folder where the file should be
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  f.h.sim().plant().setSupplyDrift(4, -0.5);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  QVERIFY(Sv().Timers.Timer1->isActive());
  QVERIFY(f.h.boxes().empty());
  QVERIFY(!JournalProblem().isEmpty());
  const auto& recent = RecentEvents();
  const auto trip = std::find_if(recent.begin(), recent.end(), [](const JournalLine& l) { return l.event == QStringLiteral("Zone tripped"); });
  QVERIFY(trip != recent.end());
  QCOMPARE(trip->supply, 4);
  QCOMPARE(LatestConsequentialEvent()->event, QStringLiteral("Zone tripped"));
}

void JournalTest::uncleanPreviousRunDetected_data() {
  QTest::addColumn<QByteArray>("marker");     // empty: none left behind
  QTest::addColumn<QByteArray>("journal");    // lines of the earlier run, after the header
  QTest::addColumn<QByteArray>("guardLog");   // data/guard.log, empty: none
  QTest::addColumn<QString>("expected");      // details of the event, empty: no event
  QTest::addColumn<QString>("guardRecord");   // the guard's record the message names, empty: none found
  const QByteArray earlierTrip = "2026-02-27,23:50:00,1,3,Zone tripped,PS 3 read 3.50 V\r\n";
  const QByteArray safeState =
      "2026-02-27,23:59:03,0,0,Guard set the safe state,every supply set to 0 V\r\n";
  const QByteArray oldSafeState =
      "2026-02-20,10:00:00,0,0,Guard set the safe state,every supply set to 0 V\r\n";
  QTest::newRow("orderly close, stale trip not shown as current")
      << QByteArray() << earlierTrip << QByteArray() << QString() << QString();
  QTest::newRow("killed, guard recorded in the journal")
      << QByteArray("2026-02-27 23:59:01\n") << earlierTrip + safeState << QByteArray() << "last seen alive 2026-02-27 23:59:01"
      << "Guard set the safe state: every supply set to 0 V (data/events.csv 2026-02-27 23:59:03)";
  QTest::newRow("killed, guard recorded in its own file")
      << QByteArray("2026-02-27 23:59:01\n") << oldSafeState
      << QByteArray("2026-02-27 23:59:02 Guard's safe state incomplete: first failed write: V++\n")
      << "last seen alive 2026-02-27 23:59:01"
      << "Guard's safe state incomplete: first failed write: V++ (data/guard.log)";
  QTest::newRow("killed, no guard record of this end")
      << QByteArray("2026-02-27 23:59:01\n") << oldSafeState << QByteArray() << "last seen alive 2026-02-27 23:59:01"
      << QString();
  QTest::newRow("marker cut short") << QByteArray("2026-02-2") << QByteArray() << QByteArray()
                                    << "last seen alive an unknown time" << QString();
}

void JournalTest::uncleanPreviousRunDetected() {
  QFETCH(QByteArray, marker);
  QFETCH(QByteArray, journal);
  QFETCH(QByteArray, guardLog);
  QFETCH(QString, expected);
  QFETCH(QString, guardRecord);
  OvenHarness h;
  h.writeSetup();
  if (!marker.isEmpty()) h.writeDataFile(QStringLiteral("events.alive"), {marker.begin(), marker.end()});
  if (!guardLog.isEmpty()) h.writeDataFile(QStringLiteral("guard.log"), {guardLog.begin(), guardLog.end()});
  if (!journal.isEmpty()) {
    const QByteArray file = kJournalHeader.toUtf8() + "\r\n" + journal;
    h.writeDataFile(QStringLiteral("events.csv"), {file.begin(), file.end()});
  }
  QVERIFY(h.start());
  QVERIFY(WaitForJournalWrites());
  const std::vector<JournalLine> all = FileLines(h);
  std::vector<JournalLine> lines;  // this run's
  for (const JournalLine& line : all)
    if (line.when.date().year() == 2005) lines.push_back(line);
  QVERIFY(!lines.empty());
  QCOMPARE(lines[expected.isEmpty() ? 0 : 1].event, QStringLiteral("Program started"));
  if (expected.isEmpty()) {
    QCOMPARE(lines.size(), std::size_t(1));
    QVERIFY(h.boxes().empty());
    QVERIFY(!LatestConsequentialEvent());  // an earlier run's trip is no current news
  } else {
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].event, QStringLiteral("Previous run ended unexpectedly"));
    QCOMPARE(lines[0].details, expected);
    QCOMPARE(lines[2].event, QStringLiteral("Message shown"));
    // One message: when it was last seen, and what the guard recorded or that the oven must
    // be checked.
    QCOMPARE(h.boxes().size(), std::size_t(1));
    const QString text = h.boxes()[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("The previous run ended without an orderly close; it was ") + expected + "."),
             qPrintable(text));
    if (guardRecord.isEmpty())
      QVERIFY2(text.contains(QStringLiteral("No guard record of that end was found")) &&
                   text.contains(QStringLiteral("Check the oven")),
               qPrintable(text));
    else
      QVERIFY2(text.endsWith(QStringLiteral(" The guard recorded: ") + guardRecord), qPrintable(text));
  }
  // The new run keeps its own marker fresh: a minute later it holds the clock's time.
  h.clock().Advance(61000);
  h.runCycle();
  QVERIFY(WaitForJournalWrites());  // the writer thread renews it
  QCOMPARE(h.readDataFile(QStringLiteral("events.alive")), (std::vector<uint8_t>{
      '2', '0', '0', '5', '-', '0', '3', '-', '0', '4', ' ', '1', '4', ':', '0', '8', ':', '0', '1', '\n'}));
}

// A disk that stops answering: once it hangs, the writer thread waits in its write. Handing
// lines over must still return at once, up to the queue's limit; when the disk answers again
// every line arrives, whole and in order.
void JournalTest::hungDiskDoesNotHoldUpRecording() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.csv"));
  FaultyDisk disk;
  JournalWriter writer;
  QVERIFY(writer.Open(path, dir.filePath(QStringLiteral("events.alive")), 10, 5000).result.written);
  disk.hang();
  const auto line = [](int i) {
    return JournalLine{QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)), 1, 2, QStringLiteral("Zone tripped"),
                       QStringLiteral("%1").arg(i, 200, 10, QLatin1Char('0'))};
  };
  int handedOver = 0;
  while (handedOver < 100000 && writer.Append(line(handedOver))) ++handedOver;
  QVERIFY(handedOver >= int(JournalWriter::kQueueLimit));
  QVERIFY(handedOver < 100000);
  QVERIFY(!writer.WriteMarker(QDateTime::currentDateTime()));  // the marker waits its turn too
  QVERIFY(!writer.WaitUntilWritten(100));

  disk.letGo();
  QVERIFY(writer.WaitUntilWritten(60000));
  QList<QByteArray> lines = FileBytes(path).split('\n');
  QCOMPARE(lines.takeLast(), QByteArray());
  QCOMPARE(lines.size(), 1 + handedOver);
  QCOMPARE(lines.takeFirst(), kJournalHeader.toUtf8() + '\r');
  for (int i = 0; i < handedOver; ++i) QCOMPARE(lines[i], FormatJournalLine(line(i)).chopped(1));
}

// A read that fails while the journal is opened (a failing disk at the file's end) says
// nothing about where the last whole line ends: the file stays as it is, byte for byte, and
// the failure is reported once, as a write that fails is. The guard's way in is the same.
void JournalTest::readFailureAtOpenLeavesTheJournalWhole_data() {
  QTest::addColumn<QByteArray>("unfinished");  // bytes after the last whole line
  QTest::addColumn<int>("failFromEnd");        // reads reaching this far before the end fail
  QTest::addColumn<int>("error");              // 0: the file reads shorter than its size
  QTest::newRow("EIO at the tail") << QByteArray() << 1 << EIO;
  QTest::newRow("EIO in an unfinished last line") << QByteArray("2026-01-02,03:04:06,1,2,Zone trip") << 1 << EIO;
  QTest::newRow("EIO before a long unfinished line") << QByteArray(5000, 'x') << 4097 << EIO;
  QTest::newRow("file shorter than it was") << QByteArray("2026-01-02,03:04:06") << 1 << 0;
}

void JournalTest::readFailureAtOpenLeavesTheJournalWhole() {
  QFETCH(QByteArray, unfinished);
  QFETCH(int, failFromEnd);
  QFETCH(int, error);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.csv"));
  const JournalLine earlier{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), 1, 2, QStringLiteral("Zone tripped"), QStringLiteral("x")};
  for (int i = 0; i < 3; ++i) QVERIFY(AppendJournalLine(path, earlier));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(unfinished);
  }
  const QByteArray before = FileBytes(path);
  VirtualClock clock;
  SetClock(&clock);
  FaultyDisk disk;
  disk.failReadsFrom(before.size() - failFromEnd, error);
  BeginJournalRun();
  OpenJournal(path, dir.filePath(QStringLiteral("events.alive")));
  for (int i = 0; i < 3; ++i) RecordEvent(EventKind::ZoneTripped, 1, 2, QStringLiteral("later"));
  WaitForJournalWrites();
  QVERIFY(disk.readsFailed() > 0);
  QVERIFY2(JournalProblem().startsWith(QStringLiteral("cannot read ") + path), qPrintable(JournalProblem()));
  const auto reports = std::ranges::count_if(RecentEvents(), [](const JournalLine& l) {
    return l.event == EventName(EventKind::JournalNotWritten);
  });
  QCOMPARE(reports, 1);
  QCOMPARE(FileBytes(path), before);
  QVERIFY(!AppendJournalLine(path, earlier));
  QCOMPARE(FileBytes(path), before);
  ReleaseJournal();
  SetClock(nullptr);
}

// The journal and its marker are ordinary files of the data folder or nothing: a named pipe
// (with or without someone at its other end) or a symbolic link in their place is refused and
// reported once, without a wait, and the program starts and runs its cycles all the same.
void JournalTest::noOrdinaryFileInPlaceStopsNothing_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reported");
  for (const char* name : {"events.csv", "events.alive"}) {
    const QString file = QLatin1String(name);
    const QString notOrdinary = QStringLiteral("data/%1 is not an ordinary file").arg(file);
    QTest::addRow("%s: a named pipe", name) << file << "fifo" << notOrdinary;
    QTest::addRow("%s: a named pipe held open", name) << file << "fifo held open" << notOrdinary;
    QTest::addRow("%s: a link to another file", name) << file << "link" << QStringLiteral("data/%1 is a symbolic link").arg(file);
  }
}

void JournalTest::noOrdinaryFileInPlaceStopsNothing() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, reported);
  OvenHarness h;
  h.writeSetup();
  const QByteArray native = QFile::encodeName(h.workDir().filePath(QStringLiteral("data/") + name));
  const QString elsewhere = h.workDir().filePath(QStringLiteral("elsewhere.txt"));
  const QByteArray elsewhereText = "someone else's file\n";
  int heldOpen = -1;
  if (kind.startsWith(QStringLiteral("fifo"))) QCOMPARE(::mkfifo(native.constData(), 0600), 0);
  if (kind == QStringLiteral("fifo held open")) QVERIFY((heldOpen = ::open(native.constData(), O_RDWR | O_NONBLOCK)) >= 0);
  if (kind == QStringLiteral("link")) {
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(elsewhereText);
    target.close();
    QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
  }
  QVERIFY(h.start());
  h.clock().Advance(61000);
  h.runCycle();
  h.clock().Advance(61000);
  h.runCycle();
  QVERIFY(WaitForJournalWrites());
  QVERIFY(Sv().Timers.Timer1->isActive());
  QStringList reports;
  for (const JournalLine& l : RecentEvents())
    if (l.event == EventName(EventKind::JournalNotWritten)) reports << l.details;
  QCOMPARE(reports.size(), 1);
  QVERIFY2(reports[0].startsWith(reported), qPrintable(reports[0]));
  // The other file of the two is written as ever.
  if (name == QStringLiteral("events.csv")) QVERIFY(!h.readDataFile(QStringLiteral("events.alive")).empty());
  else QVERIFY(!FileLines(h).empty());
  if (kind == QStringLiteral("link")) QCOMPARE(FileBytes(elsewhere), elsewhereText);
  if (heldOpen >= 0) ::close(heldOpen);
}

// The marker goes only when the close's "Program closed" is on the disk; otherwise the next
// start records that this run ended without an orderly close.
void JournalTest::markerGoesOnlyWithProgramClosedOnTheDisk_data() {
  QTest::addColumn<int>("writeError");
  QTest::addColumn<bool>("markerStays");
  QTest::newRow("written") << 0 << false;
  QTest::newRow("not written") << EIO << true;
}

void JournalTest::markerGoesOnlyWithProgramClosedOnTheDisk() {
  QFETCH(int, writeError);
  QFETCH(bool, markerStays);
  OvenHarness h;
  h.writeSetup();
  QVERIFY(h.start());
  QVERIFY(WaitForJournalWrites());
  QVERIFY(!h.readDataFile(QStringLiteral("events.alive")).empty());
  FaultyDisk disk;
  disk.failWrites(writeError);
  QVERIFY(h.close());
  QCOMPARE(QFile::exists(h.workDir().filePath(kAliveMarkerFile)), markerStays);
  QCOMPARE(FileLines(h).back().event == EventName(EventKind::ProgramClosed), !markerStays);
}

// A disk that hangs at the close: the program waits for it once, for a bounded time, and not
// again when the writer goes; the marker stays, and the thread, once the disk answers, calls
// back into nothing.
void JournalTest::closeOnAHungDiskWaitsOnceAndCallsNothingAfter() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.csv"));
  const QString marker = dir.filePath(QStringLiteral("events.alive"));
  static FaultyDisk disk;  // outlives the writer's thread, which is left to the end of the process
  std::atomic<int> notified{0};
  QElapsedTimer closing;
  {
    JournalWriter writer([&notified] { ++notified; });
    QVERIFY(writer.Open(path, marker, 10, 5000).result.written);
    QVERIFY(writer.WriteMarker(QDateTime::currentDateTime()));
    QVERIFY(writer.WaitUntilWritten(5000));
    QCOMPARE(notified.load(), 1);
    disk.hang();
    QVERIFY(writer.Append({QDateTime::currentDateTime(), 0, 0, EventName(EventKind::ProgramClosed), {}}));
    writer.RemoveMarkerOnceWritten();
    closing.start();
    QVERIFY(!writer.Close(500));
  }
  QVERIFY(closing.elapsed() < 500 + JournalWriter::kFinishMs);  // the writer's end did not wait again
  QVERIFY(QFile::exists(marker));
  disk.letGo();
  QTRY_VERIFY(!QFile::exists(marker));  // "Program closed" went to the disk after all, then the marker
  QTest::qWait(100);
  QCOMPARE(notified.load(), 1);
  SetJournalFileCalls(nullptr);
}

// A disk that refuses the journal's lines (full, failing): they wait, in order, and are
// written once it takes them again, at the next event, at the retry 5 s after the last, or at
// the close, which then removes the marker.
void JournalTest::linesTheDiskRefusedAreWrittenOnceItTakesThem_data() {
  QTest::addColumn<QString>("by");
  QTest::newRow("the next event") << "event";
  QTest::newRow("the retry every 5 s") << "retry";
  QTest::newRow("the close") << "close";
}

void JournalTest::linesTheDiskRefusedAreWrittenOnceItTakesThem() {
  QFETCH(QString, by);
  FaultyDisk disk;
  JournalInFolder journal;
  disk.failWrites(ENOSPC);
  for (int i = 0; i < 20; ++i) journal.record(QStringLiteral("event %1").arg(i));
  JournalHeartbeat();  // a retry that the disk refuses too
  QVERIFY(WaitForJournalWrites());
  QCOMPARE(ReadJournal(journal.path, 100).size(), std::size_t(0));
  QCOMPARE(Reports(), 1);
  QVERIFY(JournalProblem().contains(QStringLiteral("No space left on device")));

  disk.failWrites(0);
  QStringList expected = Numbered(QStringLiteral("event %1"), 20);
  if (by == QStringLiteral("event")) {
    journal.record(QStringLiteral("after"));
    expected << QStringLiteral("after");
  } else if (by == QStringLiteral("retry")) {
    journal.clock.Advance(4000);
    JournalHeartbeat();
    QVERIFY(WaitForJournalWrites());
    QCOMPARE(ReadJournal(journal.path, 100).size(), std::size_t(0));  // not yet 5 s
    journal.clock.Advance(1000);
    JournalHeartbeat();
  } else {
    RecordProgramClosed();
    ReleaseJournal();
    expected << QString();
  }
  QVERIFY(WaitForJournalWrites());
  QCOMPARE(Details(ReadJournal(journal.path, 100)), expected);
  QVERIFY(AllLinesWhole(FileBytes(journal.path)));
  QCOMPARE(Reports(), 1);
  QVERIFY(JournalProblem().isEmpty());
  QCOMPARE(QFile::exists(journal.marker), by != QStringLiteral("close"));
}

// More events than are kept for a disk that refuses them, or than the queue takes while the
// disk hangs: the ones not kept are replaced by one line saying how many and when, in their
// place in the journal's order.
void JournalTest::pastTheBoundOneLineCountsTheEventsNotWritten_data() {
  QTest::addColumn<QString>("disk");
  QTest::addColumn<int>("events");
  QTest::addColumn<int>("kept");  // -1: as many as the queue took
  QTest::newRow("refusing") << "refusing" << int(JournalWriter::kBacklogLimit) + 7 << int(JournalWriter::kBacklogLimit);
  QTest::newRow("hung") << "hung" << int(JournalWriter::kQueueLimit) + 50 << -1;
}

void JournalTest::pastTheBoundOneLineCountsTheEventsNotWritten() {
  QFETCH(QString, disk);
  QFETCH(int, events);
  QFETCH(int, kept);
  FaultyDisk faulty;
  JournalInFolder journal;
  if (disk == QStringLiteral("refusing")) faulty.failWrites(EIO);
  else faulty.hang();
  std::vector<QDateTime> times;
  for (int i = 0; i < events; ++i) {
    journal.record(QStringLiteral("event %1").arg(i));
    times.push_back(journal.clock.Now());
  }
  if (disk == QStringLiteral("refusing")) QVERIFY(WaitForJournalWrites());  // all refused
  faulty.failWrites(0);
  faulty.letGo();
  QVERIFY(WaitForJournalWrites(60000));
  journal.record(QStringLiteral("after"));
  QVERIFY(WaitForJournalWrites(60000));

  const std::vector<JournalLine> lines = ReadJournal(journal.path, 100000);
  const auto told = std::ranges::find(lines, EventName(EventKind::JournalNotWritten), &JournalLine::event);
  QVERIFY(told != lines.end());
  const int written = int(told - lines.begin());
  if (kept >= 0) QCOMPARE(written, kept);
  QVERIFY(written >= int(JournalWriter::kQueueLimit) || disk == QStringLiteral("refusing"));
  QCOMPARE(Details({lines.begin(), told}), Numbered(QStringLiteral("event %1"), written));
  const auto at = [&](int i) { return times[std::size_t(i)].toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
  QCOMPARE(told->details, QStringLiteral("%1 events were not written between %2 and %3").arg(events - written).arg(at(written), at(events - 1)));
  QCOMPARE(told->when, times.back());
  QCOMPARE(Details({told + 1, lines.end()}), QStringList{QStringLiteral("after")});
  QVERIFY(AllLinesWhole(FileBytes(journal.path)));
  QCOMPARE(Reports(), 1);
  QVERIFY(JournalProblem().isEmpty());
}

// A tmpfs full to its last page still takes a short line into the journal's last page while
// a long one fails: the outage is told once however its lines alternate, they wait in order,
// and once there is room they are all written; the next outage is told again.
void JournalTest::aFullDiskIsToldOncePerOutage() {
  TinyTmpfs disk(64);
  if (!disk.mounted()) QSKIP("mounting a tmpfs needs root");
  JournalInFolder journal(disk.path());
  journal.record(QStringLiteral("first"));
  QVERIFY(WaitForJournalWrites());
  disk.fill();
  QStringList expected{QStringLiteral("first")};
  for (int i = 0; i < 60; ++i) {
    expected << (i % 2 ? QStringLiteral("%1").arg(i, 400, 10, QLatin1Char('0')) : QString::number(i));
    journal.record(expected.back());
  }
  QVERIFY(WaitForJournalWrites());
  QCOMPARE(Reports(), 1);
  QVERIFY(ReadJournal(journal.path, 100).size() < std::size_t(expected.size()));

  disk.empty();
  journal.record(QStringLiteral("room again"));
  expected << QStringLiteral("room again");
  QVERIFY(WaitForJournalWrites());
  QCOMPARE(Details(ReadJournal(journal.path, 100)), expected);
  QVERIFY(AllLinesWhole(FileBytes(journal.path)));
  QVERIFY(JournalProblem().isEmpty());

  disk.fill();
  for (int i = 0; i < 20; ++i) journal.record(QStringLiteral("%1").arg(i, 400, 10, QLatin1Char('0')));
  QVERIFY(WaitForJournalWrites());
  QCOMPARE(Reports(), 2);
}

// A journal that could not be opened at start (a folder in its place, a disk that failed to
// read its end) is opened once it can be, with the run's lines so far; the orderly close then
// removes the marker, and the next start finds no unexpected end.
void JournalTest::aJournalThatDidNotOpenIsOpenedOnceItCan_data() {
  QTest::addColumn<QString>("fault");
  QTest::newRow("a folder in its place") << "folder";
  QTest::newRow("its end unreadable") << "read";
}

void JournalTest::aJournalThatDidNotOpenIsOpenedOnceItCan() {
  QFETCH(QString, fault);
  QByteArray journalBytes;
  {
    OvenHarness h;
    h.writeSetup();
    const QString journal = h.workDir().filePath(kJournalFile);
    std::optional<FaultyDisk> disk;
    if (fault == QStringLiteral("folder")) {
      QVERIFY(QDir().mkpath(journal));
    } else {
      const QByteArray earlier = kJournalHeader.toUtf8() + "\r\n2026-01-02,03:04:05,1,2,Zone tripped,x\r\n";
      h.writeDataFile(QStringLiteral("events.csv"), {earlier.begin(), earlier.end()});
      disk.emplace();
      disk->failReadsFrom(0, EIO);
    }
    QVERIFY(h.start());
    h.runCycle();
    QVERIFY(WaitForJournalWrites());
    QCOMPARE(Reports(), 1);
    if (fault == QStringLiteral("folder")) QVERIFY(QDir().rmdir(journal));
    else disk->failReadsFrom(-1, EIO);

    h.clock().Advance(5000);
    h.runCycle();
    QVERIFY(WaitForJournalWrites());
    QVERIFY2(JournalProblem().isEmpty(), qPrintable(JournalProblem()));
    const std::vector<JournalLine> lines = FileLines(h);
    const auto started = std::ranges::find(lines, EventName(EventKind::ProgramStarted), &JournalLine::event);
    QVERIFY(started != lines.end());
    // This run's only events so far: its start, and the alarm raised for the journal not written,
    // written once the journal writes again.
    QStringList events;
    for (auto line = started; line != lines.end(); ++line) events << line->event + QLatin1Char(' ') + line->details;
    QVERIFY2(lines.size() - std::size_t(started - lines.begin()) == 2, qPrintable(events.join(QStringLiteral(" | "))));
    QCOMPARE(lines.back().event, EventName(EventKind::AlarmRaised));
    QVERIFY2(lines.back().details.contains(QStringLiteral("Journal not written")), qPrintable(lines.back().details));
    if (fault == QStringLiteral("read")) QCOMPARE(lines.front().details, QStringLiteral("x"));
    QVERIFY(h.close());
    QCOMPARE(FileLines(h).back().event, EventName(EventKind::ProgramClosed));
    QVERIFY(!QFile::exists(h.workDir().filePath(kAliveMarkerFile)));
    journalBytes = FileBytes(journal);
  }
  OvenHarness next;
  next.writeSetup();
  next.writeDataFile(QStringLiteral("events.csv"), {journalBytes.begin(), journalBytes.end()});
  QVERIFY(next.start());
  QVERIFY(next.boxes().empty());
  QCOMPARE(CountEvents(EventKind::UncleanEnd, 0), 0);
}

// The journal renamed away (rotated), removed, replaced by another file or cut short in place
// while the program runs: the next line goes to the file at the journal's path, begun with
// the header when new, never into the file that was moved away.
void JournalTest::aRotatedOrReplacedJournalIsOpenedAnew_data() {
  QTest::addColumn<QString>("change");
  QTest::newRow("renamed away") << "rename";
  QTest::newRow("removed") << "remove";
  QTest::newRow("replaced") << "replace";
  QTest::newRow("cut to nothing in place") << "empty";
  QTest::newRow("cut inside its last line") << "cut";
}

void JournalTest::aRotatedOrReplacedJournalIsOpenedAnew() {
  QFETCH(QString, change);
  JournalInFolder journal;
  journal.record(QStringLiteral("before"));
  QVERIFY(WaitForJournalWrites());
  const QByteArray header = kJournalHeader.toUtf8() + "\r\n";
  const QByteArray before = FileBytes(journal.path);
  QByteArray kept = header;  // what the file at the path starts with afterwards
  QFile file(journal.path);
  if (change == QStringLiteral("rename")) {
    QVERIFY(file.rename(journal.path + QStringLiteral(".1")));
  } else if (change == QStringLiteral("remove")) {
    QVERIFY(file.remove());
  } else if (change == QStringLiteral("replace")) {
    kept = header + "2026-01-02,03:04:05,0,0,Program started,another program's\r\n";
    QFile other(journal.path + QStringLiteral(".new"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(kept);
    other.close();
    QVERIFY(QFile::remove(journal.path));
    QVERIFY(other.rename(journal.path));
  } else {
    QVERIFY(file.resize(change == QStringLiteral("empty") ? 0 : before.size() - 5));
  }
  journal.record(QStringLiteral("after"));
  QVERIFY(WaitForJournalWrites());
  const QByteArray bytes = FileBytes(journal.path);
  QVERIFY2(bytes.startsWith(kept), bytes.constData());
  QCOMPARE(Details(ParseJournalTail(bytes.mid(kept.size()), 10, false)), QStringList{QStringLiteral("after")});
  QVERIFY(AllLinesWhole(bytes));
  if (change == QStringLiteral("rename")) QCOMPARE(FileBytes(journal.path + QStringLiteral(".1")), before);
  QVERIFY(JournalProblem().isEmpty());
}

// A journal whose lines end in CR alone or LF alone (edited elsewhere) keeps every line when
// it is opened, only an unfinished last line is cut, and its lines and the new ones read back.
void JournalTest::otherLineEndsKeepTheirLines_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("kept");
  QTest::addColumn<QStringList>("earlier");
  const QByteArray header = kJournalHeader.toUtf8();
  const QByteArray one = "2026-01-02,03:04:05,1,2,Zone tripped,one";
  const QByteArray two = "2026-01-02,03:04:06,1,2,Zone tripped,two";
  const QStringList both{QStringLiteral("one"), QStringLiteral("two")};
  QTest::newRow("CR") << header + '\r' + one + '\r' + two + '\r' << header + '\r' + one + '\r' + two + '\r' << both;
  QTest::newRow("CR, the last line unfinished") << header + '\r' + one + '\r' + two.left(20) << header + '\r' + one + '\r'
                                                << QStringList{QStringLiteral("one")};
  QTest::newRow("LF") << header + '\n' + one + '\n' + two + '\n' << header + '\n' + one + '\n' + two + '\n' << both;
  QTest::newRow("CR after CRLF") << header + "\r\n" + one + "\r\n" + two + '\r' << header + "\r\n" + one + "\r\n" + two + '\r' << both;
}

void JournalTest::otherLineEndsKeepTheirLines() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, kept);
  QFETCH(QStringList, earlier);
  QTemporaryDir dir;
  {
    QFile out(dir.filePath(QStringLiteral("events.csv")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
  }
  JournalInFolder journal(dir.path());
  const std::deque<JournalLine> recent = RecentEvents();
  QCOMPARE(Details({recent.begin(), recent.end()}), earlier);
  journal.record(QStringLiteral("new"));
  QVERIFY(WaitForJournalWrites());
  const QByteArray bytes = FileBytes(journal.path);
  QVERIFY2(bytes.startsWith(kept), bytes.constData());
  QCOMPARE(bytes.size(), kept.size() + FormatJournalLine(ReadJournal(journal.path, 1).at(0)).size());
  QCOMPARE(Details(ReadJournal(journal.path, 10)), earlier << QStringLiteral("new"));
}

QTEST_MAIN(JournalTest)
#include "test_journal.moc"
#include "state/SupervisionState.h"
