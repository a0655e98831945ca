// Over-temperature and oven-fault trips as the monitoring cycle sees them: the boundaries of
// the over-temperature, the oven fault input while zones run, the order of the two latches,
// the window in which ResettingAll holds the supervision, and a reset that meets a failure.
#include "harness/Harness.h"
#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
struct TripFixture {
  OvenHarness h;
  bool started = false;
  uint16_t temperatureRaw = 0;
  ConversionSource plantSource;

  TripFixture() {
    // Supplies disabled: zones brought up by a test are never tripped by their readings.
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) r.PsEnabled[n] = 0;
    });
    started = h.start();
    plantSource = h.sim().adc().source;
    h.sim().adc().source = [this](uint16_t select) -> uint16_t {
      if (select == adc::kTemperatureCode) return temperatureRaw;
      return plantSource ? plantSource(select) : 0;
    };
  }
  ~TripFixture() { h.sim().adc().source = plantSource; }  // the override refers to this fixture
  // The raw conversion that reads as celsius (raw / 4096 * 200, rounded; 4095 reads 200).
  void setTemperature(int celsius) {
    temperatureRaw = static_cast<uint16_t>(std::min(4095L, std::lround(celsius * 20.48)));
  }
  void switchControlOn(int setTemp) {
    Controls.SetTempEdit->setText(QString::number(setTemp));
    if (Controls.TempOnOffBtn->text() == QStringLiteral("On")) Controls.TempOnOffBtn->click();
  }
  // Every zone up with its outputs at 0.5 V, as a finished power-up leaves it.
  void bringZonesUp() {
    for (int z = 1; z <= kZoneCount; ++z) {
      Sv().ZoneRunning[z] = true;
      Sv().ZoneStarted[z] = true;
    }
    for (int n = 1; n <= kPsCount; ++n) RunHandler([n] { SetPsVoltage(Sv().Boards, n, RangeOf(n), 0.5); });
  }
  // The last word written to each supply's output register since trace index from.
  std::vector<int> lastOutputWords(std::size_t from) {
    std::vector<int> words(kPsCount + 1, -1);
    for (const PortAccess& a : h.traceSince(from))
      for (int n = 1; n <= kPsCount; ++n)
        if (a.kind == PortAccess::Kind::OutW && a.port == Sv().Boards.PsDacPort[n]) words[static_cast<std::size_t>(n)] = a.value;
    return words;
  }
};

}  // namespace

class OvenTripsTest : public QObject {
  Q_OBJECT
 private slots:
  void overTemperatureBoundaries_data() {
    QTest::addColumn<bool>("controlOn");
    QTest::addColumn<int>("setTemp");
    QTest::addColumn<int>("reading");
    QTest::addColumn<bool>("trips");
    QTest::newRow("100: 104 is within 4") << true << 100 << 104 << false;
    QTest::newRow("100: 105 trips") << true << 100 << 105 << true;
    QTest::newRow("10: 25 is not above 25") << true << 10 << 25 << false;
    QTest::newRow("10: 26 trips") << true << 10 << 26 << true;
    QTest::newRow("20: 25 is not above 25") << true << 20 << 25 << false;
    QTest::newRow("20: 26 trips") << true << 20 << 26 << true;
    QTest::newRow("control off: 100 at 200") << false << 100 << 200 << false;
    QTest::newRow("control off: 0 at 150") << false << 0 << 150 << false;
  }
  void overTemperatureBoundaries() {
    QFETCH(bool, controlOn);
    QFETCH(int, setTemp);
    QFETCH(int, reading);
    QFETCH(bool, trips);
    TripFixture f;
    QVERIFY(f.started);
    Controls.SetTempEdit->setText(QString::number(setTemp));
    if (controlOn) f.switchControlOn(setTemp);
    QCOMPARE(Sv().TempControlOn, controlOn);
    f.setTemperature(reading);
    f.h.runCycle();
    QCOMPARE(Sv().ActualTemp, reading);
    QCOMPARE(Controls.ActualTempEdit->text(), QString::number(reading));
    QCOMPARE(Sv().OverTempFault, trips);
    QCOMPARE((f.h.sim().adc().portA & AlarmLine) == 0, trips);
    QCOMPARE(Controls.flashTimer->isActive(), trips);
    QCOMPARE(Sv().TempControlOn, controlOn && !trips);
    QVERIFY(f.h.boxes().empty());
  }

  // A set point lowered while the chamber is hot: control goes On at 72 with the chamber at 84,
  // so the limit starts at 88 and follows the chamber down to 76; a chamber that rises above
  // the limit in force trips, cooling never does. The status line shows the rule meanwhile.
  void loweredSetPointCoolsWithoutTrip_data() {
    QTest::addColumn<QList<int>>("readings");  // one per cycle after control went On
    QTest::addColumn<int>("tripAt");           // index of the reading that trips, -1: none
    QTest::addColumn<QString>("cooling");      // status after the last reading that did not trip
    QTest::addColumn<QString>("recorded");     // the trip's journal details, with the limit in force
    QTest::newRow("cooling down to the set point") << QList<int>{84, 83, 81, 79, 77, 76, 75, 73, 72} << -1 << QString()
                                                   << QString();
    QTest::newRow("still cooling") << QList<int>{84, 82, 80, 78} << -1 << "cooling to 72 °C, limit 82 °C" << QString();
    QTest::newRow("steady while cooling") << QList<int>{84, 84, 84, 84} << -1 << "cooling to 72 °C, limit 88 °C" << QString();
    QTest::newRow("heating while cooling") << QList<int>{84, 80, 85} << 2 << "cooling to 72 °C, limit 84 °C"
                                           << "read 85 °C, limit 84 °C, cooling to 72 °C";
    QTest::newRow("heating once cooled") << QList<int>{84, 78, 74, 72, 77} << 4 << QString()
                                         << "read 77 °C, limit 76 °C, set 72 °C";
    QTest::newRow("rising past the first reading") << QList<int>{89} << 0 << QString()
                                                   << "read 89 °C, limit 88 °C, cooling to 72 °C";
  }
  void loweredSetPointCoolsWithoutTrip() {
    QFETCH(QList<int>, readings);
    QFETCH(int, tripAt);
    QFETCH(QString, cooling);
    QFETCH(QString, recorded);
    TripFixture f;
    QVERIFY(f.started);
    f.switchControlOn(85);
    f.setTemperature(84);
    f.h.runCycle();
    Controls.TempOnOffBtn->click();  // Off
    f.switchControlOn(72);           // 12 C lower, the chamber 12 C above it
    QVERIFY(Sv().TempControlOn);
    for (int i = 0; i < readings.size(); ++i) {
      f.setTemperature(readings[i]);
      f.h.runCycle();
      QVERIFY2(Sv().OverTempFault == (i == tripAt), qPrintable(QStringLiteral("reading %1 at %2").arg(readings[i]).arg(i)));
      if (Sv().OverTempFault) break;
      if (i + 1 == readings.size() || i + 1 == tripAt) QCOMPARE(CoolingText(), cooling);
    }
    QCOMPARE(Sv().OverTempFault, tripAt >= 0);
    if (Sv().OverTempFault) QCOMPARE(CoolingText(), QString());  // control is off
    const std::deque<JournalLine> events = RecentEvents();
    const auto trip = std::find_if(events.rbegin(), events.rend(),
                                   [](const JournalLine& line) { return line.event == QStringLiteral("Over-temperature"); });
    QCOMPARE(trip == events.rend() ? QString() : trip->details, recorded);
  }

  // The oven fault input while every zone runs: all outputs to 0 V, every button "Start",
  // control marked off, the plate flashing, no output line changed. The input going low
  // clears the plate; the zones stay off.
  void ovenFaultWhileZonesRun() {
    TripFixture f;
    QVERIFY(f.started);
    f.h.sim().dac().calibration.fill(0);  // 0 V writes the count 0
    f.switchControlOn(40);
    f.bringZonesUp();
    f.setTemperature(30);
    const uint8_t portA = f.h.sim().adc().portA;
    std::size_t from = f.h.traceSize();
    f.h.sim().plant().setOvenFaultLine(true);
    f.h.runCycle();

    QVERIFY(Sv().OvenFault);
    QVERIFY(!Sv().OverTempFault);
    const std::vector<int> words = f.lastOutputWords(from);
    for (int n = 1; n <= kPsCount; ++n) QCOMPARE(words[static_cast<std::size_t>(n)], 0);
    for (int z = 1; z <= kZoneCount; ++z) {
      QVERIFY(!Sv().ZoneRunning[z]);
      QCOMPARE(Controls.ZoneStartStopBtns[z]->text(), QStringLiteral("Start"));
    }
    QVERIFY(!Sv().TempControlOn);
    QCOMPARE(Controls.TempOnOffBtn->text(), QStringLiteral("On"));
    QCOMPARE(f.h.sim().adc().portA, portA);
    QVERIFY(!Sv().Timers.OvenPulseTimer->isActive());
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    QCOMPARE(ShownImage(Controls.ovenFaultImage), 1);

    from = f.h.traceSize();
    f.h.runCycle();  // input still high: nothing more
    QVERIFY(f.lastOutputWords(from) == std::vector<int>(kPsCount + 1, -1));
    QVERIFY(Sv().OvenFault);

    f.h.sim().plant().setOvenFaultLine(false);
    f.h.runCycle();
    QVERIFY(!Sv().OvenFault);
    QCOMPARE(ShownImage(Controls.ovenFaultImage), 0);
    for (int z = 1; z <= kZoneCount; ++z) QVERIFY(!Sv().ZoneRunning[z]);
    QVERIFY(!Sv().TempControlOn);
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    QVERIFY(!Controls.flashTimer->isActive());
  }

  // An oven fault that arrives while an over-temperature is latched trips only after the
  // operator's Reset.
  void ovenFaultWaitsForTheOverTemperatureReset() {
    TripFixture f;
    QVERIFY(f.started);
    f.switchControlOn(100);
    f.setTemperature(150);
    f.h.runCycle();
    QVERIFY(Sv().OverTempFault);
    f.h.sim().plant().setOvenFaultLine(true);
    f.h.runCycle();
    f.h.runCycle();
    QVERIFY(!Sv().OvenFault);
    Controls.OvenResetBtn->click();
    QVERIFY(!Sv().OverTempFault);
    f.h.runCycle();
    QVERIFY(Sv().OvenFault);
    QVERIFY(!Sv().OverTempFault);  // control is off after the Reset
  }

  // While ResettingAll is set the cycle measures the temperature but evaluates neither trip
  // nor clear and leaves the display alone.
  void resettingAllHoldsTheOvenSupervision() {
    TripFixture f;
    QVERIFY(f.started);
    f.switchControlOn(20);
    f.setTemperature(150);
    f.h.sim().plant().setOvenFaultLine(true);
    const QString shown = Controls.ActualTempEdit->text();
    Sv().ResettingAll = true;
    f.h.runCycle();
    Sv().ResettingAll = false;
    QCOMPARE(Sv().ActualTemp, 150);
    QCOMPARE(Controls.ActualTempEdit->text(), shown);
    QVERIFY(!Sv().OverTempFault && !Sv().OvenFault && Sv().TempControlOn);

    f.h.runCycle();
    QVERIFY(Sv().OverTempFault);
    QVERIFY(!Sv().OvenFault);
    QCOMPARE(Controls.ActualTempEdit->text(), QStringLiteral("150"));

    // A latched oven fault is not cleared inside the window either.
    Controls.OvenResetBtn->click();
    f.h.runCycle();
    QVERIFY(Sv().OvenFault);
    f.h.sim().plant().setOvenFaultLine(false);
    Sv().ResettingAll = true;
    f.h.runCycle();
    Sv().ResettingAll = false;
    QVERIFY(Sv().OvenFault);
    f.h.runCycle();
    QVERIFY(!Sv().OvenFault);
  }

  // A trip whose reset fails still leaves the supervision running: the error is shown once,
  // and the next cycles evaluate the temperature and the oven input again.
  void failedResetKeepsSupervising() {
    TripFixture f;
    QVERIFY(f.started);
    f.setTemperature(30);
    f.h.sim().plant().setOvenFaultLine(true);
    {
      RefusingPort refusing(f.h.sim(), Sv().Boards.PsDacPort[6]);
      f.h.runCycle();
    }
    QCOMPARE(f.h.boxes().size(), std::size_t(1));
    QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Port write refused."));
    QVERIFY(Sv().OvenFault);
    QVERIFY(!Sv().ResettingAll);
    QVERIFY(Sv().Timers.Timer1->isActive());
    f.h.sim().plant().setOvenFaultLine(false);
    f.h.runCycle();
    QVERIFY(!Sv().OvenFault);
    f.switchControlOn(10);  // the chamber at 30 cools towards 10; above 34 it trips
    f.setTemperature(35);
    f.h.runCycle();
    QVERIFY(Sv().OverTempFault);
  }
};

QTEST_MAIN(OvenTripsTest)
#include "test_oven_trips.moc"
