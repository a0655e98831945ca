// The monitoring cycle: the trip boundary of a running zone, disabled supplies, the rows of
// the 8-channel board, the timer around the measurements, the clock and number texts, the
// oven steps, and a converter that stops answering.
#include "ZoneFixture.h"
#include "oven/Oven.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTest>
#include <set>

namespace {
// One count of the voltage input: 10 V / 4096, exact in double.
constexpr double kCount = 10.0 / 4096;
// 3.0 V is read as raw 1229.
constexpr double kReadingOfThreeVolts = 1229 * kCount;

QString Fixed2(double value) { return QLocale::system().toString(value, 'f', 2); }
}  // namespace

class TestMonitoringCycle : public QObject {
  Q_OBJECT

 private slots:
  void tripBoundary_data();
  void tripBoundary();
  void disabledSupplyNeverTrips();
  void eightChannelRowsAreNeverMeasured();
  void timerStoppedWhileSuppliesAreMeasured();
  void noCycleWithoutTheInputBoard();
  void clockText_data();
  void clockText();
  void readingsAndTemperatureShown();
  void resettingAllSkipsTheOvenSteps();
  void converterThatStopsAnsweringSwitchesRunningZonesOff_data();
  void converterThatStopsAnsweringSwitchesRunningZonesOff();
};

void TestMonitoringCycle::tripBoundary_data() {
  QTest::addColumn<int>("deviationCounts");
  QTest::addColumn<bool>("trips");
  QTest::newRow("exactly the tolerance above") << 64 << false;
  QTest::newRow("exactly the tolerance below") << -64 << false;
  QTest::newRow("one count more above") << 65 << true;
  QTest::newRow("one count more below") << -65 << true;
}

void TestMonitoringCycle::tripBoundary() {
  QFETCH(int, deviationCounts);
  QFETCH(bool, trips);
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 1; n <= 5; ++n) {
      r.SetVolts[n] = kReadingOfThreeVolts;
      r.Tolerance[n] = 64 * kCount;
    }
  });
  for (int n = 1; n <= 5; ++n) {
    Controls.PsVoltageEdits[n]->setText(QString::number(kReadingOfThreeVolts, 'g', 17));
    Controls.PsToleranceEdits[n]->setText(QString::number(64 * kCount, 'g', 17));
  }
  QVERIFY(f.startZone(1));
  f.h.sim().plant().setSupplyDrift(3, deviationCounts * kCount);
  for (int n = 1; n <= kPsCount; ++n) Controls.PsVoltDisplays[n]->setText(QStringLiteral("-"));
  f.h.runCycle();
  QCOMPARE(Sv().ZoneFault[1], trips);
  QCOMPARE(Sv().ZoneRunning[1], !trips);
  QCOMPARE(Controls.PsVoltDisplays[3]->text(), Fixed2(kReadingOfThreeVolts + deviationCounts * kCount));
  // The supplies after the tripping one, and the other zones, are still measured and shown.
  for (int n = 1; n <= kPsCount; ++n) QVERIFY(Controls.PsVoltDisplays[n]->text() != QStringLiteral("-"));
}

void TestMonitoringCycle::disabledSupplyNeverTrips() {
  ZoneFixture f([](TSetupRecord& r) { r.PsEnabled[9] = 0; });
  QVERIFY(f.startZone(2));
  f.h.sim().plant().setSupplyStuck(9, 8.0);
  f.h.runCycle();
  QVERIFY(Sv().ZoneRunning[2]);
  QVERIFY(!Sv().ZoneFault[2]);
  QCOMPARE(Controls.PsVoltDisplays[9]->text(), Fixed2(8.0));
}

void TestMonitoringCycle::eightChannelRowsAreNeverMeasured() {
  ZoneFixture f({}, SimConfig{.outputChannels = 8});
  QVERIFY(f.started);
  const std::vector<int> existing = {1, 2, 3, 4, 6, 7, 8, 11, 12};
  std::set<uint16_t> expectedVoltageCodes;
  for (int n : existing) expectedVoltageCodes.insert(Sv().Boards.PsVoltChannel[n]);
  for (int n = 1; n <= kPsCount; ++n) Controls.PsVoltDisplays[n]->setText(QStringLiteral("-"));
  f.mark();
  f.h.runCycle();
  std::set<uint16_t> voltageCodes;
  for (const PortAccess& a : f.h.traceSince(f.traceStart))
    if (a.kind == PortAccess::Kind::OutB && a.port == Sv().Boards.AdcBase + adc::kSelect) voltageCodes.insert(a.value);
  QCOMPARE(voltageCodes, expectedVoltageCodes);
  for (int n = 1; n <= kPsCount; ++n) {
    const bool shown = Controls.PsVoltDisplays[n]->text() != QStringLiteral("-");
    QCOMPARE(shown, std::find(existing.begin(), existing.end(), n) != existing.end());
  }
}

void TestMonitoringCycle::timerStoppedWhileSuppliesAreMeasured() {
  ZoneFixture f;
  std::vector<bool> activeAtSupplies;
  std::vector<bool> activeAtTemperature;
  ConversionSource plant = f.h.sim().adc().source;
  f.h.sim().adc().source = [&](uint16_t code) {
    (code == adc::kTemperatureCode ? activeAtTemperature : activeAtSupplies).push_back(Sv().Timers.Timer1->isActive());
    return plant(code);
  };
  f.h.runCycle();
  QCOMPARE(activeAtTemperature, std::vector<bool>{true});
  QCOMPARE(activeAtSupplies.size(), std::size_t(15 * 101));
  QVERIFY(std::none_of(activeAtSupplies.begin(), activeAtSupplies.end(), [](bool b) { return b; }));
  QVERIFY(Sv().Timers.Timer1->isActive());
  f.h.sim().adc().source = plant;
}

void TestMonitoringCycle::noCycleWithoutTheInputBoard() {
  ZoneFixture f;
  Sv().Boards.AdcBase = 0;
  f.mark();
  f.h.runCycle();
  QVERIFY(f.h.traceSince(f.traceStart).empty());
  QVERIFY(!Sv().Timers.Timer1->isActive());
  QVERIFY(!f.h.fireTimer(Sv().Timers.Timer1));  // stays stopped
}

void TestMonitoringCycle::clockText_data() {
  QTest::addColumn<QDateTime>("now");
  QTest::addColumn<bool>("timeShown");
  QTest::newRow("afternoon") << QDateTime(QDate(2005, 3, 4), QTime(14, 7, 9)) << true;
  QTest::newRow("midnight") << QDateTime(QDate(2005, 3, 5), QTime(0, 0, 0)) << false;
  QTest::newRow("one second after midnight") << QDateTime(QDate(2005, 3, 5), QTime(0, 0, 1)) << true;
}

void TestMonitoringCycle::clockText() {
  QFETCH(QDateTime, now);
  QFETCH(bool, timeShown);
  ZoneFixture f;
  f.h.clock().SetNow(now);
  f.h.runCycle();  // the measurements before the clock is read take well under a second
  const QLocale locale = QLocale::system();
  QString expected = locale.toString(now.date(), QLocale::ShortFormat);
  if (timeShown) expected += QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat);
  QCOMPARE(Controls.TimeDisplayMemo->toPlainText(), expected);
}

void TestMonitoringCycle::readingsAndTemperatureShown() {
  ZoneFixture f;
  Controls.PsVoltageEdits[1]->setText(QStringLiteral("5"));
  Controls.PsVoltageEdits[2]->setText(QStringLiteral("0"));
  QVERIFY(f.startZone(1));
  f.h.sim().plant().setChamberTemp(22.0);
  f.h.runCycle();
  QCOMPARE(Controls.PsVoltDisplays[1]->text(), QStringLiteral("5.00"));
  QCOMPARE(Controls.PsAmpDisplays[1]->text(), QStringLiteral("0.50"));  // 10 ohm load
  QCOMPARE(Controls.PsVoltDisplays[2]->text(), QStringLiteral("0.00"));
  QCOMPARE(Controls.ActualTempEdit->text(), QStringLiteral("22"));
  QCOMPARE(Sv().ActualTemp, 22);
}

void TestMonitoringCycle::resettingAllSkipsTheOvenSteps() {
  ZoneFixture f;
  f.h.sim().plant().setOvenFaultLine(true);
  Sv().LastTempReading = -273;  // no reading can give this
  Sv().ResettingAll = true;
  f.h.runCycle();
  QVERIFY(!Sv().OvenFault);
  QCOMPARE(Controls.ActualTempEdit->text(), QStringLiteral("-273"));
  Sv().ResettingAll = false;
  f.h.runCycle();
  QVERIFY(Sv().OvenFault);  // the fault input trips the oven
  QVERIFY(Controls.ActualTempEdit->text() != QStringLiteral("-273"));
  f.h.sim().plant().setOvenFaultLine(false);
  f.h.runCycle();
  QVERIFY(!Sv().OvenFault);  // and clears when it returns
}

// A hung converter, and an input board that reads all ones (unpowered or off the bus): the
// same failure. The dead board's fault line, read high as every bit, trips nothing.
void TestMonitoringCycle::converterThatStopsAnsweringSwitchesRunningZonesOff_data() {
  QTest::addColumn<bool>("dead");
  QTest::newRow("converter hung") << false;
  QTest::newRow("input board dead") << true;
}

void TestMonitoringCycle::converterThatStopsAnsweringSwitchesRunningZonesOff() {
  QFETCH(bool, dead);
  ZoneFixture f;
  const auto setFault = [&](bool on) {
    if (dead)
      f.h.sim().setInputBoardDead(on);
    else
      f.h.sim().plant().setConverterHung(on);
  };
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(3));
  Sv().Setup.SetTemp = 100;  // well above the chamber: only a made-up reading would trip
  Sv().TempControlOn = true;
  setFault(true);
  f.h.runCycle();
  QVERIFY(!Sv().OvenFault);
  QVERIFY(!Sv().OverTempFault);
  QCOMPARE(Controls.ActualTempEdit->text(), QStringLiteral("----"));  // no reading, not the last one
  for (int z : {1, 3}) {
    QVERIFY(Sv().ZoneFault[z]);
    QVERIFY(!Sv().ZoneRunning[z]);
    // PS11 and PS12 are set through the dead board itself: nothing reaches them.
    for (int n = 5 * (z - 1) + 1; n <= 5 * z; ++n)
      if (!dead || (n != 11 && n != 12)) QCOMPARE(f.output(n), 0.0);
  }
  QVERIFY(Sv().Timers.Timer1->isActive());
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  const MessageBoxRecord box = f.h.boxes()[0];
  QCOMPARE(box.caption, QStringLiteral("Error"));
  QCOMPARE(box.icon, MessageIcon::Error);
  QVERIFY2(box.text.startsWith(QStringLiteral("PCI-A12-16A not responding.")), qPrintable(box.text));
  QVERIFY2(box.text.contains(QStringLiteral("Zone 1, Zone 3")), qPrintable(box.text));

  QVERIFY(f.h.fireTimer(Sv().Timers.Timer1));  // told once, not every second
  QCOMPARE(f.h.boxes().size(), std::size_t(1));

  setFault(false);
  for (int n = 1; n <= kPsCount; ++n) Controls.PsVoltDisplays[n]->setText(QStringLiteral("-"));
  QVERIFY(f.h.fireTimer(Sv().Timers.Timer1));  // supervision resumes
  QVERIFY(Controls.PsVoltDisplays[15]->text() != QStringLiteral("-"));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));

  f.reset(1)->click();
  QVERIFY(f.startZone(1));
  setFault(true);  // a new failure is told again
  f.h.runCycle();
  QCOMPARE(f.h.boxes().size(), std::size_t(2));
  QVERIFY(f.h.boxes()[1].text.contains(QStringLiteral("Zone 1.")));
}

QTEST_MAIN(TestMonitoringCycle)
#include "test_monitoring_cycle.moc"
#include "state/SupervisionState.h"
