// The safe state written when supervision ends: its counts learnt from the calibration while
// the boards answer, then writes only, supplies first, then the set point, then port A whole;
// every write tried when one fails; a calibration that cannot be read gives the uncalibrated
// zero and says so.
#include "BoardsFixture.h"
#include "io/AnalogOut.h"
#include "io/SafeState.h"
#include "platform/Errors.h"

#include <QTest>
#include <algorithm>

namespace {
// Drives every output away from its safe value: supplies at a high set point, the oven set
// point up, V++ on, alarm off, and the spare bits of port A in a given pattern.
void DriveEverythingOn(BoardsFixture& f, uint8_t spareBits) {
  for (int ps = 1; ps <= kPsCount; ++ps) {
    Sv().Setup.MaxVoltsTenths[ps] = 50;
    SetPsVoltage(Sv().Boards, ps, RangeOf(ps), 4.0);
  }
  WriteTempDac(Sv().Boards, 3000);
  const uint16_t portA = Sv().Boards.AdcBase + adc::kPortA;
  f.sim().OutB(portA, static_cast<uint8_t>((0xFF & ~VppLine & ~0x1F) | spareBits));
}

uint16_t CalibratedZero(BoardsFixture& f, int channel) { return f.dac().calibration[2 * channel]; }

bool IsRead(const PortAccess& a) { return a.kind == PortAccess::Kind::InB || a.kind == PortAccess::Kind::InW; }

// The calibration region answers no read.
class UnreadableCalibration final : public PortBackend {
 public:
  explicit UnreadableCalibration(PortBackend& inner) : inner_(inner) { SetPortBackend(this); }
  ~UnreadableCalibration() override { SetPortBackend(&inner_); }
  uint8_t InB(uint16_t port) override {
    if (port >= Sv().Boards.DacCalBase && port < Sv().Boards.DacCalBase + pci::kPortsPerRegion) throw HardwareError(QStringLiteral("short read"));
    return inner_.InB(port);
  }
  void OutB(uint16_t port, uint8_t value) override { inner_.OutB(port, value); }
  uint16_t InW(uint16_t port) override { return inner_.InW(port); }
  void OutW(uint16_t port, uint16_t value) override { inner_.OutW(port, value); }

 private:
  PortBackend& inner_;
};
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
    const SafeStateCounts counts = ReadSafeStateCounts(Sv().Boards);
    QCOMPARE(counts.readFailure, std::optional<QString>());
    // The calibration changes (or goes) afterwards: the counts learnt before are written.
    for (int channel = 0; channel < 16; ++channel) f.setCalibration(channel, 99, 99);
    DriveEverythingOn(f, static_cast<uint8_t>(spareBits));
    for (int channel = 0; channel < 16; ++channel)
      f.setCalibration(channel, static_cast<uint8_t>(zeroByte + channel), static_cast<uint8_t>(20 + channel));
    const std::size_t from = f.h.traceSize();

    QCOMPARE(WriteSafeState(Sv().Boards, counts), std::optional<QString>());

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
    QCOMPARE(f.sim().adc().portA, kSafePortA);

    // Writes only: the fifteen supplies, the set point, port A, in that order.
    const std::vector<PortAccess> trace = f.h.traceSince(from);
    QVERIFY2(std::none_of(trace.begin(), trace.end(), IsRead), qPrintable(DescribeTrace(trace)));
    std::vector<uint16_t> ports;
    for (const PortAccess& a : trace) ports.push_back(a.port);
    std::vector<uint16_t> expected;
    for (int ps = 1; ps <= kPsCount; ++ps) expected.push_back(Sv().Boards.PsDacPort[ps]);
    expected.push_back(Sv().Boards.DacBase);
    expected.push_back(Sv().Boards.AdcBase + adc::kPortA);
    QCOMPARE(ports, expected);
  }

  // A write that fails does not stop the others; its error is returned.
  void failedWriteDoesNotStopTheRest() {
    BoardsFixture f;
    const SafeStateCounts counts = ReadSafeStateCounts(Sv().Boards);
    DriveEverythingOn(f, 0);
    const uint16_t refused = Sv().Boards.PsDacPort[3];
    const uint16_t leftOn = f.dac().output[PsOutputChannel(3)];
    std::optional<QString> failure;
    {
      RefusingPort refusing(f.sim(), refused);
      failure = WriteSafeState(Sv().Boards, counts);
    }
    QCOMPARE(failure, std::optional<QString>(QStringLiteral("Port write refused")));
    QCOMPARE(f.dac().output[PsOutputChannel(3)], leftOn);
    for (int ps : {1, 2, 4, 15}) QCOMPARE(f.dac().output[PsOutputChannel(ps)], CalibratedZero(f, PsOutputChannel(ps)));
    QCOMPARE(f.dac().output[0], CalibratedZero(f, 0));
    QVERIFY(!f.plant().vppOn());
    QVERIFY(f.plant().alarmActive());
  }

  // Calibration that cannot be read when the counts are learnt: the uncalibrated zero, and
  // the read named as what failed.
  void unreadableCalibration() {
    BoardsFixture f;
    for (int channel = 0; channel < 16; ++channel) f.setCalibration(channel, 5, 9);
    SafeStateCounts counts;
    {
      UnreadableCalibration unreadable(f.sim());
      counts = ReadSafeStateCounts(Sv().Boards);
    }
    QCOMPARE(counts.readFailure, std::optional<QString>(QStringLiteral("short read")));
    DriveEverythingOn(f, 0);
    QCOMPARE(WriteSafeState(Sv().Boards, counts), std::optional<QString>());
    for (int ps = 1; ps <= kPsCount; ++ps)
      if (PsOutputChannel(ps) != 0) QCOMPARE(f.dac().output[PsOutputChannel(ps)], uint16_t(0));
    QCOMPARE(f.dac().output[0], uint16_t(0));
    QVERIFY(f.plant().alarmActive());
  }
};

QTEST_MAIN(SafeStateTest)
#include "test_safe_state.moc"
#include "state/SupervisionState.h"
