// What the operator sees beyond the panel: each zone's state, a sequence's progress and the
// latest event of consequence in the status line, the logging state, a set temperature not
// yet applied, and the Events and Trends windows.
#include "ZoneFixture.h"
#include "app/EventsWindow.h"
#include "app/OperatorViews.h"
#include "app/TrendsWindow.h"
#include "journal/Journal.h"
#include "dialogs/LogSettingsDialog.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"

#include <QCheckBox>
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

 private slots:
  void sequenceText_data();
  void sequenceText();
  void zoneStatesAndProgressThroughAPowerUpAndATrip();
  void eventsWindowNewestFirstFilteredAndLive();
  void loggingAndSetPointNotYetApplied();
  void trendsDrawOnTheirOwnTimer();
  void supplyNamesAsThePanelShowsThem_data();
  void supplyNamesAsThePanelShowsThem();
  void zoneStatesSayWhyTheyWereReset_data();
  void zoneStatesSayWhyTheyWereReset();
  void panelEntriesTypedWhileRunningMarkedNotApplied();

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
  Setup.ZoneNames[2].fill(0);
  Setup.PsNames[8].fill(0);
  std::memcpy(Setup.ZoneNames[2].data(), zoneName.constData(), static_cast<std::size_t>(zoneName.size()));
  std::memcpy(Setup.PsNames[8].data(), psName.constData(), static_cast<std::size_t>(psName.size()));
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
  QVERIFY(!ZoneRunning[1]);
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
  QCOMPARE(Setup.SetVolts[2], 3.0);
  QCOMPARE(Setup.PsEnabled[4], uint8_t(1));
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
  QCOMPARE(SequenceText(p, 100000, Setup), text);
}

void OperatorViewsTest::zoneStatesAndProgressThroughAPowerUpAndATrip() {
  ViewsFixture f;
  QVERIFY(f.started);
  for (int z = 1; z <= 3; ++z) QCOMPARE(ZoneStateLabel(f.h, z), QStringLiteral("stopped"));

  // What the status line and the zone states show at each cycle of the sequence: in a settle
  // wait the supply settling, in a pause the time left.
  QStringList shown;
  const auto watch = [&] {
    Timers.Timer1Timer = [&] {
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
  QVERIFY(ZoneFault[1]);
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("tripped"));
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), QStringLiteral("Zone 1 tripped 03:12:07: Zone 1 PS3 read 3.50 V, set 3.00 +/- 0.10"));

  // The latest event of consequence stays after the reset; a power-down shows its steps.
  f.reset(1)->click();
  RefreshStatus(f.h);
  QCOMPARE(ZoneStateLabel(f.h, 1), QStringLiteral("stopped"));
  f.h.sim().plant().setSupplyDrift(3, 0.0);
  QVERIFY(f.startZone(2));
  shown.clear();
  f.startStop(2)->click();
  QVERIFY(!ZoneRunning[2]);
  RefreshStatus(f.h);
  // Its five supplies' waits for 0 V last over a second: a cycle falls due in one of them.
  QVERIFY2(shown.size() == 2 && shown[0].startsWith(QStringLiteral("stopped | powering down | Zone 2 powering down: step 1, Zone 2 PS")) &&
               shown[0].endsWith(QStringLiteral(" settling")) &&
               shown[1].startsWith(QStringLiteral("stopped | powering down | Zone 2 powering down: step 1, pause ")),
           qPrintable(shown.join('\n')));
  QCOMPARE(ZoneStateLabel(f.h, 2), QStringLiteral("stopped"));
  QVERIFY(StatusText(f.h, QStringLiteral("StatusMessage")).startsWith(QStringLiteral("Zone 1 tripped 03:12:07")));
}

void OperatorViewsTest::eventsWindowNewestFirstFilteredAndLive() {
  ViewsFixture f;
  QVERIFY(f.started);
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(2));
  f.h.sim().plant().setSupplyDrift(7, -0.4);
  f.h.runCycle();
  QVERIFY(ZoneFault[2]);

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
  QVERIFY(ZoneFault[1]);
  QCOMPARE(Column(table, 4), (QStringList{QStringLiteral("Zone tripped"), QStringLiteral("Zone tripped")}));
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Zone 1 PS2"));

  // The names as the panel shows them, with the number the settings dialog uses: those of the
  // published status (a change of the record in force shows once it is published).
  std::memcpy(Setup.ZoneNames[2].data(), "Lot B-03 Flash", 15);
  std::memcpy(Setup.PsNames[8].data(), "VPP", 4);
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
  QVERIFY(ZoneFault[1]);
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

QTEST_MAIN(OperatorViewsTest)
#include "test_operator_views.moc"
