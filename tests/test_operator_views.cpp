// What the operator sees beyond the panel: each zone's state, a sequence's progress and the
// latest event of consequence in the status line, the logging state, a set temperature not
// yet applied, and the Events and Trends windows.
#include "ZoneFixture.h"
#include "app/EventsWindow.h"
#include "app/OperatorViews.h"
#include "app/TrendsWindow.h"
#include "journal/Journal.h"
#include "logging/LogSettingsDialog.h"

#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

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
};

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
  QTest::newRow("settling") << 1 << true << 2 << 3 << false << 0u << "Zone 1 powering up: step 2, PS 3 settling";
  QTest::newRow("switching off") << 3 << false << 1 << 11 << false << 0u << "Zone 3 powering down: step 1, PS 11 settling";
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
  QCOMPARE(SequenceText(p, 100000), text);
}

void OperatorViewsTest::zoneStatesAndProgressThroughAPowerUpAndATrip() {
  ViewsFixture f;
  QVERIFY(f.started);
  for (int z = 1; z <= 3; ++z) QCOMPARE(ZoneStateLabel(f.h, z), QStringLiteral("stopped"));

  // What the status line and the zone states show at each cycle of the sequence's pauses.
  QStringList shown;
  const auto watch = [&] {
    Controls.Timer1Timer = [&] {
      const QString line = QStringLiteral("%1 | %2 | %3").arg(ZoneStateLabel(f.h, 1), ZoneStateLabel(f.h, 2), StatusText(f.h, QStringLiteral("StatusMessage")));
      if (shown.isEmpty() || shown.back() != line) shown << line;
      Timer1Timer();
    };
  };
  watch();
  QVERIFY(f.startZone(1));
  QVERIFY(shown.size() >= 2);
  QVERIFY2(shown.front().startsWith(QStringLiteral("powering up | stopped | Zone 1 powering up: step 1, pause ")), qPrintable(shown.join('\n')));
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
  QCOMPARE(StatusText(f.h, QStringLiteral("StatusMessage")), QStringLiteral("Zone 1 tripped 03:12:07: PS 3 read 3.50 V, set 3.00 +/- 0.10"));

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
  QVERIFY2(shown.front().startsWith(QStringLiteral("stopped | powering down | Zone 2 powering down: step 1, pause ")), qPrintable(shown.join('\n')));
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
  QCOMPARE(events.mid(0, 3), (QStringList{QStringLiteral("Zone tripped"), QStringLiteral("Zone started"), QStringLiteral("Zone started")}));
  QCOMPARE(events.back(), QStringLiteral("Program started"));
  QCOMPARE(table->item(0, 2)->text(), QStringLiteral("2"));
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("7"));
  QCOMPARE(table->item(0, 5)->text(), QStringLiteral("PS 7 read 2.60 V, set 3.00 +/- 0.10"));

  auto* zone = window->findChild<QComboBox*>(QStringLiteral("EventsZoneFilter"));
  auto* kind = window->findChild<QComboBox*>(QStringLiteral("EventsKindFilter"));
  zone->setCurrentIndex(zone->findData(1));
  QCOMPARE(Column(table, 4), QStringList{QStringLiteral("Zone started")});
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
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2"));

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
  QVERIFY(Line(volts, QStringLiteral("PS 1")));
  QVERIFY(!Line(volts, QStringLiteral("PS 6")));

  // The power-up's readings reach the chart only when the window's own timer redraws.
  QVERIFY(f.startZone(1));
  for (int i = 0; i < 10; ++i) {
    f.h.clock().Advance(1000);
    f.h.runCycle();
  }
  QCOMPARE(Line(volts, QStringLiteral("PS 1"))->count(), 0);
  QVERIFY(f.h.fireTimer(window->findChild<QTimer*>(QStringLiteral("TrendsTimer"))));
  const QLineSeries* ps1 = Line(volts, QStringLiteral("PS 1"));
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
  QVERIFY(Line(volts, QStringLiteral("PS 6")));
  QVERIFY(!Line(volts, QStringLiteral("PS 1")));

  // Closed, the window draws nothing.
  window->close();
  QVERIFY(!f.h.fireTimer(window->findChild<QTimer*>(QStringLiteral("TrendsTimer"))));
}

QTEST_MAIN(OperatorViewsTest)
#include "test_operator_views.moc"
