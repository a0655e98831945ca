// Set points of the supplies and of the oven: counts, calibration, register sequences.
#include "BoardsFixture.h"
#include "io/AnalogOut.h"
#include "platform/Errors.h"

#include <QTest>
#include <cmath>
#include <limits>

// Drives SetPsVoltage, PsSetPointCount and WriteTempDac against simulated boards and checks both
// the value that arrives and the exact port accesses that carry it. Qt Test runs a slot once for
// each row of the _data slot of the same name. The tests of writes build a BoardsFixture, put
// limits into the shared Sv().Setup and calibration bytes into the simulated board, then make the
// call. The setup has to come first, because RangeOf is evaluated as the call is made.
class AnalogOutTest : public QObject {
  Q_OBJECT
 private slots:
  // The expected values follow count = volts / (max - min) * 4096, then, on calibrated channels,
  // written = count + zero - count * (zero + span) / 4096.
  void setPsVoltage_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("maxVoltsTenths");
    QTest::addColumn<int>("minVolts");
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("zero");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("written");
    // Calibrated channels.
    QTest::newRow("3.1 V of 5 V, no correction") << 1 << 50 << 0 << 3.1 << 0 << 0 << 2540;
    // 3.1 / 5 * 4096 rounds to 2540; 2540 + 10 - 2540 * 30 / 4096 is about 2531.4, written as
    // 2531.
    QTest::newRow("3.1 V of 5 V, z 10 s 20") << 1 << 50 << 0 << 3.1 << 10 << 20 << 2531;
    QTest::newRow("0 V writes the zero byte") << 2 << 50 << 0 << 0.0 << 10 << 20 << 10;
    // Full scale is 4096 counts, one more than 12 bits hold, so the write stops at 4095.
    QTest::newRow("full span 4096 -> 4095") << 3 << 50 << 0 << 5.0 << 0 << 0 << 4095;
    QTest::newRow("full span corrected") << 4 << 50 << 0 << 5.0 << 10 << 20 << 4076;
    // The minimum narrows the span to 15 - 5 = 10 V but is not subtracted from the set point: 7.5
    // / 10 * 4096 = 3072.
    QTest::newRow("minimum volts shrink the span") << 6 << 150 << 5 << 7.5 << 0 << 0 << 3072;
    QTest::newRow("PS5 on channel 10") << 5 << 100 << 0 << 2.5 << 7 << 9 << 1027;
    // Beyond the range: held at the ends, never wrapped into 12 bits.
    QTest::newRow("above span held at full scale") << 7 << 50 << 0 << 7.0 << 10 << 20 << 4076;
    QTest::newRow("far above span") << 8 << 50 << 0 << 1e12 << 0 << 0 << 4095;
    QTest::newRow("negative volts held at zero") << 9 << 50 << 0 << -1.0 << 10 << 20 << 10;
    // A maximum of 2 V under a minimum of 5 V gives a span of -3 V and so a negative count, which
    // is held at 0 before the zero byte is added.
    QTest::newRow("negative span held at zero") << 10 << 20 << 5 << 3.0 << 10 << 20 << 10;
    // The input board's outputs: no calibration.
    QTest::newRow("PS11 3.1 V") << 11 << 50 << 0 << 3.1 << 10 << 20 << 2540;
    QTest::newRow("PS12 full span 4096 -> 4095") << 12 << 50 << 0 << 5.0 << 10 << 20 << 4095;
    QTest::newRow("PS11 above span") << 11 << 50 << 0 << 7.0 << 10 << 20 << 4095;
    // A 4096 V span makes one volt one count, so the fraction reaches the rounding unchanged: ties
    // go to the even count.
    QTest::newRow("PS11 tie 2.5 -> 2") << 11 << 40960 << 0 << 2.5 << 0 << 0 << 2;
    QTest::newRow("PS12 tie 3.5 -> 4") << 12 << 40960 << 0 << 3.5 << 0 << 0 << 4;
  }
  void setPsVoltage() {
    QFETCH(int, ps);
    QFETCH(int, maxVoltsTenths);
    QFETCH(int, minVolts);
    QFETCH(double, volts);
    QFETCH(int, zero);
    QFETCH(int, span);
    QFETCH(int, written);
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[ps] = maxVoltsTenths;
    Sv().Setup.MinVolts[ps] = minVolts;
    const int channel = PsOutputChannel(ps);
    // PS 11 and 12 get no calibration bytes, so the zero and span in their rows must have no
    // effect on the result.
    if (ps != 11 && ps != 12) f.setCalibration(channel, static_cast<uint8_t>(zero), static_cast<uint8_t>(span));
    const uint32_t before = f.h.clock().TickCount();

    const auto trace = f.traceOf([&] { SetPsVoltage(Sv().Boards, ps, RangeOf(ps), volts); });

    const auto value = static_cast<uint16_t>(written);
    std::vector<PortAccess> expected;
    if (ps == 11 || ps == 12) {
      expected = {OutW(Sv().Boards.AdcBase + (ps == 11 ? 12 : 14), value)};
      QCOMPARE(f.h.clock().TickCount(), before);  // no pause
      QCOMPARE(f.sim().adc().analogOut[ps - 11], value);
    } else {
      // Each channel has two calibration bytes, zero then span, and a 16-bit output register,
      // hence the factor 2 in both addresses.
      const auto cal = static_cast<uint16_t>(Sv().Boards.DacCalBase + 2 * channel);
      expected = {InB(cal, zero), InB(cal + 1, span), OutW(Sv().Boards.DacBase + 2 * channel, value)};
      // The calibrated path takes 5 ticks of the virtual clock; the direct path above takes none.
      QCOMPARE(f.h.clock().TickCount(), before + 5);
      QCOMPARE(f.dac().output[channel], value);
    }
    QVERIFY2(trace == expected, qPrintable(DescribeTrace(trace)));
  }

  // The calibration bytes are read from the board at every write, never cached.
  void calibrationReadAtEveryWrite() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[1] = 50;
    f.setCalibration(1, 10, 20);
    SetPsVoltage(Sv().Boards, 1, RangeOf(1), 3.1);
    QCOMPARE(f.dac().output[1], uint16_t(2531));
    f.setCalibration(1, 0, 0);
    // The same voltage again: a remembered calibration pair would repeat 2531.
    SetPsVoltage(Sv().Boards, 1, RangeOf(1), 3.1);
    QCOMPARE(f.dac().output[1], uint16_t(2540));
  }

  void refusedSetPoints_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("maxVoltsTenths");
    QTest::addColumn<int>("minVolts");
    QTest::addColumn<double>("volts");
    QTest::addColumn<QString>("error");
    QTest::newRow("zero span") << 7 << 50 << 5 << 1.0 << "PS 7 cannot be set: its maximum voltage equals its minimum";
    QTest::newRow("zero span, both zero") << 11 << 0 << 0 << 0.5
                                          << "PS 11 cannot be set: its maximum voltage equals its minimum";
    QTest::newRow("not a number") << 3 << 50 << 0 << std::numeric_limits<double>::quiet_NaN()
                                  << "PS 3 cannot be set: the voltage is not a number";
    // Both faults at once: the check for a number comes before the one for the span.
    QTest::newRow("not a number, zero span") << 12 << 50 << 5 << std::numeric_limits<double>::quiet_NaN()
                                             << "PS 12 cannot be set: the voltage is not a number";
  }
  // A refusal must throw before the first port access, so the trace has to stay empty as well as
  // the text match.
  void refusedSetPoints() {
    QFETCH(int, ps);
    QFETCH(int, maxVoltsTenths);
    QFETCH(int, minVolts);
    QFETCH(double, volts);
    QFETCH(QString, error);
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[ps] = maxVoltsTenths;
    Sv().Setup.MinVolts[ps] = minVolts;
    QString caught;
    // The exception is caught inside the traced call, so traceOf still returns its trace. If
    // nothing is thrown, caught stays empty and the comparison fails.
    const auto trace = f.traceOf([&] {
      try {
        SetPsVoltage(Sv().Boards, ps, RangeOf(ps), volts);
      } catch (const HardwareError& e) {
        caught = e.text();
      }
    });
    QCOMPARE(caught, error);
    QVERIFY2(trace.empty(), qPrintable(DescribeTrace(trace)));  // nothing read, nothing written
  }

  // Switching off never fails: 0 V on a zero span is count 0, corrected as usual.
  void zeroSpanSwitchesOff() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[7] = 50;
    Sv().Setup.MinVolts[7] = 5;
    f.setCalibration(PsOutputChannel(7), 12, 30);
    // A value left from before, so that reading 12 afterwards proves a write took place.
    f.dac().output[PsOutputChannel(7)] = 999;
    SetPsVoltage(Sv().Boards, 7, RangeOf(7), 0.0);
    QCOMPARE(f.dac().output[PsOutputChannel(7)], uint16_t(12));
    QCOMPARE(PsSetPointCount(7, RangeOf(7), 0.0), 0);
  }

  void writeTempDac_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("zero");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("written");
    QTest::newRow("100 degrees, z 10 s 20") << 2048 << 10 << 20 << 2043;
    QTest::newRow("off writes the zero byte") << 0 << 10 << 20 << 10;
    QTest::newRow("4096 -> 4095") << 4096 << 0 << 0 << 4095;
    QTest::newRow("4096 corrected") << 4096 << 10 << 20 << 4076;
    // Unlike a supply's count, this one is not cut to 4096 before the correction, which would give
    // 4076; only the corrected result is held.
    QTest::newRow("large count held at 4095") << 100000 << 10 << 20 << 4095;
    QTest::newRow("negative count held at 0") << -500 << 0 << 0 << 0;
    // -5 + 10 gives 5; holding the count at 0 first would give 10.
    QTest::newRow("negative count with zero byte") << -5 << 10 << 20 << 5;
  }
  void writeTempDac() {
    QFETCH(int, count);
    QFETCH(int, zero);
    QFETCH(int, span);
    QFETCH(int, written);
    BoardsFixture f;
    // The oven's set point uses channel 0, so its registers sit at the two base addresses
    // themselves.
    f.setCalibration(0, static_cast<uint8_t>(zero), static_cast<uint8_t>(span));
    const uint32_t before = f.h.clock().TickCount();
    const auto trace = f.traceOf([&] { WriteTempDac(Sv().Boards, count); });
    const std::vector<PortAccess> expected = {InB(Sv().Boards.DacCalBase, zero), InB(Sv().Boards.DacCalBase + 1, span),
                                              OutW(Sv().Boards.DacBase, static_cast<uint16_t>(written))};
    QVERIFY2(trace == expected, qPrintable(DescribeTrace(trace)));
    QCOMPARE(f.h.clock().TickCount(), before + 5);
  }

  // The uncorrected count as the settings checks see it.
  void setPointCount_data() {
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("count");
    QTest::newRow("3.1 V") << 3.1 << 2540;
    // The count keeps the full 4096 here; the limit of 4095 belongs to the write.
    QTest::newRow("span") << 5.0 << 4096;
    QTest::newRow("above span") << 9.0 << 4096;
    QTest::newRow("negative") << -2.0 << 0;
  }
  void setPointCount() {
    QFETCH(double, volts);
    QFETCH(int, count);
    BoardsFixture f;
    // MinVolts[1] is not set here: the expected counts rest on the fixture leaving it at 0.
    Sv().Setup.MaxVoltsTenths[1] = 50;
    QCOMPARE(PsSetPointCount(1, RangeOf(1), volts), count);
  }
};

QTEST_MAIN(AnalogOutTest)
#include "test_analog_out.moc"
#include "state/SupervisionState.h"
