// What the operator sees beyond the panel: each zone's state, a sequence's progress and the
// latest event of consequence in the status line, the logging state, a set temperature not
// yet applied, and the Events and Trends windows.
#include "ZoneFixture.h"
#include "app/EventsWindow.h"
#include "app/OperatorViews.h"
#include "app/TrendsWindow.h"
#include "journal/Journal.h"
#include "trends/TrendHistory.h"
#include "dialogs/LogSettingsDialog.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextDocument>
#include <cstring>

#include <QAreaSeries>
#include <QChartView>
#include <QValueAxis>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace {
QString StatusText(const OvenHarness& h, const QString& name) { return h.control<QLabel>(name)->text(); }
QString ZoneStateLabel(const OvenHarness& h, int zone) { return StatusText(h, QStringLiteral("zone%1StateLabel").arg(zone)); }

// A tick of the status line's own timer.
void RefreshStatus(OvenHarness& h) { QVERIFY(h.fireTimer(h.control<QTimer>(QStringLiteral("StatusTimer")))); }

QAction* MenuItem(OvenHarness& h, const QString& name) { return h.mainWindow().findChild<QAction*>(name); }

// The texts of a table column, top row first.
QStringList Column(const QTableWidget* table, int col) {
  QStringList texts;
  for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, col)->text();
  return texts;
}

template <typename S = QLineSeries>
S* Line(const QChartView* chart, const QString& name) {
  for (QAbstractSeries* series : chart->chart()->series())
    if (series->name() == name) return qobject_cast<S*>(series);
  return nullptr;
}

// The plain text of the tool tip shown; empty for none.
QString ShownToolTip() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) {
      QTextDocument shown;
      shown.setHtml(static_cast<QLabel*>(top)->text());
      return shown.toPlainText();
    }
  return {};
}

// The tool tip that a pointer resting on widget at pos shows.
QString ToolTipAt(QWidget* widget, QPoint pos) {
  QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
  QApplication::sendEvent(widget, &help);
  return ShownToolTip();
}

// The zone tests' setup with each zone in two steps (supplies 1-2, then 3-5) and 2 s
// pauses, so that a power-up's steps and pauses can be watched from the monitoring cycle.
struct ViewsFixture : ZoneFixture {
  ViewsFixture()
      : ZoneFixture([](TSetupRecord& r) {
          for (int n = 1; n <= 5; ++n) r.UpOrder[n] = r.DownOrder[n] = static_cast<uint8_t>(n <= 2 ? 1 : 2);
          r.PowerDelayMs = 2000;
        }) {
    h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 12, 0)));
  }
};
}  // namespace

class OperatorViewsTest : public QObject {
  Q_OBJECT
  OwnedState state_;  // the state the tests without a program use

 private slots:
  void sequenceText_data();
  void sequenceText();
  void zoneStatesAndProgressThroughAPowerUpAndATrip();
  void statusLineMarksWhatHasClearedAndFallsBackToALatchedTrip();
  void eventsWindowNewestFirstFilteredAndLive();
  void loggingAndSetPointNotYetApplied();
  void trendsDrawOnTheirOwnTimer();
  void supplyNamesAsThePanelShowsThem_data();
  void supplyNamesAsThePanelShowsThem();
  void zoneStatesSayWhyTheyWereReset_data();
  void zoneStatesSayWhyTheyWereReset();
  void panelEntriesTypedWhileRunningMarkedNotApplied();
  void eventsWindowShowsARowWhole();
  void viewWindowsCloseOnEscape_data();
  void viewWindowsCloseOnEscape();
  void quitAsksAsTheCloseBoxDoes();
  void trendExportHasOneRowPerCycle();
  void trendChartsShareTheirTimeAxisAndMarkOvenTrips();
  void disabledSuppliesGreyedOnTheReadings();
  void logFormNamesTheZonesAndItsTicks();

 private:
  void checkTrendCharts(ViewsFixture& f, TrendsWindow* window);
};

void OperatorViewsTest::supplyNamesAsThePanelShowsThem_data() {
  QTest::addColumn<QByteArray>("zoneName");  // of zone 2
  QTest::addColumn<QByteArray>("psName");    // of PS 8
  QTest::addColumn<QString>("details");
  QTest::addColumn<QString>("told");
  const QString trip = QStringLiteral("PS 8 read 3.05 V, set 2.50 +/- 0.20");
  QTest::newRow("default names") << QByteArray("Zone 2") << QByteArray("PS 3") << trip
                                 << "Zone 2 PS3 read 3.05 V, set 2.50 +/- 0.20";
  QTest::newRow("named") << QByteArray("Lot B-03 Flash") << QByteArray("VPP") << trip
                         << "Lot B-03 Flash, VPP (Zone 2 PS3) read 3.05 V, set 2.50 +/- 0.20";
  QTest::newRow("zone named only") << QByteArray("Lot B-03 Flash") << QByteArray("PS 3") << trip
                                   << "Lot B-03 Flash, PS 3 (Zone 2 PS3) read 3.05 V, set 2.50 +/- 0.20";
  QTest::newRow("blank names") << QByteArray("") << QByteArray("") << trip << "Zone 2 PS3 read 3.05 V, set 2.50 +/- 0.20";
  QTest::newRow("every part") << QByteArray("Z") << QByteArray("VPP") << "PS 7 reads 3.00 V; PS 8 reads 2.00 V"
                              << "Z, PS 2 (Zone 2 PS2) reads 3.00 V; Z, VPP (Zone 2 PS3) reads 2.00 V";
  QTest::newRow("quoted name stays") << QByteArray("Z") << QByteArray("VPP") << "PS 8 name \"PS 8\" -> \"VPP\""
                                     << "Z, VPP (Zone 2 PS3) name \"PS 8\" -> \"VPP\"";
  QTest::newRow("no supply 16") << QByteArray("Z") << QByteArray("VPP") << "PS 16 read" << "PS 16 read";
}

// The operator sees a supply as the panel names it, with the settings dialog's number.
void OperatorViewsTest::supplyNamesAsThePanelShowsThem() {
  QFETCH(QByteArray, zoneName);
  QFETCH(QByteArray, psName);
  QFETCH(QString, details);
  QFETCH(QString, told);
  ViewsFixture f;
  QVERIFY(f.started);
  Sv().Setup.ZoneNames[2].fill(0);
  Sv().Setup.PsNames[8].fill(0);
  std::memcpy(Sv().Setup.ZoneNames[2].data(), zoneName.constData(), static_cast<std::size_t>(zoneName.size()));
  std::memcpy(Sv().Setup.PsNames[8].data(), psName.constData(), static_cast<std::size_t>(psName.size()));
  QCOMPARE(WithSupplyLabels(details), told);
}

void OperatorViewsTest::zoneStatesSayWhyTheyWereReset_data() {
  QTest::addColumn<bool>("overTemperature");
  QTest::newRow("over-temperature") << true;
  QTest::newRow("oven fault") << false;
}

// A zone reset by the oven's trip says so until it is started again; the journal records
// the reset only for the zone that was running.
void OperatorViewsTest::zoneStatesSayWhyTheyWereReset() {
  QFETCH(bool, overTemperature);
  ViewsFixture f;
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  if (overTemperature) {
    Controls.SetTempEdit->setText(QStringLiteral("50"));
    Controls.TempOnOffBtn->click();
    f.h.sim().plant().setChamberTemp(60);
  } else {
    f.h.sim().plant().setOvenFaultLine(true);
  }
  f.h.runCycle();
  QVERIFY(!Sv().ZoneRunning[1]);
  RefreshStatus(f.h);
  const QString cause = overTemperature ? QStringLiteral("over-temperature") : QStringLiteral("oven fault");
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("reset by ") + cause);
  for (int z : {2, 3}) QCOMPARE(ZoneStateLabel(f.h, z), QStringLiteral("stopped"));
  QStringList resets;
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(EventKind::ZoneReset)) resets << QStringLiteral("%1 %2").arg(line.zone).arg(line.details);
  QCOMPARE(resets, QStringList{QStringLiteral("1 by a reset of everything: ") + cause});
  f.h.clock().Advance(10000);
  f.h.runCycle();
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("reset by ") + cause);  // kept

  if (overTemperature) {
    Controls.OvenResetBtn->click();
  } else {
    f.h.sim().plant().setOvenFaultLine(false);
    f.h.runCycle();
  }
  QVERIFY(f.startZone(1));
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("running"));
}

// A set voltage, tolerance or enable changed on the panel of a running zone is marked as not
// yet applied (the zone takes it at its next start); the mark goes when the value is back.
void OperatorViewsTest::panelEntriesTypedWhileRunningMarkedNotApplied() {
  ViewsFixture f;
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  Controls.PsVoltageEdits[2]->setText(QStringLiteral("2.5"));
  Controls.PsToleranceEdits[3]->setText(QStringLiteral("0.2"));
  Controls.PsEnableChecks[4]->setChecked(false);
  Controls.PsVoltageEdits[7]->setText(QStringLiteral("2.5"));  // zone 2 is stopped
  RefreshStatus(f.h);
  for (QWidget* entry : std::initializer_list<QWidget*>{Controls.PsVoltageEdits[2], Controls.PsToleranceEdits[3], Controls.PsEnableChecks[4]}) {
    QVERIFY2(IsMarkedNotApplied(entry), qPrintable(entry->objectName()));
    QVERIFY(entry->toolTip().startsWith(QStringLiteral("Not yet applied")));
  }
  for (QWidget* entry : std::initializer_list<QWidget*>{Controls.PsVoltageEdits[1], Controls.PsVoltageEdits[7], Controls.PsEnableChecks[5]})
    QVERIFY2(!IsMarkedNotApplied(entry), qPrintable(entry->objectName()));
  QCOMPARE(Sv().Setup.SetVolts[2], 3.0);
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(1));
  Controls.PsVoltageEdits[2]->setText(QStringLiteral("3.00"));
  RefreshStatus(f.h);
  QVERIFY(!IsMarkedNotApplied(Controls.PsVoltageEdits[2]));
  f.startStop(1)->click();  // stopped: the rest applies at the next start
  RefreshStatus(f.h);
  QVERIFY(!IsMarkedNotApplied(Controls.PsToleranceEdits[3]));
}

void OperatorViewsTest::sequenceText_data() {
  QTest::addColumn<int>("zone");
  QTest::addColumn<bool>("up");
  QTest::addColumn<int>("step");
  QTest::addColumn<int>("supply");
  QTest::addColumn<bool>("pausing");
  QTest::addColumn<uint>("pauseEnd");
  QTest::addColumn<QString>("text");
  const uint now = 100000;
  QTest::newRow("no sequence") << 0 << true << 0 << 0 << false << 0u << QString();
  QTest::newRow("begun") << 2 << true << 0 << 0 << false << 0u << "Zone 2 powering up";
  QTest::newRow("settling") << 1 << true << 2 << 3 << false << 0u << "Zone 1 powering up: step 2, Zone 1 PS3 settling";
  QTest::newRow("switching off") << 3 << false << 1 << 11 << false << 0u << "Zone 3 powering down: step 1, Zone 3 PS1 settling";
  QTest::newRow("pause") << 1 << true << 2 << 0 << true << now + 3250 << "Zone 1 powering up: step 2, pause 3.3 s left";
  QTest::newRow("last moment") << 1 << true << 2 << 0 << true << now + 1 << "Zone 1 powering up: step 2, pause 0.1 s left";
  QTest::newRow("pause over") << 1 << false << 5 << 0 << true << now - 10 << "Zone 1 powering down: step 5, pause 0.0 s left";
  QTest::newRow("longest pause") << 1 << true << 1 << 0 << true << now + 30000 << "Zone 1 powering up: step 1, pause 30.0 s left";
}

void OperatorViewsTest::sequenceText() {
  QFETCH(int, zone);
  QFETCH(bool, up);
  QFETCH(int, step);
  QFETCH(int, supply);
  QFETCH(bool, pausing);
  QFETCH(uint, pauseEnd);
  QFETCH(QString, text);
  SequenceProgress p{zone, up, step, supply, pauseEnd, pausing};
  QCOMPARE(SequenceText(p, 100000, Sv().Setup), text);
}

void OperatorViewsTest::zoneStatesAndProgressThroughAPowerUpAndATrip() {
  ViewsFixture f;
  QVERIFY(f.started);
  for (int z = 1; z <= 3; ++z) QCOMPARE(ZoneStateLabel(f.h, z), QStringLiteral("stopped"));

  // What the status line and the zone states show at each cycle of the sequence: in a settle
  // wait the supply settling, in a pause the time left.
  QStringList shown;
  const auto watch = [&] {
    Sv().Timers.Timer1Timer = [&] {
      const QString line = QStringLiteral("%1 | %2 | %3").arg(ZoneStateLabel(f.h, 1), ZoneStateLabel(f.h, 2), StatusText(f.h, QStringLiteral("StatusMessage")));
      if (shown.isEmpty() || shown.back() != line) shown << line;
      Timer1Timer();
    };
  };
  watch();
  QVERIFY(f.startZone(1));
  QVERIFY(shown.size() >= 2);
  const auto firstShown = [&shown](const QString& prefix) {
    for (int i = 0; i < shown.size(); ++i)
      if (shown[i].startsWith(QStringLiteral("powering up | stopped | Zone 1 powering up: ") + prefix)) return i;
    return -1;
  };
  // No cycle has run since the start, so PS1's wait runs one at once.
  const int settling = firstShown(QStringLiteral("step 1, Zone 1 PS1 settling"));
  const int firstPause = firstShown(QStringLiteral("step 1, pause "));
  QVERIFY2(settling == 0 && firstPause > settling && firstPause < firstShown(QStringLiteral("step 2, pause ")),
           qPrintable(shown.join('\n')));
  QVERIFY2(shown.back().startsWith(QStringLiteral("powering up | stopped | Zone 1 powering up: step 2, pause ")), qPrintable(shown.join('\n')));
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("running"));
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), QString());

  // A trip: the zone's state and the status line with its facts and time.
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)));
  f.h.sim().plant().setSupplyDrift(3, 0.5);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("tripped"));
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), QStringLiteral("Zone 1 tripped 03:12:07: Zone 1 PS3 read 3.50 V, set 3.00 +/- 0.10"));
  QTextDocument whole;  // the message whole in its tool tip, where a narrow line cuts it short
  whole.setHtml(f.h.control<QLabel>(QStringLiteral("StatusMessage"))->toolTip());
  QCOMPARE(whole.toPlainText(), StatusText(f.h, QStringLiteral("StatusMessage")));

  // The latest event of consequence stays after the reset; a power-down shows its steps.
  f.reset(1)->click();
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("stopped"));
  f.h.sim().plant().setSupplyDrift(3, 0.0);
  QVERIFY(f.startZone(2));
  shown.clear();
  f.startStop(2)->click();
  QVERIFY(!Sv().ZoneRunning[2]);
  RefreshStatus(f.h);
  // Its five supplies' waits for 0 V last over a second: a cycle falls due in one of them.
  QVERIFY2(shown.size() == 2 && shown[0].startsWith(QStringLiteral("stopped | powering down | Zone 2 powering down: step 1, Zone 2 PS")) &&
               shown[0].endsWith(QStringLiteral(" settling")) &&
               shown[1].startsWith(QStringLiteral("stopped | powering down | Zone 2 powering down: step 1, pause ")),
           qPrintable(shown.join('\n')));
  QCOMPARE(ZoneStateLabel(f.h, 2), QStringLiteral("stopped"));
  QVERIFY(StatusText(f.h, QStringLiteral("StatusMessage")).startsWith(QStringLiteral("Zone 1 tripped 03:12:07")));
}

// A fault that has ended is marked with the time it ended; while a zone's trip is still
// latched, the status line goes back to that trip; an oven fault's end shows as cleared.
void OperatorViewsTest::statusLineMarksWhatHasClearedAndFallsBackToALatchedTrip() {
  ViewsFixture f;
  QVERIFY(f.startZone(1));
  const QString trip = QStringLiteral("Zone 1 tripped 03:12:07: Zone 1 PS3 read 3.50 V, set 3.00 +/- 0.10");
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)));
  f.h.sim().plant().setSupplyDrift(3, 0.5);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);

  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 13, 0)));
  f.h.sim().plant().setConverterHung(true);
  f.h.runCycle();
  RefreshStatus(f.h);
  QVERIFY2(StatusText(f.h, QStringLiteral("StatusMessage")).startsWith(QStringLiteral("Measurement failed 03:13:00: ")),
           qPrintable(StatusText(f.h, QStringLiteral("StatusMessage"))));
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 13, 5)));
  f.h.sim().plant().setConverterHung(false);
  f.h.runCycle();
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), trip);  // the measurements answer again; zone 1 is still tripped

  f.reset(1)->click();
  RefreshStatus(f.h);
  QVERIFY2(StatusText(f.h, QStringLiteral("StatusMessage")).startsWith(QStringLiteral("Measurement failed 03:13:00: ")) &&
               StatusText(f.h, QStringLiteral("StatusMessage")).endsWith(QStringLiteral(" (cleared 03:13:05)")),
           qPrintable(StatusText(f.h, QStringLiteral("StatusMessage"))));

  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 20, 0)));
  f.h.sim().plant().setOvenFaultLine(true);
  f.h.runCycle();
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(3, 20, 9)));
  f.h.sim().plant().setOvenFaultLine(false);
  f.h.runCycle();
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), QStringLiteral("Oven fault 03:20:00: oven fault input raised (cleared 03:20:09)"));
}

void OperatorViewsTest::eventsWindowNewestFirstFilteredAndLive() {
  ViewsFixture f;
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(2));
  f.h.sim().plant().setSupplyDrift(7, -0.4);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[2]);

  MenuItem(f.h, QStringLiteral("EventsMenuItem"))->trigger();
  auto* window = f.h.mainWindow().findChild<EventsWindow*>(QStringLiteral("EventsWindow"));
  QVERIFY(window && window->isVisible());
  auto* table = window->findChild<QTableWidget*>(QStringLiteral("EventsTable"));
  QStringList events = Column(table, 4);
  // The trip's alarm is raised once the cycle's status is published, after the trip.
  QCOMPARE(events.mid(0, 4), (QStringList{QStringLiteral("Alarm raised"), QStringLiteral("Zone tripped"), QStringLiteral("Zone started"),
                                          QStringLiteral("Zone start requested")}));
  QCOMPARE(events.back(), QStringLiteral("Program started"));
  QCOMPARE(table->item(1, 2)->text(), QStringLiteral("Zone 2"));
  QCOMPARE(table->item(1, 3)->text(), QStringLiteral("Zone 2 PS2"));
  QCOMPARE(table->item(1, 5)->text(), QStringLiteral("Zone 2 PS2 read 2.60 V, set 3.00 +/- 0.10"));

  auto* zone = window->findChild<QComboBox*>(QStringLiteral("EventsZoneFilter"));
  auto* kind = window->findChild<QComboBox*>(QStringLiteral("EventsKindFilter"));
  zone->setCurrentIndex(zone->findData(1));
  QCOMPARE(Column(table, 4), (QStringList{QStringLiteral("Zone started"), QStringLiteral("Zone start requested")}));
  zone->setCurrentIndex(zone->findData(0));  // the oven and the program
  QVERIFY(!Column(table, 4).contains(QStringLiteral("Zone started")));
  QVERIFY(Column(table, 4).contains(QStringLiteral("Program started")));
  zone->setCurrentIndex(0);
  kind->setCurrentIndex(kind->findText(QStringLiteral("Zone tripped")));
  QCOMPARE(table->rowCount(), 1);

  // Live: a new event of the kind shown comes on top, one of another kind does not show.
  f.reset(2)->click();
  QCOMPARE(table->rowCount(), 1);
  f.h.sim().plant().setSupplyDrift(7, 0.0);
  f.h.sim().plant().setSupplyDrift(2, 0.3);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  QCOMPARE(Column(table, 4), (QStringList{QStringLiteral("Zone tripped"), QStringLiteral("Zone tripped")}));
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Zone 1 PS2"));

  // The names as the panel shows them, with the number the settings dialog uses: those of the
  // published status (a change of the record in force shows once it is published).
  std::memcpy(Sv().Setup.ZoneNames[2].data(), "Lot B-03 Flash", 15);
  std::memcpy(Sv().Setup.PsNames[8].data(), "VPP", 4);
  RecordEvent(EventKind::ZoneTripped, 2, 8, SupplyReading(8, 3.05, 2.5, 0.2));
  QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Zone 2"));
  PublishStatus();
  RecordEvent(EventKind::ZoneTripped, 2, 8, SupplyReading(8, 3.05, 2.5, 0.2));
  QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Lot B-03 Flash (Zone 2)"));
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Lot B-03 Flash, VPP (Zone 2 PS3)"));
  QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Lot B-03 Flash, VPP (Zone 2 PS3) read 3.05 V, set 2.50 +/- 0.20"));
  RefreshStatus(f.h);
  QVERIFY(StatusText(f.h, QStringLiteral("StatusMessage"))
              .endsWith(QStringLiteral(": Lot B-03 Flash, VPP (Zone 2 PS3) read 3.05 V, set 2.50 +/- 0.20")));

  // Operator texts in details are plain text in the table.
  RecordEvent(EventKind::ZoneTripped, 3, 12, QStringLiteral("<b>rack</b>"));
  QCOMPARE(table->item(0, 5)->text(), QStringLiteral("<b>rack</b>"));
}

void OperatorViewsTest::loggingAndSetPointNotYetApplied() {
  ViewsFixture f;
  QVERIFY(f.started);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusLogging")), QStringLiteral("Not logging"));
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusSetPoint")), QString());

  const QString log = f.h.workDir().filePath(QStringLiteral("run.csv"));
  f.startLogging(log, 5);
  RefreshStatus(f.h);
  const QString logging = StatusText(f.h, QStringLiteral("StatusLogging"));
  QVERIFY2(logging.startsWith(QStringLiteral("Logging to %1, next line 03:1").arg(log)), qPrintable(logging));
  Controls.StopLoggin1->trigger();
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusLogging")), QStringLiteral("Not logging"));

  Controls.SetTempEdit->setText(QStringLiteral("50"));
  Controls.TempOnOffBtn->click();
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusSetPoint")), QStringLiteral("Oven set point 50 °C"));
  Controls.SetTempEdit->setText(QStringLiteral("<i>65</i>"));
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusSetPoint")), QStringLiteral("Oven set point 50 °C (<i>65</i> typed, not yet applied)"));
  QCOMPARE(f.h.control<QLabel>(QStringLiteral("StatusSetPoint"))->textFormat(), Qt::PlainText);
  Controls.TempOnOffBtn->click();  // off
  RefreshStatus(f.h);
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusSetPoint")), QString());
}

void OperatorViewsTest::trendsDrawOnTheirOwnTimer() {
  ViewsFixture f;
  QVERIFY(f.started);
  MenuItem(f.h, QStringLiteral("TrendsMenuItem"))->trigger();
  auto* window = f.h.mainWindow().findChild<TrendsWindow*>(QStringLiteral("TrendsWindow"));
  QVERIFY(window && window->isVisible());
  f.h.gateTimers(window);
  auto* volts = window->findChild<QChartView*>(QStringLiteral("VoltageChart"));
  auto* temperature = window->findChild<QChartView*>(QStringLiteral("TemperatureChart"));
  QVERIFY(Line(volts, QStringLiteral("Zone 1 PS1")));
  QVERIFY(!Line(volts, QStringLiteral("Zone 2 PS1")));

  // The power-up's readings reach the chart only when the window's own timer redraws.
  QVERIFY(f.startZone(1));
  for (int i = 0; i < 10; ++i) {
    f.h.clock().Advance(1000);
    f.h.runCycle();
  }
  QCOMPARE(Line(volts, QStringLiteral("Zone 1 PS1"))->count(), 0);
  QVERIFY(f.h.fireTimer(window->findChild<QTimer*>(QStringLiteral("TrendsTimer"))));
  const QLineSeries* ps1 = Line(volts, QStringLiteral("Zone 1 PS1"));
  QVERIFY(ps1->count() > 0);
  QVERIFY(std::abs(ps1->points().back().y() - 3.0) < 0.01);
  QVERIFY(Line(temperature, QStringLiteral("Chamber"))->count() > 0);
  QCOMPARE(Line(temperature, QStringLiteral("Set point"))->count(), 0);  // control is off

  // A trip is marked on the zone's chart, not on another zone's.
  f.h.sim().plant().setSupplyDrift(4, 0.5);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  window->redraw();
  auto* marks = Line<QScatterSeries>(volts, QStringLiteral("Trips and faults"));
  QVERIFY(marks);
  QCOMPARE(marks->count(), 1);
  QCOMPARE(qint64(marks->at(0).x()), CurrentClock().Now().toMSecsSinceEpoch() / 1000 * 1000);
  auto* zone = window->findChild<QComboBox*>(QStringLiteral("TrendsZone"));
  zone->setCurrentIndex(1);
  QCOMPARE(marks->count(), 0);
  QVERIFY(Line(volts, QStringLiteral("Zone 2 PS1")));
  QVERIFY(!Line(volts, QStringLiteral("Zone 1 PS1")));

  // Closed, the window draws nothing.
  checkTrendCharts(f, window);
  window->close();
  QVERIFY(!f.h.fireTimer(window->findChild<QTimer*>(QStringLiteral("TrendsTimer"))));
}

// A value axis has round numbers: a step of 1, 2 or 5 times a power of ten, its ends on steps.
bool RoundAxis(const QValueAxis* axis) {
  const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
  const double scale = std::pow(10.0, std::floor(std::log10(step)));
  const double mantissa = step / scale;
  const auto whole = [](double x) { return std::abs(x - std::round(x)) < 1e-6; };
  return (whole(mantissa) && (std::round(mantissa) == 1 || std::round(mantissa) == 2 || std::round(mantissa) == 5)) &&
         whole(axis->min() / step) && whole(axis->max() / step);
}

QColor PenColour(const QChartView* chart, const QString& name) { return Line(chart, name)->pen().color(); }

// Zone 2 runs for a while with control switched on, off and on: its supplies keep their colour
// in both charts, the bands cover the run only, the set point has two runs, the axes are round.
void OperatorViewsTest::checkTrendCharts(ViewsFixture& f, TrendsWindow* window) {
  auto* zone = window->findChild<QComboBox*>(QStringLiteral("TrendsZone"));
  zone->setCurrentIndex(1);
  f.h.clock().Advance(120000);
  const qint64 before = CurrentClock().Now().toMSecsSinceEpoch();
  QVERIFY(f.startZone(2));
  const qint64 started = CurrentClock().Now().toMSecsSinceEpoch();
  Controls.SetTempEdit->setText(QStringLiteral("60"));
  for (int i = 0; i < 30; ++i) {
    if (i == 0 || i == 10 || i == 20) Controls.TempOnOffBtn->click();
    f.h.clock().Advance(1000);
    f.h.runCycle();
  }
  window->redraw();
  auto* volts = window->findChild<QChartView*>(QStringLiteral("VoltageChart"));
  auto* amps = window->findChild<QChartView*>(QStringLiteral("CurrentChart"));
  auto* temperature = window->findChild<QChartView*>(QStringLiteral("TemperatureChart"));
  QCOMPARE(PenColour(volts, QStringLiteral("Zone 2 PS1")), PenColour(amps, QStringLiteral("Zone 2 PS1")));
  QCOMPARE(PenColour(volts, QStringLiteral("Zone 2 PS2")), PenColour(amps, QStringLiteral("Zone 2 PS2")));
  QVERIFY(PenColour(volts, QStringLiteral("Zone 2 PS1")) != PenColour(volts, QStringLiteral("Zone 2 PS2")));
  auto* band = Line<QAreaSeries>(volts, QStringLiteral("Zone 2 PS1 band"));
  QVERIFY(band && band->upperSeries()->count() >= 4);
  for (const QPointF& p : band->upperSeries()->points()) {
    QVERIFY(p.x() > double(before));
    QVERIFY(p.x() >= double(started) - 60000);  // from the power-up's first supervised reading on
  }
  int runs = 0;
  for (QAbstractSeries* series : temperature->chart()->series())
    if (series->name() == QStringLiteral("Set point") && static_cast<QLineSeries*>(series)->count() > 0) ++runs;
  QCOMPARE(runs, 2);
  for (const QChartView* chart : {volts, amps, temperature}) {
    const auto* axis = static_cast<QValueAxis*>(chart->chart()->axes(Qt::Vertical).front());
    QVERIFY2(RoundAxis(axis), qPrintable(QStringLiteral("%1 .. %2 in %3").arg(axis->min()).arg(axis->max()).arg(axis->tickCount())));
  }
}

// A row's whole text: in the pane below the table for the row chosen, and in every cell's tool
// tip, as plain text however it looks.
void OperatorViewsTest::eventsWindowShowsARowWhole() {
  ViewsFixture f;
  QVERIFY(f.started);
  MenuItem(f.h, QStringLiteral("EventsMenuItem"))->trigger();
  auto* window = f.h.mainWindow().findChild<EventsWindow*>(QStringLiteral("EventsWindow"));
  auto* table = window->findChild<QTableWidget*>(QStringLiteral("EventsTable"));
  auto* pane = window->findChild<QPlainTextEdit*>(QStringLiteral("EventsDetail"));
  auto* split = window->findChild<QSplitter*>(QStringLiteral("EventsSplitter"));
  QVERIFY(pane && pane->isReadOnly() && split && split->indexOf(pane) == 1 && split->indexOf(table) == 0);
  QCOMPARE(pane->toPlainText(), QString());

  const QString details = QStringLiteral("PS 7 read 2.60 V, set 3.00 +/- 0.10; ") + QString(300, u'x') + QStringLiteral(" <b>rack</b> &amp;");
  RecordEvent(EventKind::ZoneTripped, 2, 7, details);
  RecordEvent(EventKind::VppOn, 0, 0);  // newer: the trip is the second row
  QCOMPARE(table->item(1, 4)->text(), QStringLiteral("Zone tripped"));
  const QString whole = table->item(1, 0)->text() + QLatin1Char(' ') + table->item(1, 1)->text() +
                        QStringLiteral("  Zone tripped\nZone: Zone 2\nPS: Zone 2 PS2\nZone 2 PS2 read 2.60 V, set 3.00 +/- 0.10; ") +
                        QString(300, u'x') + QStringLiteral(" <b>rack</b> &amp;");
  table->selectRow(1);
  QCOMPARE(pane->toPlainText(), whole);
  for (int col = 0; col < table->columnCount(); ++col) {
    const QRect cell = table->visualItemRect(table->item(1, col));
    QCOMPARE(ToolTipAt(table->viewport(), cell.center()), whole);
  }
  ToolTipAt(table->viewport(), QPoint(5, table->viewport()->height() - 2));  // below the rows: none
  QTRY_COMPARE(ShownToolTip(), QString());
  // A new event on top keeps the chosen row chosen; a filter that drops it empties the pane.
  RecordEvent(EventKind::VppOff, 0, 0);
  QCOMPARE(pane->toPlainText(), whole);
  auto* kind = window->findChild<QComboBox*>(QStringLiteral("EventsKindFilter"));
  kind->setCurrentIndex(kind->findText(QStringLiteral("V++ on")));
  QCOMPARE(pane->toPlainText(), QString());
}

void OperatorViewsTest::viewWindowsCloseOnEscape_data() {
  QTest::addColumn<QString>("menuItem");
  QTest::addColumn<QString>("window");
  QTest::addColumn<QString>("focus");  // the control that has the focus when Escape is pressed
  QTest::newRow("Events, its table") << "EventsMenuItem" << "EventsWindow" << "EventsTable";
  QTest::newRow("Events, its pane") << "EventsMenuItem" << "EventsWindow" << "EventsDetail";
  QTest::newRow("Events, a filter") << "EventsMenuItem" << "EventsWindow" << "EventsKindFilter";
  QTest::newRow("Trends, a chart") << "TrendsMenuItem" << "TrendsWindow" << "VoltageChart";
  QTest::newRow("Trends, the span") << "TrendsMenuItem" << "TrendsWindow" << "TrendsSpan";
}

// Escape closes the view, wherever its focus is; the main window stays.
void OperatorViewsTest::viewWindowsCloseOnEscape() {
  QFETCH(QString, menuItem);
  QFETCH(QString, window);
  QFETCH(QString, focus);
  ViewsFixture f;
  QVERIFY(f.started);
  f.h.mainWindow().show();
  MenuItem(f.h, menuItem)->trigger();
  auto* view = f.h.mainWindow().findChild<QWidget*>(window);
  f.h.gateTimers(view);
  QVERIFY(QTest::qWaitForWindowActive(view));
  auto* focused = view->findChild<QWidget*>(focus);
  focused->setFocus();
  QTest::keyClick(focused, Qt::Key_Escape);
  QVERIFY(!view->isVisible());
  QVERIFY(f.h.mainWindow().isVisible());
  MenuItem(f.h, menuItem)->trigger();  // it opens again
  QVERIFY(view->isVisible());
}

// File > Quit and its Ctrl+Q close as the window's close box does: asking first while a zone
// is powered, and kept open by the question's default answer; with nothing on, closing.
void OperatorViewsTest::quitAsksAsTheCloseBoxDoes() {
  ViewsFixture f;
  QVERIFY(f.started);
  f.h.mainWindow().show();
  QVERIFY(QTest::qWaitForWindowActive(&f.h.mainWindow()));
  auto* quit = f.h.mainWindow().findChild<QAction*>(QStringLiteral("QuitMenuItem"));
  QVERIFY(quit && f.h.mainWindow().menuBar()->actions().front()->menu()->actions().contains(quit));
  QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  QVERIFY(f.startZone(1));
  QTest::keyClick(&f.h.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
  QCOMPARE(f.h.questions().size(), std::size_t(1));
  QVERIFY(f.h.questions().front().text.contains(QStringLiteral("Zone 1")));
  QVERIFY(f.h.mainWindow().isVisible());
  QVERIFY(Sv().ZoneRunning[1]);
  quit->trigger();
  QCOMPARE(f.h.questions().size(), std::size_t(2));
  QVERIFY(f.h.mainWindow().isVisible());
  MenuItem(f.h, QStringLiteral("EventsMenuItem"))->trigger();  // from a view of its own as well
  auto* events = f.h.mainWindow().findChild<QWidget*>(QStringLiteral("EventsWindow"));
  QVERIFY(QTest::qWaitForWindowActive(events));
  QTest::keyClick(events, Qt::Key_Q, Qt::ControlModifier);
  QCOMPARE(f.h.questions().size(), std::size_t(3));
  QVERIFY(f.h.mainWindow().isVisible());
  QVERIFY(QTest::qWaitForWindowActive(&f.h.mainWindow()));

  f.startStop(1)->click();  // stopped: nothing to ask
  QVERIFY(!Sv().ZoneRunning[1]);
  QTest::keyClick(&f.h.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
  QCOMPARE(f.h.questions().size(), std::size_t(3));
  QVERIFY(!f.h.mainWindow().isVisible());
}

// The trend export over the cycles a running zone was watched: one row a cycle, each with the
// chamber, the set point and every supply of the zone. A cycle takes a fifth of a second to
// measure and comes a second after the last one ended, so its readings straddle a second.
void OperatorViewsTest::trendExportHasOneRowPerCycle() {
  ViewsFixture f;
  QVERIFY(f.started);
  Controls.SetTempEdit->setText(QStringLiteral("50"));
  Controls.TempOnOffBtn->click();
  QVERIFY(f.startZone(1));
  MenuItem(f.h, QStringLiteral("TrendsMenuItem"))->trigger();
  auto* window = f.h.mainWindow().findChild<TrendsWindow*>(QStringLiteral("TrendsWindow"));
  f.h.gateTimers(window);
  const int64_t from = (CurrentClock().Now().toMSecsSinceEpoch() / 1000 + 2) * 1000;
  f.h.clock().SetNow(QDateTime::fromMSecsSinceEpoch(from));
  constexpr int kCycles = 40;
  uint32_t measuring = 0;
  for (int i = 0; i < kCycles; ++i) {
    const uint32_t began = TickCount();
    f.h.runCycle();
    measuring = std::max(measuring, TickCount() - began);
    f.h.clock().Advance(1000);
  }
  QVERIFY2(measuring >= 150, qPrintable(QString::number(measuring)));  // as long as on the boards
  const std::vector<TrendColumn> columns = window->exportColumns();
  QCOMPARE(columns.size(), std::size_t(2 + 2 * 5));
  const QStringList lines = QString::fromUtf8(TrendCsv(Trends(), columns, from, CurrentClock().Now().toMSecsSinceEpoch()))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 1 + kCycles);
  for (const QString& row : lines.mid(1)) {
    const QStringList cells = row.split(QLatin1Char(','));
    QCOMPARE(cells.size(), 1 + 2 * int(columns.size()));
    QVERIFY2(!cells.contains(QString()), qPrintable(row));
  }
}

// The three charts' plot areas stand one above the other, the voltages are drawn from 0, and
// an over-temperature is marked on the chamber's chart and on the charts of each zone it
// switched off, not on a zone it found stopped.
void OperatorViewsTest::trendChartsShareTheirTimeAxisAndMarkOvenTrips() {
  ViewsFixture f;
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(3));
  Controls.SetTempEdit->setText(QStringLiteral("50"));
  Controls.TempOnOffBtn->click();
  for (int i = 0; i < 5; ++i) {
    f.h.clock().Advance(1000);
    f.h.runCycle();
  }
  f.h.sim().plant().setChamberTemp(60);
  f.h.runCycle();
  QVERIFY(Sv().OverTempFault && !Sv().ZoneRunning[1] && !Sv().ZoneRunning[3]);

  MenuItem(f.h, QStringLiteral("TrendsMenuItem"))->trigger();
  auto* window = f.h.mainWindow().findChild<TrendsWindow*>(QStringLiteral("TrendsWindow"));
  f.h.gateTimers(window);
  auto* zone = window->findChild<QComboBox*>(QStringLiteral("TrendsZone"));
  const QList<QChartView*> charts{window->findChild<QChartView*>(QStringLiteral("TemperatureChart")),
                                  window->findChild<QChartView*>(QStringLiteral("VoltageChart")),
                                  window->findChild<QChartView*>(QStringLiteral("CurrentChart"))};
  const auto marks = [&](int chart) { return Line<QScatterSeries>(charts[chart], QStringLiteral("Trips and faults"))->count(); };
  for (const QSize size : {QSize(1000, 700), QSize(640, 660)}) {
    window->resize(size);
    for (int z = 1; z <= kZoneCount; ++z) {
      zone->setCurrentIndex(z - 1);  // longer and shorter legends, other value labels
      const auto edge = [&](const QChartView* chart, bool left) {
        const QRectF area = chart->chart()->plotArea();
        return chart->mapTo(window, QPoint(0, 0)).x() + (left ? area.left() : area.right());
      };
      for (const QChartView* chart : charts) {
        QVERIFY2(std::abs(edge(chart, true) - edge(charts[0], true)) < 1.0, qPrintable(chart->objectName()));
        QVERIFY2(std::abs(edge(chart, false) - edge(charts[0], false)) < 1.0, qPrintable(chart->objectName()));
      }
      QCOMPARE(marks(0), 1);  // the over-temperature
      QCOMPARE(marks(1), z == 2 ? 0 : 1);
      QCOMPARE(marks(2), z == 2 ? 0 : 1);
      QCOMPARE(static_cast<QValueAxis*>(charts[1]->chart()->axes(Qt::Vertical).front())->min(), 0.0);
    }
  }
}

// A supply that is not enabled is greyed on the readings, name and boxes, until it is again;
// the others are not.
void OperatorViewsTest::disabledSuppliesGreyedOnTheReadings() {
  ViewsFixture f;
  QVERIFY(f.started);
  const auto greyed = [](int n) {
    const std::initializer_list<QWidget*> row{Controls.PsLabels[n], Controls.PsSetDisplays[n], Controls.PsVoltDisplays[n],
                                              Controls.PsAmpDisplays[n]};
    return std::all_of(row.begin(), row.end(), [](QWidget* w) { return !w->isEnabled(); });
  };
  for (int n = 1; n <= kPsCount; ++n) QVERIFY(!greyed(n));
  Controls.PsEnableChecks[3]->click();
  Controls.PsEnableChecks[12]->click();
  f.h.runCycle();
  for (int n = 1; n <= kPsCount; ++n) QCOMPARE(greyed(n), n == 3 || n == 12);
  Controls.PsEnableChecks[3]->click();
  f.h.runCycle();
  for (int n = 1; n <= kPsCount; ++n) QCOMPARE(greyed(n), n == 12);
}

// The log form heads each zone's column with the zone as the panel names it (plain text) and
// its column of ticks with "Log"; each tick says which row it logs.
void OperatorViewsTest::logFormNamesTheZonesAndItsTicks() {
  ViewsFixture f;
  QVERIFY(f.started);
  std::memcpy(Sv().Setup.ZoneNames[2].data(), "Lot <b>B</b>", 13);
  PublishStatus();
  QStringList headings;
  OvenHarness::whenModalShown([&](QWidget* dialog) {
    for (int z = 1; z <= kZoneCount; ++z) headings << f.h.control<QLabel>(QStringLiteral("zone%1LogHeading").arg(z), dialog)->text();
    static_cast<QDialog*>(dialog)->reject();
  });
  Controls.settings2->trigger();
  QCOMPARE(headings, (QStringList{QStringLiteral("Zone 1"), QStringLiteral("Lot <b>B</b> (Zone 2)"), QStringLiteral("Zone 3")}));
  QCOMPARE(f.h.control<QLabel>(QStringLiteral("zone2LogHeading"))->textFormat(), Qt::PlainText);
  int logHeadings = 0;
  for (const QLabel* label : logForm->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Log")) ++logHeadings;
  QCOMPARE(logHeadings, kZoneCount);
  QCOMPARE(logForm->findChild<QCheckBox*>(QStringLiteral("log7bCheck"))->accessibleName(), QStringLiteral("Log PS2: b"));
}

QTEST_MAIN(OperatorViewsTest)
#include "test_operator_views.moc"
#include "state/SupervisionState.h"
