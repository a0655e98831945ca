// The alarm list: what raises an alarm, when it leaves the list, which alarms drive the oven's
// alarm line (the operator's choice for zone trips and the oven fault, always for an
// over-temperature), the acknowledge in the journal with its user, the choice's file
// data/alarms.ini, the Alarms window and the status line's count, and the alarms in the
// published state.
#include "app/AlarmsWindow.h"
#include "app/OvenPublishing.h"
#include "app/StatusView.h"
#include "harness/Harness.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "mqtt/OvenSnapshot.h"
#include "setup/SetupRecord.h"
#include "supervision/Alarms.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace {
enum class Trigger { ZoneTrip, OvenFault };
}  // namespace
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(AlarmKind)

namespace {

struct AlarmFixture {
  OvenHarness h;
  bool started = false;
  int temperature = 20;
  ConversionSource plantSource;

  explicit AlarmFixture(const QByteArray& alarmsIni = {}) {
    // Only PS1 enabled, set to 3 V: a running zone 1 whose output stays at 0 V trips.
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) r.PsEnabled[n] = 0;
      r.PsEnabled[1] = 1;
      r.MaxVoltsTenths[1] = 100;
      r.SetVolts[1] = 3.0;
      r.Tolerance[1] = 0.1;
    });
    if (!alarmsIni.isNull()) h.writeDataFile(QStringLiteral("alarms.ini"), {alarmsIni.begin(), alarmsIni.end()});
    started = h.start();
    plantSource = h.sim().adc().source;
    h.sim().adc().source = [this](uint16_t select) -> uint16_t {
      if (select == adc::kTemperatureCode) return static_cast<uint16_t>(std::min(4095L, std::lround(temperature * 20.48)));
      return plantSource ? plantSource(select) : 0;
    };
  }
  ~AlarmFixture() { h.sim().adc().source = plantSource; }

  bool lineDriven() { return (h.sim().adc().portA & AlarmLine) == 0; }
  void choose(bool zoneTrips, bool ovenFault) { SendCommand(command::ApplyAlarmLine{{zoneTrips, ovenFault}}); }
  // The alarm timer's next tick, where the line is released once nothing holds it.
  void tick() { h.fireTimer(Sv().Timers.AlarmTimer); }
  void cause(Trigger trigger) {
    if (trigger == Trigger::ZoneTrip) {
      Sv().ZoneRunning[1] = true;
      Sv().ZoneStarted[1] = true;
    } else {
      h.sim().plant().setOvenFaultLine(true);
    }
    h.runCycle();
  }
  void clear(Trigger trigger) {
    if (trigger == Trigger::ZoneTrip) SendCommand(command::ZoneReset{1});
    else h.sim().plant().setOvenFaultLine(false);
    h.runCycle();
  }
  // The status the window was handed last, once it has taken the newest.
  const OvenStatus& shown() {
    if (!QTest::qWaitFor([] { return ShownStatus().number == LastPublishedStatus().number; }, 5000))
      qWarning("the window has not taken the newest status");
    return ShownStatus();
  }
  static std::vector<Alarm> alarms() { return CurrentAlarms().alarms; }
};

std::vector<JournalLine> EventsOf(EventKind kind) {
  std::vector<JournalLine> lines;
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(kind)) lines.push_back(line);
  return lines;
}

QString PasswdUserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
}  // namespace

class AlarmsTest : public QObject {
  Q_OBJECT
 private slots:
  // What the program's other parts tell: a trend history not written raises an alarm that stays
  // active for the run (the readings are kept in memory only); publishing that has lost its
  // broker raises one that clears when publishing says it reaches the broker again. Neither
  // drives the line.
  void historyAndPublishingAlarms() {
    AlarmFixture f;
    QVERIFY(f.started);
    RecordEvent(EventKind::TrendHistoryNotWritten, 0, 0, QStringLiteral("data/history.sqlite: disk full"));
    SendCommand(command::NotePublishing{QStringLiteral("the broker 127.0.0.1:1883 has not been reached since 03:12:07")});
    QCOMPARE(f.alarms().size(), std::size_t(2));
    QCOMPARE(f.alarms()[0].kind, AlarmKind::HistoryNotWritten);
    QCOMPARE(f.alarms()[0].text, QStringLiteral("Trend history not written: kept in memory only: data/history.sqlite: disk full"));
    QCOMPARE(f.alarms()[1].kind, AlarmKind::PublishingLost);
    QCOMPARE(f.alarms()[1].text, QStringLiteral("Publishing lost: the broker 127.0.0.1:1883 has not been reached since 03:12:07"));
    QVERIFY(!f.lineDriven());
    SendCommand(command::NotePublishing{});
    SendCommand(command::AcknowledgeAlarm{0});
    QCOMPARE(f.alarms().size(), std::size_t(1));  // the publishing alarm has cleared and left
    QCOMPARE(f.alarms()[0].kind, AlarmKind::HistoryNotWritten);
    QVERIFY(f.alarms()[0].active && f.alarms()[0].acknowledged);
  }

  // A trip raises an active, unacknowledged alarm that drives the line when chosen; the
  // acknowledge lets the line go (at the alarm timer's next tick) and the alarm stays listed
  // until it has cleared too.
  void tripRaisesAlarmThatLeavesWhenAcknowledgedAndCleared_data() {
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<AlarmKind>("kind");
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("text");
    QTest::newRow("zone trip, chosen") << Trigger::ZoneTrip << true << AlarmKind::ZoneTripped << 1
                                       << "Zone 1 tripped: Zone 1 PS1 read 0.00 V, set 3.00 +/- 0.10";
    QTest::newRow("zone trip, not chosen") << Trigger::ZoneTrip << false << AlarmKind::ZoneTripped << 1
                                           << "Zone 1 tripped: Zone 1 PS1 read 0.00 V, set 3.00 +/- 0.10";
    QTest::newRow("oven fault, chosen") << Trigger::OvenFault << true << AlarmKind::OvenFault << 0
                                        << "Oven fault: oven fault input raised";
    QTest::newRow("oven fault, not chosen") << Trigger::OvenFault << false << AlarmKind::OvenFault << 0
                                            << "Oven fault: oven fault input raised";
  }
  void tripRaisesAlarmThatLeavesWhenAcknowledgedAndCleared() {
    QFETCH(Trigger, trigger);
    QFETCH(bool, chosen);
    QFETCH(AlarmKind, kind);
    QFETCH(int, zone);
    QFETCH(QString, text);
    AlarmFixture f;
    QVERIFY(f.started);
    f.choose(trigger == Trigger::ZoneTrip && chosen, trigger == Trigger::OvenFault && chosen);
    f.cause(trigger);
    QCOMPARE(f.alarms().size(), std::size_t(1));
    const Alarm alarm = f.alarms().front();
    QCOMPARE(alarm.kind, kind);
    QCOMPARE(alarm.zone, zone);
    QCOMPARE(alarm.text, text);
    QVERIFY(alarm.active);
    QVERIFY(!alarm.acknowledged);
    QCOMPARE(f.lineDriven(), chosen);
    f.tick();
    QCOMPARE(f.lineDriven(), chosen);  // a tick does not release what the list holds
    QCOMPARE(EventsOf(EventKind::AlarmRaised).size(), std::size_t(1));

    SendCommand(command::AcknowledgeAlarm{alarm.id});
    QCOMPARE(f.alarms().size(), std::size_t(1));
    QVERIFY(f.alarms().front().acknowledged);
    QVERIFY(f.alarms().front().active);
    f.tick();
    QVERIFY(!f.lineDriven());

    f.clear(trigger);
    QVERIFY(f.alarms().empty());
    QCOMPARE(EventsOf(EventKind::AlarmCleared).size(), std::size_t(1));
    QVERIFY(f.shown().alarms.alarms.empty());
  }

  // Cleared but not acknowledged: listed as cleared, and the line is let go all the same.
  void clearedAlarmStaysUntilAcknowledged() {
    AlarmFixture f;
    QVERIFY(f.started);
    f.choose(true, false);
    f.cause(Trigger::ZoneTrip);
    QVERIFY(f.lineDriven());
    f.clear(Trigger::ZoneTrip);
    QCOMPARE(f.alarms().size(), std::size_t(1));
    QVERIFY(!f.alarms().front().active);
    QCOMPARE(AlarmStateText(f.alarms().front()), QStringLiteral("cleared, not acknowledged"));
    f.tick();
    QVERIFY(!f.lineDriven());
    // A new trip of the same zone is a new alarm beside the cleared one.
    f.cause(Trigger::ZoneTrip);
    QCOMPARE(f.alarms().size(), std::size_t(2));
    QVERIFY(f.alarms()[1].id > f.alarms()[0].id);
    QVERIFY(f.lineDriven());
    SendCommand(command::AcknowledgeAlarm{0});
    QCOMPARE(f.alarms().size(), std::size_t(1));  // the cleared one has gone
    QVERIFY(f.alarms().front().active && f.alarms().front().acknowledged);
    f.tick();
    QVERIFY(!f.lineDriven());
  }

  // The over-temperature drives the line whatever the choice, acknowledged or not, until the
  // oven's Reset; the line is released at the tick after it.
  void overTemperatureDrivesLineWhateverTheChoice_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("nothing chosen") << false;
    QTest::newRow("everything chosen") << true;
  }
  void overTemperatureDrivesLineWhateverTheChoice() {
    QFETCH(bool, chosen);
    AlarmFixture f;
    QVERIFY(f.started);
    f.choose(chosen, chosen);
    Controls.SetTempEdit->setText(QStringLiteral("40"));
    Controls.TempOnOffBtn->click();
    QVERIFY(Sv().TempControlOn);
    f.temperature = 60;
    f.h.runCycle();
    QVERIFY(Sv().OverTempFault);
    QCOMPARE(f.alarms().size(), std::size_t(1));
    QCOMPARE(f.alarms().front().kind, AlarmKind::OverTemperature);
    QVERIFY(f.alarms().front().text.startsWith(QStringLiteral("Over-temperature: read 60 °C")));
    SendCommand(command::AcknowledgeAlarm{0});
    f.tick();
    QVERIFY(f.lineDriven());
    Controls.OvenResetBtn->click();
    f.h.runCycle();
    QVERIFY(f.alarms().empty());
    QVERIFY(f.lineDriven());  // released at the next tick, as before
    f.tick();
    QVERIFY(!f.lineDriven());
  }

  // Each acknowledge is journaled, one line per alarm, with the user the program runs as.
  void acknowledgeIsJournaledWithTheUser() {
    AlarmFixture f;
    QVERIFY(f.started);
    f.cause(Trigger::ZoneTrip);
    f.cause(Trigger::OvenFault);  // resets the zone: its alarm clears
    QCOMPARE(f.alarms().size(), std::size_t(2));
    const int zoneAlarm = f.alarms().front().id;
    SendCommand(command::AcknowledgeAlarm{0});
    const std::vector<JournalLine> acks = EventsOf(EventKind::AlarmAcknowledged);
    QCOMPARE(acks.size(), std::size_t(2));
    QVERIFY(!PasswdUserName().isEmpty());
    QCOMPARE(CurrentUserName(), PasswdUserName());
    for (const JournalLine& line : acks) QVERIFY2(line.details.contains(QStringLiteral(" by ") + PasswdUserName() + QStringLiteral(": ")), qPrintable(line.details));
    QCOMPARE(acks[0].zone, 1);
    // An alarm gone meanwhile (the other window's Acknowledge all): the operator is told.
    const std::size_t boxes = f.h.boxes().size();
    SendCommand(command::AcknowledgeAlarm{zoneAlarm});
    QTRY_COMPARE_WITH_TIMEOUT(f.h.boxes().size(), boxes + 1, 5000);
    QVERIFY(f.h.boxes().back().text.contains(QStringLiteral("no longer listed")));
  }

  // data/alarms.ini: what it holds is the choice; a missing file is the defaults silently,
  // a damaged one the defaults with one box at the start.
  void alarmLineFile_data() {
    QTest::addColumn<QByteArray>("contents");  // null: no file
    QTest::addColumn<bool>("zoneTrips");
    QTest::addColumn<bool>("ovenFault");
    QTest::addColumn<QString>("problem");  // part of the box's text; empty: none
    QTest::newRow("missing") << QByteArray() << false << false << QString();
    QTest::newRow("both on") << QByteArray("zone_trips_drive_line=on\noven_fault_drives_line=on\n") << true << true << QString();
    QTest::newRow("one on, comment") << QByteArray("# mine\n oven_fault_drives_line = on ; lab rule\n") << false << true << QString();
    QTest::newRow("empty") << QByteArray("") << false << false << QString();
    QTest::newRow("bad value") << QByteArray("zone_trips_drive_line=yes\noven_fault_drives_line=on\n") << false << false
                               << "line 1 is not understood: zone_trips_drive_line=yes";
    QTest::newRow("unknown key") << QByteArray("oven_fault_drives_line=on\nsiren=on\n") << false << false
                                 << "line 2 is not understood: siren=on";
    QTest::newRow("not a setting") << QByteArray("zone trips\n") << false << false << "line 1 is not understood";
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe=\x01", 5) << false << false << "not understood";
  }
  void alarmLineFile() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, zoneTrips);
    QFETCH(bool, ovenFault);
    QFETCH(QString, problem);
    AlarmFixture f(contents);
    QVERIFY(f.started);
    const AlarmLineChoice expected{zoneTrips, ovenFault};
    QCOMPARE(CurrentAlarms().line, expected);
    QCOMPARE(f.shown().alarms.line, expected);
    const auto told = std::count_if(f.h.boxes().begin(), f.h.boxes().end(),
                                    [](const MessageBoxRecord& b) { return b.text.contains(QStringLiteral("alarms.ini")); });
    QCOMPARE(told, problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty()) {
      const auto box = std::find_if(f.h.boxes().begin(), f.h.boxes().end(),
                                    [](const MessageBoxRecord& b) { return b.text.contains(QStringLiteral("alarms.ini")); });
      QVERIFY2(box->text.contains(problem), qPrintable(box->text));
    }
  }

  // The dialog's choice is kept in the file, in a form read back as the same choice.
  void alarmLineChoiceRoundTrip_data() {
    QTest::addColumn<bool>("zoneTrips");
    QTest::addColumn<bool>("ovenFault");
    QTest::newRow("off, off") << false << false;
    QTest::newRow("on, off") << true << false;
    QTest::newRow("off, on") << false << true;
    QTest::newRow("on, on") << true << true;
  }
  void alarmLineChoiceRoundTrip() {
    QFETCH(bool, zoneTrips);
    QFETCH(bool, ovenFault);
    AlarmFixture f(QByteArray("zone_trips_drive_line=on\noven_fault_drives_line=on\n"));
    QVERIFY(f.started);
    auto* window = ShowSingleWindowForTest(f);
    OvenHarness::whenModalShown([zoneTrips, ovenFault](QWidget* dialog) {
      dialog->findChild<QCheckBox*>(QStringLiteral("ZoneTripsDriveLine"))->setChecked(zoneTrips);
      dialog->findChild<QCheckBox*>(QStringLiteral("OvenFaultDrivesLine"))->setChecked(ovenFault);
      static_cast<QDialog*>(dialog)->accept();
    });
    window->findChild<QPushButton*>(QStringLiteral("AlarmLineButton"))->click();
    const AlarmLineChoice expected{zoneTrips, ovenFault};
    QCOMPARE(CurrentAlarms().line, expected);
    QVERIFY(FlushRecords(5000).empty());
    const AlarmLineLoad read = ReadAlarmLineChoice(f.h.workDir().filePath(kAlarmLineFile));
    QVERIFY(!read.problem);
    QCOMPARE(read.choice, expected);
  }

  // The window lists two alarms newest first with their states; Acknowledge all acknowledges
  // them; the status line counts them; Escape closes the window.
  void windowListsAndAcknowledges() {
    AlarmFixture f;
    QVERIFY(f.started);
    f.cause(Trigger::ZoneTrip);
    f.cause(Trigger::OvenFault);
    QCOMPARE(f.shown().alarms.alarms.size(), std::size_t(2));
    auto* window = ShowSingleWindowForTest(f);
    window->refresh();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("AlarmsTable"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Oven fault: oven fault input raised"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("active, not acknowledged"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("cleared, not acknowledged"));
    auto* status = f.h.control<QLabel>(QStringLiteral("StatusAlarms"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("2 alarms"), 5000);

    auto* acknowledge = window->findChild<QPushButton*>(QStringLiteral("AcknowledgeAlarmButton"));
    QVERIFY(!acknowledge->isEnabled());  // nothing selected
    table->selectRow(0);
    QVERIFY(acknowledge->isEnabled());
    acknowledge->click();
    f.shown();
    window->refresh();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("active, acknowledged"));
    window->findChild<QPushButton*>(QStringLiteral("AcknowledgeAllAlarmsButton"))->click();
    f.shown();
    window->refresh();
    QCOMPARE(table->rowCount(), 1);  // the cleared zone trip has gone
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("1 alarm"), 5000);
    QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("AcknowledgeAllAlarmsButton"))->isEnabled());

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
  }

  // The state JSON carries the list as the window shows it.
  void stateJsonCarriesTheAlarms() {
    AlarmFixture f;
    QVERIFY(f.started);
    f.cause(Trigger::ZoneTrip);
    const QDateTime updated = QDateTime::currentDateTimeUtc();
    const QJsonObject state = QJsonDocument::fromJson(StateJson(SnapshotOf(f.shown()), updated)).object();
    const QJsonArray alarms = state.value(QStringLiteral("alarms")).toArray();
    QCOMPARE(alarms.size(), 1);
    const QJsonObject alarm = alarms.at(0).toObject();
    QCOMPARE(alarm.value(QStringLiteral("kind")).toString(), QStringLiteral("zone tripped"));
    QCOMPARE(alarm.value(QStringLiteral("zone")).toInt(), 1);
    QVERIFY(alarm.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Zone 1 tripped: ")));
    QCOMPARE(alarm.value(QStringLiteral("active")).toBool(), true);
    QCOMPARE(alarm.value(QStringLiteral("acknowledged")).toBool(), false);
    QCOMPARE(alarm.value(QStringLiteral("id")).toInt(), f.alarms().front().id);
    const QDateTime raised = QDateTime::fromString(alarm.value(QStringLiteral("raised")).toString(), Qt::ISODate);
    QVERIFY(raised.isValid());
    QCOMPARE(raised.toSecsSinceEpoch(), f.alarms().front().raised.toSecsSinceEpoch());
    SendCommand(command::AcknowledgeAlarm{0});
    SendCommand(command::ZoneReset{1});
    const QJsonObject after = QJsonDocument::fromJson(StateJson(SnapshotOf(f.shown()), updated)).object();
    QVERIFY(after.value(QStringLiteral("alarms")).isArray());
    QVERIFY(after.value(QStringLiteral("alarms")).toArray().isEmpty());
  }

 private:
  static AlarmsWindow* ShowSingleWindowForTest(AlarmFixture& f) {
    f.h.mainWindow().menuBar()->findChild<QAction*>(QStringLiteral("AlarmsMenuItem"))->trigger();
    auto* window = f.h.mainWindow().findChild<AlarmsWindow*>();
    if (window) f.h.gateTimers(window);
    return window;
  }
};

QTEST_MAIN(AlarmsTest)
#include "test_alarms.moc"
