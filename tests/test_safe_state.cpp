// The safe state written when supervision ends: every output register at its switched-off
// value, the port A lines by read-modify-write, and every write tried when one fails.
#include "BoardsFixture.h"
#include "io/AnalogOut.h"
#include "io/SafeState.h"

#include <QtTest>

namespace {
// Drives every output away from its safe value: supplies at a high set point, the oven set
// point up, V++ on, alarm off, and the spare bits of port A in a given pattern.
void DriveEverythingOn(BoardsFixture& f, uint8_t spareBits) {
  for (int ps = 1; ps <= kPsCount; ++ps) {
    Setup.MaxVoltsTenths[ps] = 50;
    SetPsVoltage(ps, 4.0);
  }
  WriteTempDac(3000);
  const uint16_t portA = AdcBase + adc::kPortA;
  f.sim().OutB(portA, static_cast<uint8_t>((0xFF & ~VppLine & ~0x1F) | spareBits));
}

uint16_t CalibratedZero(BoardsFixture& f, int channel) { return f.dac().calibration[2 * channel]; }
}  // namespace

class SafeStateTest : public QObject {
  Q_OBJECT
 private slots:
  void everyOutputSwitchedOff_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("zeroByte");
    QTest::addColumn<int>("spareBits");
    QTest::newRow("16 channels, no correction") << 16 << 0 << 0x00;
    QTest::newRow("16 channels, calibrated zero") << 16 << 12 << 0x15;
    QTest::newRow("8 channels, calibrated zero") << 8 << 7 << 0x0A;
  }
  void everyOutputSwitchedOff() {
    QFETCH(int, channels);
    QFETCH(int, zeroByte);
    QFETCH(int, spareBits);
    BoardsFixture f(SimConfig{.outputChannels = channels});
    for (int channel = 0; channel < 16; ++channel)
      f.setCalibration(channel, static_cast<uint8_t>(zeroByte + channel), static_cast<uint8_t>(20 + channel));
    DriveEverythingOn(f, static_cast<uint8_t>(spareBits));
    const std::size_t from = f.h.traceSize();

    QCOMPARE(WriteSafeState(), std::optional<QString>());

    for (int ps = 1; ps <= kPsCount; ++ps) {
      const int channel = PsOutputChannel(ps);
      if (channel == 0) {
        QCOMPARE(f.sim().adc().analogOut[ps - 11], uint16_t(0));
      } else if (channel < channels) {
        QCOMPARE(f.dac().output[channel], CalibratedZero(f, channel));  // as a trip writes 0 V
        QCOMPARE(f.plant().supplySetPoint(ps), 0.0);
      }
    }
    QCOMPARE(f.dac().output[0], CalibratedZero(f, 0));  // the oven's Off
    QVERIFY(!f.plant().vppOn());
    QVERIFY(f.plant().alarmActive());
    QVERIFY(!f.plant().ovenResetActive());
    QCOMPARE(f.sim().adc().portA & 0x1F, spareBits);  // spare bits untouched

    // Port A is only ever written by read-modify-write: each write follows a read of it
    // and changes one line.
    const uint16_t portA = AdcBase + adc::kPortA;
    const auto trace = f.h.traceSince(from);
    int writes = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].port != portA || trace[i].kind != PortAccess::Kind::OutB) continue;
      ++writes;
      QVERIFY(i > 0 && trace[i - 1].port == portA && trace[i - 1].kind == PortAccess::Kind::InB);
      const uint16_t changed = trace[i].value ^ trace[i - 1].value;
      QVERIFY2(changed == VppLine || changed == AlarmLine, qPrintable(DescribeTrace(trace)));
    }
    QCOMPARE(writes, 2);
  }

  // A write that fails does not stop the others; its error is returned.
  void failedWriteDoesNotStopTheRest() {
    BoardsFixture f;
    DriveEverythingOn(f, 0);
    const uint16_t refused = PsDacPort[3];
    const uint16_t leftOn = f.dac().output[PsOutputChannel(3)];
    std::optional<QString> failure;
    {
      RefusingPort refusing(f.sim(), refused);
      failure = WriteSafeState();
    }
    QCOMPARE(failure, std::optional<QString>(QStringLiteral("Port write refused")));
    QCOMPARE(f.dac().output[PsOutputChannel(3)], leftOn);
    for (int ps : {1, 2, 4, 15}) QCOMPARE(f.dac().output[PsOutputChannel(ps)], CalibratedZero(f, PsOutputChannel(ps)));
    QCOMPARE(f.dac().output[0], CalibratedZero(f, 0));
    QVERIFY(!f.plant().vppOn());
    QVERIFY(f.plant().alarmActive());
  }
};

QTEST_MAIN(SafeStateTest)
#include "test_safe_state.moc"
