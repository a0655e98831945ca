// Supervision while a sequence waits on one supply (a power-up's settle wait, a power-down's
// wait for 0 V): the monitoring cycle runs for the other zones and the oven once a second
// between the polls, the polls stay whole and back to back, the wait's time-out is kept, and a
// reset or an oven trip during a power-up's wait ends the start silently, and a command sent
// during a wait is carried out before its next reading, not at its next monitoring cycle.
#include "ZoneFixture.h"
#include "io/AnalogIn.h"
#include "journal/Journal.h"
#include "zones/SequenceProgress.h"

#include <QList>
#include <QTest>
#include <algorithm>
#include <optional>

namespace {
const QString kUnableToSettle = QStringLiteral("Unable to get PS to reach set voltage within tolerance");

bool Shown(ZoneFixture& f, const QString& text) {
  for (const MessageBoxRecord& box : f.h.boxes())
    if (box.text == text) return true;
  return false;
}

bool JournalHasTrip(int zone, int ps) {
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(EventKind::ZoneTripped) && line.zone == zone && line.supply == ps) return true;
  return false;
}

// The same register access: kind, port and, for a write, the value (what a read returns is the
// board's).
bool SameAccess(const PortAccess& a, const PortAccess& b) {
  const bool write = a.kind == PortAccess::Kind::OutB || a.kind == PortAccess::Kind::OutW;
  return a.kind == b.kind && a.port == b.port && (!write || a.value == b.value);
}

// One poll of supply n as the wait makes it, read outside any sequence: its port accesses
// and its duration.
struct Poll {
  std::vector<PortAccess> accesses;
  uint32_t ms = 0;
};
Poll OnePoll(ZoneFixture& f, int n) {
  const std::size_t from = f.h.traceSize();
  const uint32_t before = TickCount();
  ReadPsVoltage(Sv().Boards, n, RangeOf(n));
  return {f.h.traceSince(from), TickCount() - before};
}

// Runs action at supervision's first turn once a sequence waits on a supply, that is right
// after the supply's write and first reading (looked for at each turn, a bounded number).
void WhenWaitingOnASupply(std::function<void()> action, int turns = 1000) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [action = std::move(action), turns]() mutable {
        if (CurrentSequence().supply != 0) action();
        else if (turns > 0) WhenWaitingOnASupply(std::move(action), turns - 1);
      },
      Qt::QueuedConnection);
}

bool IsPs6Write(const PortAccess& a) { return a.kind == PortAccess::Kind::OutW && a.port == Sv().Boards.PsDacPort[6]; }

// A wait on one supply as the port trace shows it from index `from` on: whole polls, each like
// `poll`, and whole monitoring cycles between them, up to the first access that begins neither.
struct TracedWait {
  std::size_t polls = 0;
  uint32_t cyclesMs = 0;
  std::vector<uint32_t> cycleStarts;
  std::size_t end = 0;  // the trace index after the wait
};
TracedWait TraceWait(const ZoneFixture& f, std::size_t from, const Poll& poll) {
  const std::vector<PortAccess> trace = f.h.traceSince(0);
  TracedWait wait;
  std::size_t i = from;
  auto cycle = std::find_if(f.cycles.begin(), f.cycles.end(), [i](const ZoneFixture::Cycle& c) { return c.traceBegin >= i; });
  for (;;) {
    if (cycle != f.cycles.end() && cycle->traceBegin == i) {
      wait.cyclesMs += cycle->endTick - cycle->tick;
      wait.cycleStarts.push_back(cycle->tick);
      i = cycle++->traceEnd;
      continue;
    }
    if (trace.size() - i < poll.accesses.size() ||
        !std::equal(poll.accesses.begin(), poll.accesses.end(), trace.begin() + static_cast<std::ptrdiff_t>(i), SameAccess))
      break;
    i += poll.accesses.size();
    ++wait.polls;
  }
  wait.end = i;
  return wait;
}

// The longest monitoring cycle the fixture recorded.
uint32_t LongestCycleMs(const ZoneFixture& f) {
  uint32_t longest = 0;
  for (const ZoneFixture::Cycle& c : f.cycles) longest = std::max(longest, c.endTick - c.tick);
  return longest;
}
}  // namespace

class TestSequenceWaits : public QObject {
  Q_OBJECT

 private slots:
  void runningZoneTripsDuringAnotherZonesWait_data();
  void runningZoneTripsDuringAnotherZonesWait();
  void settlePollsKeepTheirSequenceAndTimeOut_data();
  void settlePollsKeepTheirSequenceAndTimeOut();
  void startEndsSilentlyWhenItsWaitIsInterrupted_data();
  void startEndsSilentlyWhenItsWaitIsInterrupted();
  void commandsComeBetweenTwoReadings_data();
  void commandsComeBetweenTwoReadings();
};

void TestSequenceWaits::runningZoneTripsDuringAnotherZonesWait_data() {
  QTest::addColumn<bool>("powerDown");
  QTest::newRow("power-up") << false;
  QTest::newRow("power-down") << true;
}

// Zone 1 runs; zone 2 is switched on or off, its five supplies in step 1 each taking 1.9 s to
// reach their set point or 0 V: about ten seconds of waits on them before its first pause. Zone 1's PS3 drifts out of tolerance just after Timer1's latest cycle: the next
// cycle, a second after that one, trips it in the middle of zone 2's first wait.
void TestSequenceWaits::runningZoneTripsDuringAnotherZonesWait() {
  QFETCH(bool, powerDown);
  std::optional<uint32_t> trippedAt;  // when the cycle that tripped zone 1 began
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  if (powerDown) QVERIFY(f.startZone(2));
  for (int n = 6; n <= 10; ++n) f.h.sim().plant().setSupplySlow(n, 1900);
  Sv().Timers.Timer1Timer = [&trippedAt, cycle = Sv().Timers.Timer1Timer] {
    const uint32_t began = TickCount();
    cycle();
    if (Sv().ZoneFault[1] && !trippedAt) trippedAt = began;
  };
  const uint32_t lastCycle = TickCount();
  f.h.runCycle();  // Timer1's latest cycle before the click: zone 1 within its tolerance
  QVERIFY(!Sv().ZoneFault[1]);
  f.h.sim().plant().setSupplyDrift(3, -0.5);  // reads 0 V once switched off
  f.mark();
  f.startStop(2)->click();

  QVERIFY(trippedAt);
  const uint32_t pollMs = OnePoll(f, 6).ms;
  // The first cycle due after the drift: a second after the latest one, at the end of a poll.
  QVERIFY2(*trippedAt - lastCycle >= kCycleIntervalMs && *trippedAt - lastCycle <= kCycleIntervalMs + pollMs,
           qPrintable(QString::number(*trippedAt - lastCycle)));
  // Zone 1's outputs went to 0 V inside PS6's wait; zone 2's supplies were written in order.
  QCOMPARE(f.setPointWrites(), (std::vector<int>{6, 1, 2, 3, 4, 5, 7, 8, 9, 10}));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(Sv().ZoneFault[1] && !Sv().ZoneRunning[1]);
  QVERIFY(JournalHasTrip(1, 3));
  QCOMPARE(Sv().ZoneRunning[2], !powerDown);  // the sequence itself went on to its end
  QCOMPARE(f.startStop(2)->text(), powerDown ? QStringLiteral("Start") : QStringLiteral("Stop"));
  QVERIFY(f.h.boxes().empty());
}

void TestSequenceWaits::settlePollsKeepTheirSequenceAndTimeOut_data() {
  QTest::addColumn<uint32_t>("delayMs");
  QTest::addColumn<uint32_t>("wrapAfterMs");  // the tick count wraps this long after the click; 0: it does not
  QTest::newRow("1.5 s") << 1500u << 0u;
  QTest::newRow("4 s") << 4000u << 0u;
  QTest::newRow("30 s, the longest") << 30000u << 0u;
  QTest::newRow("4 s across the tick count's wrap") << 4000u << 2500u;
}

// PS6 never settles: its wait lasts the whole step delay. Between the set-point write and the
// switch-off of the failed start, the port trace holds whole polls of PS6, all alike, and whole
// monitoring cycles, a second apart, between them; the polls and the cycles fill the wait,
// which ends at the first poll after the time-out.
void TestSequenceWaits::settlePollsKeepTheirSequenceAndTimeOut() {
  QFETCH(uint32_t, delayMs);
  QFETCH(uint32_t, wrapAfterMs);
  ZoneFixture f([delayMs](TSetupRecord& r) {
    r.PowerDelayMs = delayMs;
    for (int n = 7; n <= 10; ++n) r.PsEnabled[n] = 0;
  });
  f.h.sim().plant().setSupplyStuck(6, 0.0);  // never settles
  const Poll poll = OnePoll(f, 6);
  if (wrapAfterMs) f.h.clock().Advance(0xFFFFFFFFu - TickCount() - wrapAfterMs + 1);
  uint32_t shown = 0;
  f.h.messages().onShow = [&](const MessageBoxRecord&) { shown = TickCount(); };
  f.mark();
  f.h.runCycle();  // Timer1's latest cycle before the click
  const uint32_t clicked = TickCount();
  QVERIFY(!f.startZone(2));
  QVERIFY(Shown(f, kUnableToSettle));
  if (wrapAfterMs) QVERIFY(TickCount() < clicked);

  // The wait in the trace: from PS6's set-point write to the failed start's 0 V write to it.
  const std::vector<PortAccess> trace = f.h.traceSince(f.traceStart);
  const auto written = std::find_if(trace.begin(), trace.end(), IsPs6Write);
  QVERIFY(written != trace.end());
  const TracedWait wait = TraceWait(f, f.traceStart + (written - trace.begin()) + 1, poll);
  const std::vector<PortAccess> rest = f.h.traceSince(wait.end);
  const auto off = std::find_if(rest.begin(), rest.end(), IsPs6Write);
  QVERIFY(off != rest.end() && off->value != written->value);
  // Nothing measured between the wait and the switch-off: no poll cut by a cycle, no cycle cut short.
  QVERIFY(std::none_of(rest.begin(), off, [](const PortAccess& a) { return a.port == Sv().Boards.AdcBase + adc::kConvert; }));

  // The polls are back to back apart from the cycles: together they make the whole wait, and
  // the message follows at once (after the failed start's 0 V writes). The time-out is counted
  // from the write as before: the wait ends with the first poll after it, whatever the cycles took.
  const uint32_t waited = static_cast<uint32_t>(wait.polls) * poll.ms + wait.cyclesMs;
  // Timer1's rhythm from its latest cycle before the click: each cycle began a second after the
  // one before, at the end of a poll, and no second of the wait went by without one.
  std::vector<uint32_t> beats{f.cycles.front().tick};
  beats.insert(beats.end(), wait.cycleStarts.begin(), wait.cycleStarts.end());
  beats.push_back(clicked + waited);
  for (std::size_t c = 1; c < beats.size(); ++c) {
    const uint32_t apart = beats[c] - beats[c - 1];
    QVERIFY2(apart <= kCycleIntervalMs + poll.ms, qPrintable(QString::number(apart)));
    if (c + 1 < beats.size()) QVERIFY2(apart >= kCycleIntervalMs, qPrintable(QString::number(apart)));
  }
  QVERIFY2(shown - clicked >= waited && shown - clicked - waited < 50, qPrintable(QString::number(shown - clicked)));
  QVERIFY2(waited > delayMs && waited <= delayMs + LongestCycleMs(f) + poll.ms, qPrintable(QString::number(waited)));
}

void TestSequenceWaits::startEndsSilentlyWhenItsWaitIsInterrupted_data() {
  QTest::addColumn<QString>("cause");
  QTest::addColumn<QList<int>>("writes");  // the supplies written, in order, from the click on
  const QList<int> resetAll{6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  QTest::newRow("the zone's Reset") << "reset" << QList<int>{6, 6, 7, 8, 9, 10};
  QTest::newRow("over-temperature: everything reset") << "over-temperature" << resetAll;
  QTest::newRow("oven fault: everything reset") << "oven fault" << resetAll;
}

// Zone 2 starts (all five supplies in step 1, step delay 10 s) while zone 1 runs; PS6 never
// settles. Once the wait has run its first cycle, the zone is reset by its button or an oven
// trip resets every zone: the start ends at once, with no message and no further supply
// switched on.
void TestSequenceWaits::startEndsSilentlyWhenItsWaitIsInterrupted() {
  QFETCH(QString, cause);
  QFETCH(QList<int>, writes);
  ZoneFixture f([](TSetupRecord& r) { r.PowerDelayMs = 10000; });
  QVERIFY(f.startZone(1));
  if (cause == QLatin1String("over-temperature")) {
    Controls.SetTempEdit->setText(QStringLiteral("30"));
    Controls.TempOnOffBtn->click();
  }
  f.h.sim().plant().setSupplyStuck(6, 0.0);  // never settles
  f.h.runCycle();  // Timer1's latest cycle before the click
  f.mark();
  f.later([&f, cause] {
    if (cause == QLatin1String("reset")) f.reset(2)->click();
    if (cause == QLatin1String("over-temperature")) f.h.sim().plant().setChamberTemp(60);  // tripped at the next cycle
    if (cause == QLatin1String("oven fault")) f.h.sim().plant().setOvenFaultLine(true);
  });
  const uint32_t clicked = TickCount();
  QVERIFY(!f.startZone(2));

  const std::vector<int> written = f.setPointWrites();
  QCOMPARE(QList<int>(written.begin(), written.end()), writes);
  QVERIFY(f.zoneOutputsOff(2));
  QVERIFY(!Shown(f, kUnableToSettle));
  QCOMPARE(f.startStop(2)->text(), QStringLiteral("Start"));
  QVERIFY2(TickCount() - clicked < 3 * kCycleIntervalMs, qPrintable(QString::number(TickCount() - clicked)));
  QCOMPARE(Sv().SequencingZone, 0);
  QVERIFY(!Sv().AbortSequence);
  QVERIFY(Sv().Timers.Timer1->isActive());
  QCOMPARE(Sv().ZoneRunning[1], cause == QLatin1String("reset"));  // an oven trip resets every zone
  if (cause != QLatin1String("reset")) QVERIFY(f.zoneOutputsOff(1));
}

// Supervision's commands are carried out between two ticks of a sequence: a command sent right
// after a wait's first reading comes before its second, a whole second before the wait's first
// monitoring cycle; the sequence then goes on as if nothing had come.
void TestSequenceWaits::commandsComeBetweenTwoReadings_data() {
  QTest::addColumn<bool>("powerUp");
  QTest::newRow("power-up's settle wait") << true;
  QTest::newRow("power-down's wait for 0 V") << false;
}

void TestSequenceWaits::commandsComeBetweenTwoReadings() {
  QFETCH(bool, powerUp);
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 2; n <= 5; ++n) r.PsEnabled[n] = 0;
    r.PowerDelayMs = 3000;
  });
  if (!powerUp) QVERIFY(f.startZone(1));
  f.h.sim().plant().setSupplySlow(1, 1500);
  f.h.runCycle();
  f.mark();
  std::optional<SequenceProgress> seen;
  uint32_t sentAt = 0;
  std::size_t cyclesBefore = 0;
  WhenWaitingOnASupply([&] {
    seen = CurrentSequence();
    sentAt = TickCount();
    cyclesBefore = f.cycles.size();
    Controls.vppButton->click();
  });
  const uint32_t clicked = TickCount();
  f.startStop(1)->click();
  QVERIFY(seen);
  QCOMPARE(seen->zone, 1);
  QCOMPARE(seen->supply, 1);
  QVERIFY(!seen->pausing);
  QCOMPARE(cyclesBefore, std::size_t(0));
  QVERIFY2(sentAt - clicked < 100, qPrintable(QString::number(sentAt - clicked)));
  QVERIFY(Sv().VppOn);
  QVERIFY(f.h.sim().plant().vppOn());
  QCOMPARE(Sv().ZoneRunning[1], powerUp);
  QCOMPARE(f.startStop(1)->text(), powerUp ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

QTEST_MAIN(TestSequenceWaits)
#include "test_sequence_waits.moc"
#include "state/SupervisionState.h"
