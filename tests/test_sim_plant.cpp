// The simulated oven behind the boards: supplies following their set points, faults, the
// chamber's thermal lag, the oven's lines, and the simulator window that drives the faults.
#include "BoardsFixture.h"
#include "io/AnalogIn.h"
#include "io/AnalogOut.h"
#include "io/PortIo.h"
#include "sim/SimWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {
// Sets a supply and lets the plant run on for a while (a second: long enough to settle).
void SetAndSettle(BoardsFixture& f, int ps, double volts, uint32_t waitMs = 1000) {
  // RangeOf(ps) is evaluated here, so a test must put its limits into Sv().Setup before the call.
  // The wait is simulated time: the clock is moved on and nothing sleeps.
  SetPsVoltage(Sv().Boards, ps, RangeOf(ps), volts);
  f.h.clock().Advance(waitMs);
}
}  // namespace

// Set points go out through the program's own board functions, and the result is checked in the
// plant, in the program's reading, or in both. Time passes only where a test advances the harness
// clock, so the voltages and temperatures expected are exact points on a curve and not subject to
// how fast the test runs.
class SimPlantTest : public QObject {
  Q_OBJECT
 private slots:
  void supplyFollowsSetPoint_data() {
    QTest::addColumn<int>("ps");
    // Tenths of a volt, as in the setup record: 50 is 5.0 V and 250 is 25.0 V.
    QTest::addColumn<int>("maxVoltsTenths");
    QTest::addColumn<int>("minVolts");
    QTest::addColumn<double>("volts");
    QTest::newRow("PS1 3.1 V of 5 V") << 1 << 50 << 0 << 3.1;
    QTest::newRow("PS11 on the input board") << 11 << 50 << 0 << 3.1;
    QTest::newRow("PS12 7.3 V of 10 V") << 12 << 100 << 0 << 7.3;
    // With a divider the reading has to be scaled back up: if the 2 were left out, 12.4 V would
    // read as 6.2 V.
    QTest::newRow("PS9 divider 2") << 9 << 150 << 0 << 12.4;
    QTest::newRow("PS15 divider 4") << 15 << 250 << 0 << 23.0;
    // Here the span starts at 5 V instead of 0, so 8.0 V lies 3 V into a 10 V span.
    QTest::newRow("PS6 with a minimum") << 6 << 150 << 5 << 8.0;
  }
  void supplyFollowsSetPoint() {
    QFETCH(int, ps);
    QFETCH(int, maxVoltsTenths);
    QFETCH(int, minVolts);
    QFETCH(double, volts);
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[ps] = maxVoltsTenths;
    Sv().Setup.MinVolts[ps] = minVolts;
    SetAndSettle(f, ps, volts);
    // The smallest step the output can make, the span divided into 4096 counts: 5 V gives about
    // 0.0012 V, and PS6 with (15 - 5) V about 0.0024 V. The set point is rounded to such a step,
    // so the plant cannot be expected to come closer.
    const double oneCount = (maxVoltsTenths / 10.0 - minVolts) / 4096;
    QVERIFY2(std::abs(f.plant().supplyVolts(ps) - volts) <= oneCount, qPrintable(QString::number(f.plant().supplyVolts(ps))));
    const double read = ReadPsVoltage(Sv().Boards, ps, RangeOf(ps));
    // Wider than one output count, because the reading adds the rounding of its own conversion to
    // that of the output.
    QVERIFY2(std::abs(read - volts) < 0.01, qPrintable(QString::number(read)));
  }

  // The output ramps to a new set point over the settle time, from where it stood.
  void outputSettles() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[2] = 50;
    SetPsVoltage(Sv().Boards, 2, RangeOf(2), 4.0);
    // No time has passed since the write, so the output still stands at its old value.
    QCOMPARE(f.plant().supplyVolts(2), 0.0);
    f.h.clock().Advance(150);
    // Half of the 300 ms settle time gives half of the way: 2.0 V of 4.0 V.
    QVERIFY(std::abs(f.plant().supplyVolts(2) - 2.0) < 0.01);
    f.h.clock().Advance(150);
    QVERIFY(std::abs(f.plant().supplyVolts(2) - 4.0) < 0.002);
    SetPsVoltage(Sv().Boards, 2, RangeOf(2), 1.0);  // from where it stands, starting at the write
    f.h.clock().Advance(150);
    // Halfway from 4.0 V down to 1.0 V is 2.5 V. A ramp that began again at zero would stand at
    // 0.5 V here.
    QVERIFY2(std::abs(f.plant().supplyVolts(2) - 2.5) < 0.01, qPrintable(QString::number(f.plant().supplyVolts(2))));
  }

  void stuckSupply() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[3] = 50;
    SetAndSettle(f, 3, 3.0);
    f.plant().setSupplyStuck(3, 1.2);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 3, RangeOf(3)) - 1.2) < 0.01);
    // The set point is written although the output cannot follow it; the plant has to remember it
    // for the check after the fault is cleared.
    SetAndSettle(f, 3, 4.0);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 3, RangeOf(3)) - 1.2) < 0.01);
    f.plant().clearSupplyFault(3);
    // No clock step in between: the supply is at the 4.0 V written during the fault as soon as the
    // fault is gone.
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 3, RangeOf(3)) - 4.0) < 0.01);
  }

  void slowSupply() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[4] = 50;
    // Set before the voltage is written, so the ramp runs with the slow time from its start. The
    // 1000 ms that SetAndSettle waits are then half of 2000 ms, which leaves the output at 2.0 V
    // of 4.0 V.
    f.plant().setSupplySlow(4, 2000);
    SetAndSettle(f, 4, 4.0);
    QVERIFY2(std::abs(ReadPsVoltage(Sv().Boards, 4, RangeOf(4)) - 2.0) < 0.01, qPrintable(QString::number(f.plant().supplyVolts(4))));
    f.h.clock().Advance(1000);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 4, RangeOf(4)) - 4.0) < 0.01);
  }

  void driftingSupply() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[7] = 50;
    SetAndSettle(f, 7, 3.0);
    f.plant().setSupplyDrift(7, 0.25);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 7, RangeOf(7)) - 3.25) < 0.01);
    // A new drift replaces the one before and does not add to it: 3.0 - 0.5 is 2.5 V, where a sum
    // of both would give 2.75 V.
    f.plant().setSupplyDrift(7, -0.5);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 7, RangeOf(7)) - 2.5) < 0.01);
    f.plant().clearSupplyFault(7);
    QVERIFY(std::abs(ReadPsVoltage(Sv().Boards, 7, RangeOf(7)) - 3.0) < 0.01);
  }

  // Current from the load, read back through the supply's current range.
  void currentFromLoad() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[3] = 50;
    Sv().Setup.MaxAmps[3] = 5;
    SetAndSettle(f, 3, 3.0);
    // One step of the current reading: 5 A over 2048 counts, about 0.0024 A.
    const double resolution = 5.0 / 2048;
    // 0.3 A at 3.0 V, so a supply has a load of 10 ohms until a test sets another.
    QVERIFY(std::abs(ReadPsCurrent(Sv().Boards, 3, RangeOf(3)) - 0.3) <= resolution);
    f.plant().setLoadOhms(3, 2);
    // 3.0 V across 2 ohms is 1.5 A, and the new load counts at once, with no settling.
    QVERIFY(std::abs(f.plant().supplyAmps(3) - 1.5) < 0.002);
    QVERIFY(std::abs(ReadPsCurrent(Sv().Boards, 3, RangeOf(3)) - 1.5) <= resolution);
  }

  // The chamber follows its set point with a first-order lag from ambient.
  void chamberFollowsSetPoint() {
    BoardsFixture f;
    QCOMPARE(ReadTemperature(Sv().Boards), 22);
    // Half of the 4096 counts gives 100 degrees, so the full range is 200.
    WriteTempDac(Sv().Boards, 2048);  // 100 degrees
    QVERIFY(std::abs(f.plant().chamberSetPoint() - 100) < 0.05);
    f.h.clock().Advance(40'000);  // one time constant: 22 + 78 (1 - 1/e)
    // After one time constant about 63 % of the 78 degrees is covered: 22 + 49.3 = 71.3, read as
    // the whole number 71.
    QCOMPARE(ReadTemperature(Sv().Boards), 71);
    // Nine more time constants; what is missing from 100 degrees is then below a hundredth and
    // vanishes in the whole-degree reading.
    f.h.clock().Advance(360'000);
    QCOMPARE(ReadTemperature(Sv().Boards), 100);
    f.plant().setOverheat(15);
    f.h.clock().Advance(400'000);
    // The overheat shifts the temperature the chamber settles at, here 100 + 15, and not the set
    // point itself.
    QCOMPARE(ReadTemperature(Sv().Boards), 115);
    // Puts the chamber at a temperature directly, without the lag, so the reading changes with no
    // clock step.
    f.plant().setChamberTemp(150);
    QCOMPARE(ReadTemperature(Sv().Boards), 150);
    WriteTempDac(Sv().Boards, 0);  // off: cools to ambient (plus the overheat)
    // With the 15 degrees left in place the chamber would cool to 37 instead of 22.
    f.plant().setOverheat(0);
    f.h.clock().Advance(600'000);
    QCOMPARE(ReadTemperature(Sv().Boards), 22);
  }

  void portALines_data() {
    QTest::addColumn<int>("line");
    QTest::newRow("alarm") << int(AlarmLine);
    QTest::newRow("V++") << int(VppLine);
    QTest::newRow("reset") << int(OvenResetLine);
  }
  void portALines() {
    QFETCH(int, line);
    BoardsFixture f;
    Plant& plant = f.plant();
    // Looks at the three lines together, so switching one also proves that the other two did not
    // move.
    const auto active = [&] { return std::array{plant.alarmActive(), plant.vppOn(), plant.ovenResetActive()}; };
    QCOMPARE(active(), (std::array{false, false, false}));  // idle after initialisation
    SetPortALine(Sv().Boards, static_cast<uint8_t>(line), true);
    QCOMPARE(active(), (std::array{line == AlarmLine, line == VppLine, line == OvenResetLine}));
    SetPortALine(Sv().Boards, static_cast<uint8_t>(line), false);
    QCOMPARE(active(), (std::array{false, false, false}));
  }

  // Before the 8255 is set to drive port A, no line is driven whatever the latch holds.
  void linesUndrivenBeforeInitialisation() {
    // The bare harness is used instead of BoardsFixture because the boards must not have been
    // initialised yet.
    OvenHarness h;
    QVERIFY(h.sim().adc().portA == 0);
    QVERIFY(!h.sim().plant().alarmActive());
    QVERIFY(!h.sim().plant().vppOn());
    QVERIFY(!h.sim().plant().ovenResetActive());
  }

  void ovenFaultLine() {
    BoardsFixture f;
    // Masked, because the other bits of port B belong to other signals and may have any value.
    QCOMPARE(InPortB(Sv().Boards.AdcBase + adc::kPortB) & OvenFaultLine, 0);
    f.plant().setOvenFaultLine(true);
    QVERIFY(f.plant().ovenFaultLine());
    QCOMPARE(InPortB(Sv().Boards.AdcBase + adc::kPortB) & OvenFaultLine, int(OvenFaultLine));
    f.plant().setOvenFaultLine(false);
    QCOMPARE(InPortB(Sv().Boards.AdcBase + adc::kPortB) & OvenFaultLine, 0);
  }

  // With two output boards listed the program drives the later one; so does the plant.
  void followsTheBoardTheProgramDrives() {
    SimConfig config;
    config.secondOutputBoard = true;
    BoardsFixture f(config);
    Sv().Setup.MaxVoltsTenths[1] = 50;
    SetAndSettle(f, 1, 3.1);
    // The first board's output must stay at zero; a plant tied to that board would show 0 V here
    // instead of 3.1 V.
    QCOMPARE(f.sim().dac().output[1], uint16_t(0));
    QVERIFY(std::abs(f.plant().supplyVolts(1) - 3.1) < 0.002);
  }

  void windowInjectsFaults() {
    BoardsFixture f;
    Sv().Setup.MaxVoltsTenths[4] = 50;
    SetAndSettle(f, 4, 3.0);
    // Created after the supply has settled, so the table shows 3.000 from the beginning.
    SimWindow window(f.sim());
    QCOMPARE(window.windowTitle(), QStringLiteral("Oven Simulator"));
    auto* supply = window.findChild<QComboBox*>(QStringLiteral("simFaultSupply"));
    auto* kind = window.findChild<QComboBox*>(QStringLiteral("simFaultKind"));
    auto* value = window.findChild<QDoubleSpinBox*>(QStringLiteral("simFaultValue"));
    auto* apply = window.findChild<QPushButton*>(QStringLiteral("simFaultApply"));
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("simSupplyTable"));
    // The widgets are found by object name, so renaming one in SimWindow gives a null pointer
    // here; this stops the test before any is used.
    QVERIFY(supply && kind && value && apply && table);
    QCOMPARE(table->item(3, 0)->text(), QStringLiteral("3.000"));

    // List and table rows count from 0 and the plant's supplies from 1: index 3 and row 3 are PS4.
    supply->setCurrentIndex(3);  // PS4
    // The index picks the kind of fault: 0 stuck, 1 slow, 2 drift, 3 none. Nothing reaches the
    // plant before the click on Apply.
    const auto applyFault = [&](int kindIndex, double v) {
      kind->setCurrentIndex(kindIndex);
      value->setValue(v);
      apply->click();
    };
    applyFault(0, 1.5);
    QCOMPARE(f.plant().supplyFault(4).stuckVolts, std::optional<double>(1.5));
    QCOMPARE(table->item(3, 0)->text(), QStringLiteral("1.500"));
    QCOMPARE(table->item(3, 2)->text(), QStringLiteral("stuck 1.50 V"));
    applyFault(1, 800);
    QCOMPARE(f.plant().supplyFault(4).settleMs, std::optional<uint32_t>(800));
    applyFault(2, -0.25);
    QCOMPARE(f.plant().supplyFault(4).driftVolts, -0.25);
    applyFault(3, 0);
    QVERIFY(!f.plant().supplyFault(4).stuckVolts && !f.plant().supplyFault(4).settleMs);
    // The set point was never changed, so 3.000 also shows that the drift of -0.25 V went with the
    // other faults.
    QCOMPARE(table->item(3, 0)->text(), QStringLiteral("3.000"));

    // These three controls act on the plant as soon as they change, unlike the supply faults,
    // which wait for Apply.
    window.findChild<QDoubleSpinBox*>(QStringLiteral("simOverheat"))->setValue(12);
    QCOMPARE(f.plant().overheat(), 12.0);
    window.findChild<QCheckBox*>(QStringLiteral("simOvenFault"))->setChecked(true);
    QVERIFY(f.plant().ovenFaultLine());
    window.findChild<QCheckBox*>(QStringLiteral("simConverterHung"))->setChecked(true);
    QVERIFY(f.plant().converterHung());

    SetPortALine(Sv().Boards, AlarmLine, true);
    // The alarm was switched through the port and not by a control of the window, so the label has
    // to be brought up to date before it is read.
    window.refresh();
    const QString lines = window.findChild<QLabel*>(QStringLiteral("simLinesLabel"))->text();
    QVERIFY2(lines.contains(QStringLiteral("Alarm: <b>ON</b>")) && lines.contains(QStringLiteral("V++: <b>off</b>")) &&
                 lines.contains(QStringLiteral("Fault in: <b>ON</b>")),
             qPrintable(lines));
  }

  // The simulator window's dead-board faults: every register of the board reads all ones,
  // writes reach nothing, and the board answers again when the fault is cleared.
  void deadBoardReadsAllOnes_data() {
    QTest::addColumn<QString>("checkBox");
    QTest::addColumn<bool>("input");
    QTest::newRow("input board") << QStringLiteral("simInputBoardDead") << true;
    QTest::newRow("output board") << QStringLiteral("simOutputBoardDead") << false;
  }
  void deadBoardReadsAllOnes() {
    QFETCH(QString, checkBox);
    QFETCH(bool, input);
    BoardsFixture f;
    SimWindow window(f.sim());
    auto* dead = window.findChild<QCheckBox*>(checkBox);
    QVERIFY(dead);
    // The output board answers at two address blocks and both have to go dead; the input board has
    // one.
    const std::vector<uint16_t> bases = input ? std::vector<uint16_t>{Sv().Boards.AdcBase} : std::vector<uint16_t>{Sv().Boards.DacBase, Sv().Boards.DacCalBase};
    // PS11's output sits on the input board, so each row writes to a supply of the board it
    // switches off.
    const uint16_t written = input ? Sv().Boards.PsDacPort[11] : Sv().Boards.PsDacPort[4];
    const int writtenPs = input ? 11 : 4;
    dead->setChecked(true);
    // Even offsets 0 to 30, sixteen registers from each base, each read once as a byte and once as
    // a word.
    for (uint16_t base : bases)
      for (uint16_t offset = 0; offset < 32; offset += 2) {
        QCOMPARE(InPortB(base + offset), uint8_t(0xFF));
        QCOMPARE(InPort(base + offset), uint16_t(0xFFFF));
      }
    OutPort(written, 2000);
    QCOMPARE(f.plant().supplySetPoint(writtenPs), 0.0);

    dead->setChecked(false);
    // All ones is the mark of a dead board, so any other value from one known register shows that
    // it answers again.
    QVERIFY(InPortB(bases[0] + (input ? adc::kControl : 0)) != 0xFF);
    // The write is repeated because the first one was lost: a board that comes back does not make
    // up for what it missed.
    OutPort(written, 2000);
    QVERIFY(f.plant().supplySetPoint(writtenPs) > 0.0);
  }
};

// SimWindow is a widget, so these tests too need the application object that QTEST_MAIN sets up.
QTEST_MAIN(SimPlantTest)
#include "test_sim_plant.moc"
#include "state/SupervisionState.h"
