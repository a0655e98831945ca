// The simulator's scenarios: the file read or refused with its line, the shipped example, and
// the schedule that sets each fault once, through the simulator window, when the run's clock
// passes its time.
#include "BoardsFixture.h"
#include "sim/Scenario.h"
#include "sim/SimWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using std::chrono::minutes;
using std::chrono::seconds;

namespace {
// Feeds scenario text to ParseScenario and files to ReadScenarioFile, and checks either the
// entries that come back or the refusal with its line and reason. The last test goes further: it
// hands parsed entries to a ScenarioPlayer, whose callback passes each due fault to a SimWindow,
// and then reads the effect from both the window's controls and the simulated plant. Each test
// builds its own text and objects, so the tests need no order among themselves. The name below
// only has to turn up at the start of each refusal.
const QString kWhat = QStringLiteral("scenarios/test.ini");

// A supply of 0 stands for a fault that concerns no single supply. For the output board, on = true
// means dead.
ScenarioFault Fault(ScenarioFaultKind kind, int ps = 0, double volts = 0, bool on = false) { return {kind, ps, volts, on}; }
}  // namespace

class ScenarioTest : public QObject {
  Q_OBJECT

 private slots:
  void understood() {
    const QByteArray text =
        "; faults of a rehearsal\n"
        "[fault]\n"
        "at = 1h 30min\n"
        "clear = PS3\n"
        "[fault]\n"
        "at = 30min   ; before the first in the file\n"
        "drift = PS3 +2.5\n"
        "[fault]\n"
        "at = 30min\n"
        "stuck = PS15 -0.25\n"
        "[fault]\n"
        "at = 0s\n"
        "oven_fault = on\n"
        "[fault]\n"
        "at = 2d\n"
        "output_board = dead\n"
        "[fault]\n"
        "at = 2d 1s\n"
        "output_board = alive\n";
    const ScenarioRead read = ParseScenario(text, kWhat);
    QVERIFY2(read.scenario, qPrintable(read.problem));
    using K = ScenarioFaultKind;
    const std::vector<ScenarioEntry> expected{
        {seconds(0), Fault(K::OvenFault, 0, 0, true), 11},
        {minutes(30), Fault(K::Drift, 3, 2.5), 5},
        {minutes(30), Fault(K::Stuck, 15, -0.25), 8},  // of one time, in the file's order
        {minutes(90), Fault(K::Clear, 3), 2},
        {std::chrono::hours(48), Fault(K::OutputBoard, 0, 0, true), 14},
        {std::chrono::hours(48) + seconds(1), Fault(K::OutputBoard, 0, 0, false), 17},
    };
    QCOMPARE(read.scenario->entries, expected);
    // Units that are zero are left out, so 48 hours reads "2 d", but a time of nothing still reads
    // "0 s". A drift carries its sign because it is added to the supply's voltage.
    const QStringList described{"0 s: the oven fault line goes high", "30 min: PS3 drifts +2.5 V",
                                "30 min: PS15 sticks at -0.25 V", "1 h 30 min: PS3's faults clear",
                                "2 d: the output board goes dead", "2 d 1 s: the output board comes back"};
    for (std::size_t i = 0; i < expected.size(); ++i) QCOMPARE(DescribeScenarioEntry(expected[i]), described[int(i)]);
  }

  void notUnderstood_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << QByteArray() << 0 << "no [fault] section";
    QTest::newRow("a setting before any section") << QByteArray("at = 30min\n") << 1 << "";
    QTest::newRow("another section") << QByteArray("[fault]\nat = 1s\nclear = PS1\n[profile]\n") << 4 << "";
    // What a section lacks has no line of its own, so it is reported at the [fault] header; a
    // setting given twice is reported at the second one.
    QTest::newRow("no time") << QByteArray("[fault]\ndrift = PS1 +1\n") << 1 << "a [fault] needs its time";
    QTest::newRow("no fault") << QByteArray("[fault]\nat = 30min\n") << 1 << "a [fault] needs a drift";
    QTest::newRow("two faults") << QByteArray("[fault]\nat = 1s\nclear = PS1\nclear = PS2\n") << 4 << "a [fault] is one fault";
    QTest::newRow("two times") << QByteArray("[fault]\nat = 1s\nat = 2s\nclear = PS1\n") << 3 << "a second \"at\"";
    QTest::newRow("time not a duration") << QByteArray("[fault]\nat = soon\nclear = PS1\n") << 2 << "a duration reads as";
    QTest::newRow("time negative") << QByteArray("[fault]\nat = -5min\nclear = PS1\n") << 2 << "a duration reads as";
    QTest::newRow("time past 30 days") << QByteArray("[fault]\nat = 30d 1s\nclear = PS1\n") << 2 << "a fault comes at most 30 days";
    // More digits than a 64-bit integer holds: the number must meet the 30-day limit, not wrap
    // round to a small time.
    QTest::newRow("time of many digits") << QByteArray("[fault]\nat = 99999999999999999999999d\nclear = PS1\n") << 2
                                         << "a fault comes at most 30 days";
    QTest::newRow("unknown fault") << QByteArray("[fault]\nat = 1s\nmelt = PS1\n") << 3 << "unknown setting \"melt\" in [fault]";
    QTest::newRow("PS0") << QByteArray("[fault]\nat = 1s\ndrift = PS0 +1\n") << 3 << "a supply is PS1 to PS15";
    QTest::newRow("PS16") << QByteArray("[fault]\nat = 1s\nstuck = PS16 1\n") << 3 << "a supply is PS1 to PS15";
    QTest::newRow("a supply by number") << QByteArray("[fault]\nat = 1s\nclear = 3\n") << 3 << "a supply is PS1 to PS15";
    QTest::newRow("drift without volts") << QByteArray("[fault]\nat = 1s\ndrift = PS3\n") << 3 << "reads <supply> <volts>";
    QTest::newRow("clear with volts") << QByteArray("[fault]\nat = 1s\nclear = PS3 1\n") << 3 << "reads <supply>: PS3";
    QTest::newRow("volts not a number") << QByteArray("[fault]\nat = 1s\ndrift = PS3 up\n") << 3 << "volts are a number";
    // Refused rather than rounded.
    QTest::newRow("volts of three decimals") << QByteArray("[fault]\nat = 1s\ndrift = PS3 0.125\n") << 3 << "volts are a number with at most two decimals";
    QTest::newRow("volts as nan") << QByteArray("[fault]\nat = 1s\nstuck = PS3 nan\n") << 3 << "volts are a number";
    // 1e3 would be 1000, well within the range, so only its form can be the reason for the
    // refusal.
    QTest::newRow("volts in exponent form") << QByteArray("[fault]\nat = 1s\nstuck = PS3 1e3\n") << 3 << "volts are a number";
    // Two decimals, so the form is accepted and the value fails by one hundredth.
    QTest::newRow("volts past the window's") << QByteArray("[fault]\nat = 1s\nstuck = PS3 100000.01\n") << 3 << "volts are at most 100000";
    QTest::newRow("oven fault neither on nor off") << QByteArray("[fault]\nat = 1s\noven_fault = high\n") << 3 << "is on or off";
    // "on" is a good value for oven_fault but not for this setting.
    QTest::newRow("output board neither") << QByteArray("[fault]\nat = 1s\noutput_board = on\n") << 3 << "is dead or alive";
  }
  void notUnderstood() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, why);
    const ScenarioRead read = ParseScenario(text, kWhat);
    QVERIFY(!read.scenario);
    QCOMPARE(read.line, line);
    const QString where = line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
    QVERIFY2(read.problem.startsWith(kWhat + " not understood: " + where + why), qPrintable(read.problem));
  }

  void tooManyFaults() {
    QByteArray text;
    // The <= makes one section more than the limit.
    for (int i = 0; i <= kMaxScenarioFaults; ++i) text += "[fault]\nat = 1s\nclear = PS1\n";
    const ScenarioRead read = ParseScenario(text, kWhat);
    QVERIFY(!read.scenario);
    QCOMPARE(read.line, 3 * kMaxScenarioFaults + 1);
  }

  void fileRefusedAsAProfileIs() {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.ini"));
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One byte over the limit.
    file.write(QByteArray(kScenarioFileLimit + 1, ';'));
    file.close();
    const ScenarioRead read = ReadScenarioFile(big);
    QVERIFY(!read.scenario);
    QVERIFY2(read.problem.contains(big), qPrintable(read.problem));
    QVERIFY(!ReadScenarioFile(dir.filePath(QStringLiteral("missing.ini"))).scenario);
    QVERIFY(!ReadScenarioFile(dir.path()).scenario);  // a folder
  }

  // One supply of zone 1 drifts 30 min into the run, past the fresh setup's tolerance.
  void shippedExample() {
    const ScenarioRead read = ReadScenarioFile(QStringLiteral(OVEN_SOURCE_DIR "/scenarios/example.ini"));
    QVERIFY2(read.scenario, qPrintable(read.problem));
    // A reference into read, so read must outlive it. The entries are in time order, which makes
    // the front one the earliest.
    const ScenarioEntry& first = read.scenario->entries.front();
    QCOMPARE(first.at, minutes(30));
    QCOMPARE(first.fault.kind, ScenarioFaultKind::Drift);
    QVERIFY(first.fault.ps >= 1 && first.fault.ps <= 5);
    TSetupRecord fresh{};
    FillSetupDefaults(fresh);
    // Twice the tolerance, in either direction, leaves a clear margin beyond it.
    QVERIFY(std::abs(first.fault.volts) > 2 * fresh.Tolerance[first.fault.ps]);
    QVERIFY(fresh.SetVolts[first.fault.ps] + first.fault.volts > 0);  // a drift down stays above 0 V
  }

  // Nothing fires before a run; then each fault once when the run's clock has passed its time,
  // set through the window's controls; a run resumed past several times fires them in order.
  void scheduleFiresEachFaultOnce() {
    BoardsFixture f;
    SimWindow window(f.sim());
    const QByteArray text =
        "[fault]\nat = 30min\ndrift = PS3 +2.5\n"
        "[fault]\nat = 40min\noven_fault = on\n"
        "[fault]\nat = 50min\nstuck = PS7 12\n"
        "[fault]\nat = 1h\noutput_board = dead\n"
        "[fault]\nat = 1h 10min\nclear = PS3\n"
        "[fault]\nat = 1h 10min\noven_fault = off\n";
    const ScenarioRead read = ParseScenario(text, kWhat);
    QVERIFY2(read.scenario, qPrintable(read.problem));
    std::optional<int64_t> runElapsedMs;
    QStringList fired;
    // The callbacks hold references to runElapsedMs, fired and window, so these are declared
    // before the player and outlive it.
    ScenarioPlayer player(*read.scenario, [&] { return runElapsedMs; }, [&](const ScenarioEntry& entry) {
      fired << DescribeScenarioEntry(entry);
      window.applyScenarioFault(entry.fault);
    });
    // The run's time is set by hand, apart from the fixture's clock, which moves on one second for
    // each poll whatever the run's time is.
    const auto pollAt = [&](std::optional<int64_t> elapsedMs) {
      runElapsedMs = elapsedMs;
      f.h.clock().Advance(1000);
      return player.poll();
    };
    auto* ovenFault = window.findChild<QCheckBox*>(QStringLiteral("simOvenFault"));
    auto* outputDead = window.findChild<QCheckBox*>(QStringLiteral("simOutputBoardDead"));
    auto* supply = window.findChild<QComboBox*>(QStringLiteral("simFaultSupply"));
    auto* value = window.findChild<QDoubleSpinBox*>(QStringLiteral("simFaultValue"));
    Plant& plant = f.plant();

    QCOMPARE(pollAt(std::nullopt), 0);  // no run yet
    // One millisecond short of the drift's time; the next poll, exactly on it, fires.
    QCOMPARE(pollAt(30 * 60'000 - 1), 0);
    QCOMPARE(pollAt(30 * 60'000), 1);
    QCOMPARE(plant.supplyFault(3).driftVolts, 2.5);
    QCOMPARE(supply->currentText(), QStringLiteral("PS3"));  // the window shows what was set
    QCOMPARE(value->value(), 2.5);
    QCOMPARE(pollAt(35 * 60'000), 0);  // once
    QCOMPARE(pollAt(std::nullopt), 0);  // the run ended: its clock is gone
    // Only the oven fault: the gap without a run has not made the player start over, or the drift
    // would fire again and the count would be 2.
    QCOMPARE(pollAt(40 * 60'000 + 500), 1);
    QVERIFY(ovenFault->isChecked());
    QVERIFY(plant.ovenFaultLine());
    // Two hours is past 50min, 1h and both faults at 1h 10min, hence 4.
    QCOMPARE(pollAt(2 * 3'600'000), 4);  // resumed past the rest: all of them, in order
    QCOMPARE(plant.supplyFault(7).stuckVolts, std::optional<double>(12));
    QVERIFY(outputDead->isChecked());
    QVERIFY(f.sim().outputBoardDead());
    // Clearing PS3 took away its drift and left PS7 stuck, as checked above.
    QCOMPARE(plant.supplyFault(3).driftVolts, 0.0);
    QVERIFY(!ovenFault->isChecked());
    QVERIFY(!plant.ovenFaultLine());
    // One, one and four faults make up the six in the text.
    QVERIFY(player.finished());
    QCOMPARE(pollAt(3 * 3'600'000), 0);
    QCOMPARE(fired, (QStringList{"30 min: PS3 drifts +2.5 V", "40 min: the oven fault line goes high",
                                 "50 min: PS7 sticks at 12 V", "1 h: the output board goes dead",
                                 "1 h 10 min: PS3's faults clear", "1 h 10 min: the oven fault line goes low"}));
  }
};

// SimWindow is a widget, so the main function needs a QApplication, which QTEST_MAIN creates when
// Qt Widgets is in use.
QTEST_MAIN(ScenarioTest)
#include "test_scenario.moc"
