// When the simulated plant brings its outputs up to date: a set-point write starts the
// approach at the write, whichever board carries the supply, and conversions of other inputs
// in between neither restart nor hold it.
#include "BoardsFixture.h"
#include "io/AnalogIn.h"
#include "io/AnalogOut.h"

#include <QTest>

class SimPlantUpdatesTest : public QObject {
  Q_OBJECT
 private slots:
  void approachStartsAtTheWrite_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("otherPs");
    QTest::newRow("PS2 on the output board") << 2 << 3;
    QTest::newRow("PS11 on the input board's analog output") << 11 << 1;
    QTest::newRow("PS12 on the input board's analog output") << 12 << 11;
    QTest::newRow("PS15 on the output board") << 15 << 14;
  }
  void approachStartsAtTheWrite() {
    QFETCH(int, ps);
    QFETCH(int, otherPs);
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[ps] = 50;
    SetPsVoltage(Sv().Boards, ps, RangeOf(ps), 4.0);
    const uint32_t half = Plant::kDefaultSettleMs / 2;
    f.h.clock().Advance(half - 20);
    ReadPsVoltage(Sv().Boards, otherPs, RangeOf(otherPs));  // 5 ms and one conversion
    ReadPsCurrent(Sv().Boards, otherPs, RangeOf(otherPs));  // 10 ms and 100 conversions
    const double read = ReadPsVoltage(Sv().Boards, ps, RangeOf(ps));  // converts after its own 5 ms: at half the settle time
    QVERIFY2(std::abs(read - 2.0) < 0.01, qPrintable(QString::number(read)));
    f.h.clock().Advance(half);
    QVERIFY(std::abs(f.plant().supplyVolts(ps) - 4.0) < 0.002);
  }

  // A new rating, with no write: the supply's next reading starts its approach to the
  // voltage the same count now means.
  void ratingChangeSeenWithoutAWrite() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[4] = 50;
    SetPsVoltage(Sv().Boards, 4, RangeOf(4), 2.0);
    f.h.clock().Advance(1000);
    QVERIFY(std::abs(f.plant().supplyVolts(4) - 2.0) < 0.002);
    Sv().Setup.MaxVoltsTenths[4] = 100;  // the same count now means twice the volts
    ReadPsVoltage(Sv().Boards, 1, RangeOf(1));
    QVERIFY(std::abs(f.plant().supplyVolts(4) - 2.0) < 0.002);
    f.h.clock().Advance(Plant::kDefaultSettleMs);
    QVERIFY(std::abs(f.plant().supplyVolts(4) - 4.0) < 0.003);
  }
};

QTEST_MAIN(SimPlantUpdatesTest)
#include "test_sim_plant_updates.moc"
#include "state/SupervisionState.h"
