// Measurements of supply voltage, supply current and oven temperature: register sequences,
// scaling, averaging and the bounded wait for the converter.
#include "BoardsFixture.h"
#include "io/AnalogIn.h"
#include "platform/Errors.h"

#include <QTest>
#include <functional>

namespace {
// The register-sequence tests expect this value from a single status read per conversion, so there
// the simulated converter is already done when first polled.
constexpr uint8_t kDone = 0xA0;  // status with both done bits

// Hung and Dead are switched on in the simulation itself; ResultAllOnes needs the wrapper below,
// because there the status must still read as done while only the result is bad.
enum class Fault { Hung, Dead, ResultAllOnes };

// In front of the simulated machine while it lives: when active, the result register reads
// all ones (the read still reaches the machine and its trace).
class AllOnesResult final : public PortBackend {
 public:
  // Construction puts the wrapper in the port path and destruction puts the machine back, so the
  // machine must outlive it: declare it after the fixture, and it is destroyed first.
  AllOnesResult(SimMachine& inner, uint16_t adcBase) : inner_(inner), result_(adcBase) { SetPortBackend(this); }
  ~AllOnesResult() override { SetPortBackend(&inner_); }
  uint8_t InB(uint16_t port) override { return inner_.InB(port); }
  void OutB(uint16_t port, uint8_t value) override { inner_.OutB(port, value); }
  // The machine is read first even when the value is then replaced, so the access is still counted
  // in the trace. Only the word read at the base address changes; the select read-back at base + 2
  // and the status byte pass through untouched.
  uint16_t InW(uint16_t port) override {
    const uint16_t value = inner_.InW(port);
    return active && port == result_ ? uint16_t(0xFFFF) : value;
  }
  void OutW(uint16_t port, uint16_t value) override { inner_.OutW(port, value); }
  // Starts false, so an installed wrapper is a plain pass-through until a test sets this.
  bool active = false;

 private:
  SimMachine& inner_;
  uint16_t result_;
};
}  // namespace

// Qt Test runs each function once per row of its _data partner. Every run builds its own
// BoardsFixture and only then changes the setup or the converter's source.
class AnalogInTest : public QObject {
  Q_OBJECT
 private slots:
  // The rated voltage picks the span that 4096 counts cover: 10 V up to 100 tenths, 20 V from 101
  // to 200, 40 V from 201. The rows sit on both sides of each limit: 2048 counts give 2048 * 20 /
  // 4096 = 10.0 at 10.1 V, but 20.0 at 20.1 V.
  void voltageScaling_data() {
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("maxVoltsTenths");
    QTest::addColumn<double>("volts");
    QTest::newRow("4095 at 10.0 V") << 4095 << 100 << 9.99755859375;
    QTest::newRow("4095 at 15.0 V") << 4095 << 150 << 19.9951171875;
    QTest::newRow("4095 at 20.0 V reads twice") << 4095 << 200 << 19.9951171875;
    QTest::newRow("4095 at 25.0 V") << 4095 << 250 << 39.990234375;
    QTest::newRow("2048 at 10.1 V") << 2048 << 101 << 10.0;
    QTest::newRow("2048 at 20.1 V") << 2048 << 201 << 20.0;
    QTest::newRow("1 at 5.0 V") << 1 << 50 << 10.0 / 4096;
    QTest::newRow("0") << 0 << 250 << 0.0;
  }
  void voltageScaling() {
    QFETCH(int, raw);
    QFETCH(int, maxVoltsTenths);
    QFETCH(double, volts);
    BoardsFixture f;
    // Must come before the read below, as the rating decides which range the counts are scaled
    // with.
    Sv().Setup.MaxVoltsTenths[4] = maxVoltsTenths;
    f.sim().adc().source = [raw](uint16_t) { return static_cast<uint16_t>(raw); };
    QCOMPARE(ReadPsVoltage(Sv().Boards, 4, RangeOf(4)), volts);
  }

  // The 100 samples are averaged to a whole count, with halves going to the even neighbour, and
  // then scaled by maxAmps / 2048. Sums of 150 and 250 (1.5 and 2.5) both give 2, while 350 (3.5)
  // gives 4. Rounding halves up would turn the 250 row into 3.
  void currentAverage_data() {
    QTest::addColumn<int>("high");       // samples of `value`, the rest read 0
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maxAmps");
    QTest::addColumn<double>("amps");
    QTest::newRow("sum 150 -> 2") << 50 << 3 << 5 << 2 * 5 / 2048.0;
    QTest::newRow("sum 250 -> 2") << 50 << 5 << 5 << 2 * 5 / 2048.0;
    QTest::newRow("sum 350 -> 4") << 50 << 7 << 5 << 4 * 5 / 2048.0;
    // One sample of 149 and 99 zeros average 1.49, which rounds down to 1.
    QTest::newRow("sum 149 -> 1") << 1 << 149 << 8 << 1 * 8 / 2048.0;
    QTest::newRow("full scale") << 100 << 4095 << 5 << 4095 * 5 / 2048.0;
    QTest::newRow("half scale, 20 A") << 100 << 2048 << 20 << 20.0;
  }
  void currentAverage() {
    QFETCH(int, high);
    QFETCH(int, value);
    QFETCH(int, maxAmps);
    QFETCH(double, amps);
    BoardsFixture f;
    Sv().Setup.MaxAmps[2] = maxAmps;
    int conversion = 0;
    // The source is asked once per conversion, so the counter both shapes the samples and proves
    // below that exactly 100 were taken, with none discarded first.
    f.sim().adc().source = [&](uint16_t) { return static_cast<uint16_t>(conversion++ < high ? value : 0); };
    QCOMPARE(ReadPsCurrent(Sv().Boards, 2, RangeOf(2)), amps);
    QCOMPARE(conversion, 100);
  }

  // Degrees are raw * 200 / 4096, rounded with halves to even: 256 gives 12.5 and reads 12, 768
  // gives 37.5 and reads 38.
  void temperature_data() {
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("celsius");
    QTest::newRow("256 -> 12") << 256 << 12;
    QTest::newRow("768 -> 38") << 768 << 38;
    QTest::newRow("4095 -> 200") << 4095 << 200;
    QTest::newRow("2048 -> 100") << 2048 << 100;
    QTest::newRow("0") << 0 << 0;
  }
  void temperature() {
    QFETCH(int, raw);
    QFETCH(int, celsius);
    BoardsFixture f;
    f.sim().adc().source = [raw](uint16_t) { return static_cast<uint16_t>(raw); };
    QCOMPARE(ReadTemperature(Sv().Boards), celsius);
  }

  // Byte writes of the select code: offset 3 keeps what the last word write left there.
  void voltageRegisterSequence() {
    BoardsFixture f;
    // Leaves 0x01 in the high byte. The byte write of 0x94 then makes the full code 0x0194, the
    // only one for which the source returns 1234.
    f.sim().adc().select = 0x0105;
    f.sim().adc().source = [](uint16_t code) { return static_cast<uint16_t>(code == 0x0194 ? 1234 : 0); };
    const uint32_t before = f.h.clock().TickCount();
    const auto trace = f.traceOf([] { ReadPsVoltage(Sv().Boards, 12, RangeOf(12)); });
    const uint16_t a = Sv().Boards.AdcBase;
    const std::vector<PortAccess> expected = {OutB(a + 4, 0x48), OutB(a + 2, 0x94), OutB(a + 2, 0x94),
                                              InW(a + 2, 0x0194), OutB(a + 0, 0),    InB(a + 4, kDone),
                                              InW(a + 0, 1234)};
    QVERIFY2(trace == expected, qPrintable(DescribeTrace(trace)));
    // The voltage read takes exactly 5 ticks of the fixture's clock; the current and temperature
    // reads take 10.
    QCOMPARE(f.h.clock().TickCount(), before + 5);
  }

  // Word writes of the select code with the range code in bits 8-15; 100 conversions.
  void currentRegisterSequence() {
    BoardsFixture f;
    Sv().Setup.AmpsRange[1] = 4;
    f.sim().adc().source = [](uint16_t code) { return static_cast<uint16_t>(code == 0x1404 ? 7 : 0); };
    const uint32_t before = f.h.clock().TickCount();
    const auto trace = f.traceOf([] { ReadPsCurrent(Sv().Boards, 1, RangeOf(1)); });
    const uint16_t a = Sv().Boards.AdcBase;
    std::vector<PortAccess> expected = {OutB(a + 4, 0x48), OutW(a + 2, 0x1404), OutW(a + 2, 0x1404),
                                        InW(a + 2, 0x1404)};
    // The select code is written and read back once, ahead of the loop; each conversion is then
    // one write, one status read and one result read. The 10 ticks checked below are therefore for
    // the whole measurement, not per sample.
    for (int i = 0; i < 100; ++i) expected.insert(expected.end(), {OutB(a, 0), InB(a + 4, kDone), InW(a, 7)});
    QVERIFY2(trace == expected, qPrintable(DescribeTrace(trace)));
    QCOMPARE(f.h.clock().TickCount(), before + 10);
  }

  // The range is the low digit of the high byte, and the low byte is 04 in all rows. The top digit
  // is not simply the supply number: PS5 gives A, so the codes are written out rather than
  // computed.
  void currentRangeCodes_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("code");
    QTest::newRow("PS1 range 4") << 1 << 4 << 0x1404;
    QTest::newRow("PS5 range 1") << 5 << 1 << 0xA104;
    QTest::newRow("PS15 range 0") << 15 << 0 << 0xF004;
    QTest::newRow("PS15 range 4") << 15 << 4 << 0xF404;
  }
  void currentRangeCodes() {
    QFETCH(int, ps);
    QFETCH(int, range);
    QFETCH(int, code);
    BoardsFixture f;
    Sv().Setup.AmpsRange[ps] = range;
    ReadPsCurrent(Sv().Boards, ps, RangeOf(ps));
    // The select register keeps its last word after the measurement, so it can be checked without
    // a trace.
    QCOMPARE(f.sim().adc().select, static_cast<uint16_t>(code));
  }

  void temperatureRegisterSequence() {
    BoardsFixture f;
    f.sim().adc().source = [](uint16_t code) { return static_cast<uint16_t>(code == 0x0105 ? 768 : 0); };
    const uint32_t before = f.h.clock().TickCount();
    int celsius = 0;
    const auto trace = f.traceOf([&] { celsius = ReadTemperature(Sv().Boards); });
    const uint16_t a = Sv().Boards.AdcBase;
    const std::vector<PortAccess> expected = {OutB(a + 4, 0x48), OutW(a + 2, 0x0105), OutW(a + 2, 0x0105),
                                              InW(a + 2, 0x0105), OutB(a + 0, 0),     InB(a + 4, kDone),
                                              InW(a + 0, 768)};
    QVERIFY2(trace == expected, qPrintable(DescribeTrace(trace)));
    QCOMPARE(celsius, 38);
    QCOMPARE(f.h.clock().TickCount(), before + 10);
  }

  // A converter that never sets its status bit, and a board that reads all ones (unpowered
  // or off the bus) or gives a result of all ones: the measurement ends with an error naming
  // the board, and no result is used or made up. The dead board is told at its first status
  // read; the hung converter after a bounded number of them.
  void boardThatDoesNotAnswer_data() {
    QTest::addColumn<std::function<void()>>("measure");
    QTest::addColumn<int>("fault");
    const std::pair<const char*, std::function<void()>> measures[] = {
        {"voltage", [] { ReadPsVoltage(Sv().Boards, 3, RangeOf(3)); }}, {"current", [] { ReadPsCurrent(Sv().Boards, 3, RangeOf(3)); }}, {"temperature", [] { ReadTemperature(Sv().Boards); }}};
    const std::pair<const char*, Fault> faults[] = {
        {"converter hung", Fault::Hung}, {"board dead", Fault::Dead}, {"result all ones", Fault::ResultAllOnes}};
    // Crosses three measurements with three faults into nine rows, such as "voltage, converter
    // hung". The fault travels as an int and is cast back in the test.
    for (const auto& [measureName, measure] : measures)
      for (const auto& [faultName, fault] : faults)
        QTest::addRow("%s, %s", measureName, faultName) << measure << int(fault);
  }
  void boardThatDoesNotAnswer() {
    QFETCH(std::function<void()>, measure);
    QFETCH(int, fault);
    BoardsFixture f;
    AllOnesResult allOnes(f.sim(), Sv().Boards.AdcBase);
    // One switch both sets and clears, so the fault removed at the end is the one that was set.
    const auto setFault = [&](bool on) {
      switch (Fault(fault)) {
        case Fault::Hung: f.plant().setConverterHung(on); break;
        case Fault::Dead: f.sim().setInputBoardDead(on); break;
        case Fault::ResultAllOnes: allOnes.active = on; break;
      }
    };
    setFault(true);
    QString error;
    const auto trace = f.traceOf([&] {
      // Caught inside the traced call so that the trace is still returned. If nothing is thrown,
      // the error stays empty and the comparison below fails.
      try {
        measure();
      } catch (const HardwareError& e) {
        error = e.text();
      }
    });
    QCOMPARE(error, QStringLiteral("PCI-A12-16A not responding"));
    // The select on InB matters: the control byte is written to this same port and must not be
    // counted.
    const auto statusReads = std::count_if(trace.begin(), trace.end(), [](const PortAccess& x) {
      return x.kind == PortAccess::Kind::InB && x.port == Sv().Boards.AdcBase + 4;
    });
    const auto resultReads = std::count_if(trace.begin(), trace.end(), [](const PortAccess& x) {
      return x.kind == PortAccess::Kind::InW && x.port == Sv().Boards.AdcBase;
    });
    // The wide bounds for a hung converter demand a limit without fixing its value. With a result
    // of all ones, even the current measurement stops at the first of its 100 conversions.
    switch (Fault(fault)) {
      case Fault::Hung: QVERIFY(statusReads >= 1000 && statusReads <= 100000); QCOMPARE(resultReads, 0); break;
      case Fault::Dead: QCOMPARE(statusReads, 1); QCOMPARE(resultReads, 0); break;
      case Fault::ResultAllOnes: QCOMPARE(statusReads, 1); QCOMPARE(resultReads, 1); break;
    }

    setFault(false);  // the board answers again: so do the measurements
    // Runs outside the try block, so an error that outlasts the fault fails the test.
    measure();
  }
};

QTEST_MAIN(AnalogInTest)
#include "test_analog_in.moc"
#include "state/SupervisionState.h"
