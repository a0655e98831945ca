// A burn-in run's clock: the run's and the profile's clocks over starts, pauses, holdback and
// a rebuild from saved progress, each case a script of the calls supervision makes.
#include "runs/RunClock.h"

#include <QTest>
#include <vector>

using std::chrono::minutes;
using std::chrono::seconds;

namespace {
// One call on the clock. Only RunProfile and Advance are handed the reading, where nullopt stands
// for an unreadable temperature; the other kinds leave it {}.
struct ClockCall {
  enum Kind { Start, RunProfile, Pause, Advance, EndProfile } kind;
  uint32_t tick;
  std::optional<int> reading;
};
using ClockScript = std::vector<ClockCall>;

// What the clock must show after a script's last call; states in between are not compared.
// Progress is written as run, profile and held milliseconds, in that order.
struct ClockExpectation {
  RunProgress progress;
  int setPoint = 0;
  int segment = 0;
  RunHold hold = RunHold::None;
  int64_t remainingMs = 0;
  bool finished = false;
};

// The trailing nullopt gives the segment no band of its own, so the profile's holdback applies to
// it.
ProfileSegment Ramp(int to, double rate) { return {SegmentKind::Ramp, to, rate, seconds(0), std::nullopt}; }
ProfileSegment Step(int to) { return {SegmentKind::Step, to, 0, seconds(0), std::nullopt}; }
ProfileSegment Soak(int at, seconds duration, std::optional<int> holdback = std::nullopt) {
  return {SegmentKind::Soak, at, 0, duration, holdback};
}

// The chamber temperature each clock is built with, from which a first ramp climbs.
constexpr int kStart = 25;
// From 25 °C: a ramp to 60 at 5 °C/min (7 min), then 10 min at 60 within 3 °C.
TempProfile RampAndSoak() {
  // The 0 is the profile's own holdback, which holds nothing, so only the soak with its 3 can stop
  // the profile's clock.
  return {QStringLiteral("Two"), {Ramp(60, 5), Soak(60, minutes(10), 3)}, 0, 1, ProfileEnd::Off};
}
// (60 - 25) / 5 = 7 min. Written out by hand, so a change to kStart or to the ramp must be carried
// over here and into kTotalMs.
constexpr int64_t kRampMs = 7 * 60000;
constexpr int64_t kTotalMs = 17 * 60000;
// Two soaks of a minute, twice over: segments 1 to 4.
TempProfile Repeated() {
  // The first 2 is the band in °C, the second the number of passes. The plan lasts 240000 ms, and
  // segment 3 runs from 120000 to 180000.
  return {QStringLiteral("Twice"), {Soak(40, minutes(1)), Soak(50, minutes(1))}, 2, 2, ProfileEnd::Hold};
}

// Both clocks start at tick 0. The reading given here already decides whether the profile's clock
// runs up to the first Advance.
ClockScript Begun(std::optional<int> reading = kStart) { return {{ClockCall::Start, 0, {}}, {ClockCall::RunProfile, 0, reading}}; }
ClockScript operator+(ClockScript a, const ClockScript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
ClockCall At(uint32_t tick, std::optional<int> reading) { return {ClockCall::Advance, tick, reading}; }

// Time comes only from the ticks in the script, so a case of many minutes plays without waiting.
void Play(RunClock& clock, const ClockScript& script) {
  for (const ClockCall& c : script) {
    switch (c.kind) {
      case ClockCall::Start: clock.Start(c.tick); break;
      case ClockCall::RunProfile: clock.RunProfile(c.tick, c.reading); break;
      case ClockCall::Pause: clock.Pause(c.tick); break;
      case ClockCall::Advance: clock.Advance(c.tick, c.reading); break;
      case ClockCall::EndProfile: clock.EndProfile(c.tick); break;
    }
  }
}
}  // namespace

// QTest's columns and QFETCH need these types known to the meta-type system, and the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(TempProfile)
Q_DECLARE_METATYPE(RunProgress)
Q_DECLARE_METATYPE(ClockScript)
Q_DECLARE_METATYPE(ClockExpectation)

class RunClockTest : public QObject {
  Q_OBJECT

 private slots:
  // A reading decides about the time after it, not before it: Advance first counts the interval
  // under the earlier verdict, then judges the new reading against the set point reached.
  void clocks_data() {
    QTest::addColumn<TempProfile>("profile");
    QTest::addColumn<RunProgress>("from");
    QTest::addColumn<ClockScript>("script");
    QTest::addColumn<ClockExpectation>("expected");
    const TempProfile two = RampAndSoak();
    TempProfile unbanded = two;
    // With the soak's band gone and the profile's at 0, even a reading 60 °C off holds nothing.
    unbanded.segments[1].holdback.reset();

    QTest::newRow("before the profile's clock runs: segment 0, the first set point")
        << two << RunProgress{} << ClockScript{{ClockCall::Start, 0, {}}, At(20000, 25)}
        << ClockExpectation{{20000, 0, 0}, 25, 0, RunHold::None, kTotalMs, false};
    QTest::newRow("no band: the profile's clock runs whatever the chamber reads")
        << unbanded << RunProgress{} << Begun() + ClockScript{At(60000, 0), At(kRampMs + 120000, 0)}
        << ClockExpectation{{kRampMs + 120000, kRampMs + 120000, 0}, 60, 2, RunHold::None, kTotalMs - kRampMs - 120000, false};
    QTest::newRow("the zones' power-up counts on the run's clock only")
        << two << RunProgress{} << ClockScript{{ClockCall::Start, 0, {}}, {ClockCall::RunProfile, 30000, 25}, At(90000, 29)}
        << ClockExpectation{{90000, 60000, 0}, 30, 1, RunHold::None, kTotalMs - 60000, false};
    // The minute up to the reading of 50 still counts, since 60 was in band before it. The next
    // 120000 ms are held, and 52, 8 °C off, keeps the hold.
    QTest::newRow("outside the soak's band: the profile's clock stands, the run's runs")
        << two << RunProgress{}
        << Begun() + ClockScript{At(kRampMs, 60), At(kRampMs + 60000, 50), At(kRampMs + 180000, 52)}
        << ClockExpectation{{kRampMs + 180000, kRampMs + 60000, 120000}, 60, 2, RunHold::OutsideBand, kTotalMs - kRampMs - 60000, false};
    // 58 ends the hold but the minute before it stays held: 60000 held, then 60000 more on the
    // profile's clock.
    QTest::newRow("back inside the band: the profile's clock goes on")
        << two << RunProgress{}
        << Begun() + ClockScript{At(kRampMs, 60), At(kRampMs + 60000, 50), At(kRampMs + 120000, 58), At(kRampMs + 180000, 59)}
        << ClockExpectation{{kRampMs + 180000, kRampMs + 120000, 60000}, 60, 2, RunHold::None, kTotalMs - kRampMs - 120000, false};
    QTest::newRow("on the band's edge the clock runs")
        << two << RunProgress{} << Begun() + ClockScript{At(kRampMs, 63), At(kRampMs + 60000, 57), At(kRampMs + 120000, 63)}
        << ClockExpectation{{kRampMs + 120000, kRampMs + 120000, 0}, 60, 2, RunHold::None, kTotalMs - kRampMs - 120000, false};
    QTest::newRow("an unreadable temperature holds a banded segment")
        << two << RunProgress{} << Begun() + ClockScript{At(kRampMs, std::nullopt), At(kRampMs + 30000, std::nullopt)}
        << ClockExpectation{{kRampMs + 30000, kRampMs, 30000}, 60, 2, RunHold::Unreadable, kTotalMs - kRampMs, false};
    QTest::newRow("an unreadable temperature holds no segment without a band")
        << two << RunProgress{} << Begun(std::nullopt) + ClockScript{At(60000, std::nullopt)}
        << ClockExpectation{{60000, 60000, 0}, 30, 1, RunHold::None, kTotalMs - 60000, false};
    TempProfile banded = two;
    banded.holdback = 2;
    // At 60000 the set point is 30 and 27 is 3 off, over the band of 2. Two minutes are held until
    // 30 is read.
    QTest::newRow("the profile's band holds a ramp: its set point stays")
        << banded << RunProgress{} << Begun() + ClockScript{At(60000, 27), At(120000, 27), At(180000, 30)}
        << ClockExpectation{{180000, 60000, 120000}, 30, 1, RunHold::None, kTotalMs - 60000, false};
    QTest::newRow("a pause stops both clocks; the reading after it judges again")
        << two << RunProgress{}
        << Begun() + ClockScript{At(60000, 30), {ClockCall::Pause, 60000, {}}, At(120000, 0), {ClockCall::RunProfile, 180000, 30}, At(240000, 35)}
        << ClockExpectation{{120000, 120000, 0}, 35, 1, RunHold::None, kTotalMs - 120000, false};
    // While paused the hold reads None, though 50 is still outside the band.
    QTest::newRow("a pause while held: the held time stops too")
        << two << RunProgress{}
        << Begun() + ClockScript{At(kRampMs, 50), At(kRampMs + 10000, 50), {ClockCall::Pause, kRampMs + 10000, {}},
                                 At(kRampMs + 50000, 50)}
        << ClockExpectation{{kRampMs + 10000, kRampMs, 10000}, 60, 2, RunHold::None, kTotalMs - kRampMs, false};
    // Only tick differences count, added to the saved figures: 70000 - 7000 = 63000 on the run's
    // clock, 70000 - 10000 = 60000 on the profile's.
    QTest::newRow("rebuilt from saved progress: both clocks go on from it")
        << two << RunProgress{kRampMs + 100000, kRampMs + 40000, 30000}
        << ClockScript{{ClockCall::Start, 7000, {}}, {ClockCall::RunProfile, 10000, 60}, At(70000, 60)}
        << ClockExpectation{{kRampMs + 163000, kRampMs + 100000, 30000}, 60, 2, RunHold::None, kTotalMs - kRampMs - 100000, false};
    QTest::newRow("rebuilt and still powering up: the saved segment is shown")
        << two << RunProgress{kRampMs + 100000, kRampMs + 40000, 30000} << ClockScript{{ClockCall::Start, 7000, {}}, At(9000, 20)}
        << ClockExpectation{{kRampMs + 102000, kRampMs + 40000, 30000}, 60, 2, RunHold::None, kTotalMs - kRampMs - 40000, false};
    // One Advance crosses two segments. Its reading is judged only against segment 3's 40, not
    // against the 50 passed on the way.
    QTest::newRow("repeats: every pass's segments counted")
        << Repeated() << RunProgress{} << Begun(40) + ClockScript{At(150000, 40)}
        << ClockExpectation{{150000, 150000, 0}, 40, 3, RunHold::None, 90000, false};
    QTest::newRow("repeats: a band holds on the second pass too")
        << Repeated() << RunProgress{} << Begun(40) + ClockScript{At(130000, 47), At(160000, 45)}
        << ClockExpectation{{160000, 130000, 30000}, 40, 3, RunHold::OutsideBand, 110000, false};
    // After EndProfile the run's clock still gains 10000 ms while the profile's stays at 240000,
    // and the reading of 0 raises no hold.
    QTest::newRow("at the plan's end: finished on the last set point and segment")
        << Repeated() << RunProgress{} << Begun(40) + ClockScript{At(240000, 50), {ClockCall::EndProfile, 240000, {}}, At(250000, 0)}
        << ClockExpectation{{250000, 240000, 0}, 50, 4, RunHold::None, 0, true};
    // Steps take no time, so RunProfile alone reaches the end, with no Advance.
    QTest::newRow("a plan of steps only is finished at once")
        << TempProfile{QStringLiteral("Steps"), {Step(30), Step(40)}, 0, 1, ProfileEnd::Hold} << RunProgress{} << Begun()
        << ClockExpectation{{0, 0, 0}, 40, 2, RunHold::None, 0, true};
    // Unsigned subtraction across the wrap gives 0x20000, or 131072 ms. The ramp has then risen
    // 10.92 °C; adding 30000 before dividing by 60000 rounds that to 11, a set point of 36.
    QTest::newRow("the tick count's wrap-around counts as the time it is")
        << two << RunProgress{}
        << ClockScript{{ClockCall::Start, 0xFFFF0000u, {}}, {ClockCall::RunProfile, 0xFFFF0000u, 25}, At(0x00010000u, 25)}
        << ClockExpectation{{0x20000, 0x20000, 0}, 25 + static_cast<int>((0x20000 * 5 + 30000) / 60000), 1, RunHold::None,
                            kTotalMs - 0x20000, false};
  }
  void clocks() {
    QFETCH(TempProfile, profile);
    QFETCH(RunProgress, from);
    QFETCH(ClockScript, script);
    QFETCH(ClockExpectation, expected);
    RunClock clock(profile, kStart, from);
    Play(clock, script);
    QCOMPARE(clock.progress().runMs, expected.progress.runMs);
    QCOMPARE(clock.progress().profileMs, expected.progress.profileMs);
    QCOMPARE(clock.progress().heldMs, expected.progress.heldMs);
    QCOMPARE(clock.elapsedMs(), expected.progress.runMs);
    QCOMPARE(clock.setPoint(), expected.setPoint);
    QCOMPARE(clock.segmentNumber(), expected.segment);
    // Every pass counts: two segments run twice make 4.
    QCOMPARE(clock.segmentCount(), int(profile.segments.size()) * profile.repeat);
    QCOMPARE(int(clock.hold()), int(expected.hold));
    // held() must agree with hold(), whichever reason is given.
    QCOMPARE(clock.held(), expected.hold != RunHold::None);
    QCOMPARE(clock.remainingMs(), expected.remainingMs);
    QCOMPARE(clock.finished(), expected.finished);
  }
};

// No widgets are used, so the test runs without a display. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RunClockTest)
#include "test_run_clock.moc"
