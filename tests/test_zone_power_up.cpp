// Starting a zone: the order of the set-point writes, the pauses between steps, a supply
// that never settles, a Reset during a pause, the other start/stop buttons during a
// sequence, and what a failed write or measurement leaves behind. Supervision during the
// settle waits: test_sequence_waits.
#include "ZoneFixture.h"
#include "ui/WidgetKit.h"
#include "zones/SequenceProgress.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QComboBox>
#include <cstring>

#include <QTimer>
#include <QTest>

namespace {
const QString kUnableToSettle = QStringLiteral("Unable to get PS to reach set voltage within tolerance");

// Zone 1: PS1 and PS2 in step 1, PS3 in step 3, PS4 and PS5 disabled.
void StepsOneOneThree(TSetupRecord& r) {
  r.UpOrder[3] = 3;
  r.PsEnabled[4] = r.PsEnabled[5] = 0;
}

// The sequence ended cleanly: no zone being sequenced, the cycle's timer running and the
// start/stop buttons answering clicks again.
void VerifySequenceCleanedUp(ZoneFixture& f) {
  QCOMPARE(Sv().SequencingZone, 0);
  QVERIFY(!Sv().AbortSequence);
  QVERIFY(Sv().Timers.Timer1->isActive());
  f.mark();
  QVERIFY(f.startZone(2));  // a click on another zone starts it
}
}  // namespace

class TestZonePowerUp : public QObject {
  Q_OBJECT

 private slots:
  void stepsOneOneThreeWriteInOrderWithTwoPauses();
  void zoneWithoutEnabledSuppliesStartsAtOnce();
  void supplyThatNeverSettlesSwitchesTheZoneOff();
  void settleBoundary_data();
  void settleBoundary();
  void resetDuringAPauseAbortsSilently();
  void otherStartButtonsAreRefusedDuringASequence();
  void upStepPickedDuringAPauseWaitsForTheNextPowerUp();
  void refusedSetPointLeavesTheZoneOff();
  void converterThatStopsAnsweringLeavesTheZoneOff();
  void pauseEndsWhenTheCycleDoesNothing();
  void pauseLastsAcrossTheTickCountWrap();
};

void TestZonePowerUp::stepsOneOneThreeWriteInOrderWithTwoPauses() {
  ZoneFixture f(StepsOneOneThree);
  QVERIFY(f.started);
  f.h.runCycle();  // Timer1's latest cycle: the next is not due within the short settle waits
  f.mark();
  const uint32_t clicked = TickCount();
  QVERIFY(f.startZone(1));
  const uint32_t elapsed = TickCount() - clicked;

  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3}));
  // Cycles ran after both step-1 supplies had been written and after PS3: two pauses.
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{2, 3}));
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Stop"));
  QVERIFY(f.h.boxes().empty());
  for (int n : {1, 2, 3}) QVERIFY(std::abs(f.output(n) - 3.0) < 0.01);
  for (int n : {4, 5}) QCOMPARE(f.output(n), 0.0);
  // Two pauses of PowerDelayMs; the supplies settle within 300 ms each, and a pause may
  // overrun by one monitoring cycle.
  QVERIFY2(elapsed >= 8000 && elapsed < 8000 + 3 * 320 + 2 * 600, qPrintable(QString::number(elapsed)));
  VerifySequenceCleanedUp(f);
}

void TestZonePowerUp::zoneWithoutEnabledSuppliesStartsAtOnce() {
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 11; n <= 15; ++n) r.PsEnabled[n] = 0;
    r.UpOrder[12] = 7;  // no step: never switched on
  });
  f.mark();
  const uint32_t clicked = TickCount();
  QVERIFY(f.startZone(3));
  QCOMPARE(TickCount(), clicked);
  QVERIFY(f.setPointWrites().empty());
  QCOMPARE(f.startStop(3)->text(), QStringLiteral("Stop"));
}

void TestZonePowerUp::supplyThatNeverSettlesSwitchesTheZoneOff() {
  ZoneFixture f([](TSetupRecord& r) {
    r.UpOrder[1] = 2;  // PS2 (step 1) first, then PS1 with PS3 in step 2
    r.UpOrder[3] = 2;
    r.PsEnabled[5] = 0;
  });
  f.h.sim().plant().setSupplyStuck(1, 0.0);
  SetPsVoltage(Sv().Boards, 5, RangeOf(5), 3.0);  // disabled, but its output is switched off too
  uint32_t switchedOn = 0;
  uint32_t shown = 0;
  f.h.messages().onShow = [&](const MessageBoxRecord&) { shown = TickCount(); };
  f.mark();
  QVERIFY(!f.startZone(1));
  // PS1 was written after PS2's pause; the failure comes PowerDelayMs after that.
  const std::vector<int> writes = f.setPointWrites();
  QCOMPARE(writes, (std::vector<int>{2, 4, 1, 1, 2, 3, 4, 5}));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  QCOMPARE(f.h.boxes()[0].text, kUnableToSettle);
  QCOMPARE(f.h.boxes()[0].caption, QStringLiteral("Error"));
  QCOMPARE(f.h.boxes()[0].icon, MessageIcon::None);
  // The last cycle of the pause ended just before PS1 was written; PS1's wait runs cycles of
  // its own, and one of them may end the wait late.
  for (const ZoneFixture::Cycle& c : f.cycles)
    if (c.writesBefore == 2) switchedOn = c.endTick;
  QVERIFY2(shown - switchedOn >= 4000 && shown - switchedOn < 4000 + 600, qPrintable(QString::number(shown - switchedOn)));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(!Sv().ZoneRunning[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  VerifySequenceCleanedUp(f);
}

void TestZonePowerUp::settleBoundary_data() {
  QTest::addColumn<int>("toleranceCounts");
  QTest::addColumn<bool>("starts");
  QTest::newRow("exactly one tolerance away: waits, then passes") << 64 << true;
  QTest::newRow("one count beyond: fails") << 63 << false;
}

void TestZonePowerUp::settleBoundary() {
  QFETCH(int, toleranceCounts);
  QFETCH(bool, starts);
  // 3.0 V reads as raw 1229; the supply is driven 64 counts below that reading and drifts
  // up by 64 counts, so it reads exactly 64 counts from its set voltage (exact in double).
  const double reading = 1229 / 4096.0 * 10;
  const double drift = 64 / 4096.0 * 10;
  const double tolerance = toleranceCounts / 4096.0 * 10;
  ZoneFixture f([&](TSetupRecord& r) {
    for (int n = 7; n <= 10; ++n) r.PsEnabled[n] = 0;
  });
  Controls.PsVoltageEdits[6]->setText(QString::number(reading - drift, 'g', 17));
  Controls.PsToleranceEdits[6]->setText(QString::number(tolerance, 'g', 17));
  f.h.sim().plant().setSupplyDrift(6, drift);
  f.h.sim().plant().setSupplySlow(6, 0);  // at its output at once: no ramp through the set point
  uint32_t shown = 0;
  f.h.messages().onShow = [&](const MessageBoxRecord&) { shown = TickCount(); };
  const uint32_t clicked = TickCount();
  QCOMPARE(f.startZone(2), starts);
  if (starts) {
    QVERIFY(f.h.boxes().empty());
    QVERIFY2(TickCount() - clicked > 4000 + 4000, "waited the full time-out, then paused");
  } else {
    QCOMPARE(f.h.boxes().size(), std::size_t(1));
    QCOMPARE(f.h.boxes()[0].text, kUnableToSettle);
    // A monitoring cycle run by the wait may end it late.
    QVERIFY2(shown - clicked > 4000 && shown - clicked < 4000 + 600, qPrintable(QString::number(shown - clicked)));
  }
}

void TestZonePowerUp::resetDuringAPauseAbortsSilently() {
  ZoneFixture f(StepsOneOneThree);
  f.h.runCycle();  // Timer1's latest cycle: the next is not due within the short settle waits
  f.mark();
  f.clickLater(f.reset(1));  // handled in the first pause, after step 1
  const uint32_t clicked = TickCount();
  QVERIFY(!f.startZone(1));
  // One pause, after step 1; its cycles go on after the Reset wrote 0 V to all five, and
  // the step-3 supply is never switched on.
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{2, 7}));
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 1, 2, 3, 4, 5}));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(f.h.boxes().empty());
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QVERIFY(TickCount() - clicked < 4000 + 2 * 320 + 600);  // ended with its first pause
  VerifySequenceCleanedUp(f);
}

// Another zone's Start during a power-up is refused with a reply that says why and is
// journaled; the zone's own button, which offers nothing during its sequence, stays silent.
void TestZonePowerUp::otherStartButtonsAreRefusedDuringASequence() {
  ZoneFixture f([](TSetupRecord& r) {
    StepsOneOneThree(r);
    std::memcpy(r.ZoneNames[3].data(), "Lot 7", 6);
  });
  f.mark();
  f.clickLater(f.startStop(2));
  f.clickLater(f.startStop(3));
  f.clickLater(f.startStop(1));
  QVERIFY(f.startZone(1));
  QVERIFY(!Sv().ZoneRunning[2] && !Sv().ZoneRunning[3]);
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3}));
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Stop"));
  QCOMPARE(f.h.boxes().size(), std::size_t(2));
  QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Zone 1 is powering up; start Zone 2 when it has finished"));
  QCOMPARE(f.h.boxes()[1].text, QStringLiteral("Zone 1 is powering up; start Lot 7 when it has finished"));
  QCOMPARE(CountEvents(EventKind::ZoneStartRefused, 2), 1);
  QCOMPARE(CountEvents(EventKind::ZoneStartRefused, 3), 1);
  QCOMPARE(CountEvents(EventKind::ZoneStartRefused, 1), 0);
  VerifySequenceCleanedUp(f);
}

// A power-up keeps the up steps it started with: PS3 moved during the first pause to step 1,
// already done, is still switched on in step 3 (re-reading the step, it never was); the new
// step is marked on the panel as not yet applied and taken by the next power-up.
void TestZonePowerUp::upStepPickedDuringAPauseWaitsForTheNextPowerUp() {
  ZoneFixture f(StepsOneOneThree);
  QComboBox* box = Controls.PsUpBoxes[3];
  bool markedDuringThePowerUp = false;
  f.h.runCycle();  // Timer1's latest cycle: the next is not due within the short settle waits
  f.later([&] {
    box->setCurrentIndex(0);
    emit box->activated(0);
    QVERIFY(f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer"))));
    markedDuringThePowerUp = IsMarkedNotApplied(box) && box->toolTip().contains(QStringLiteral("next power-up"));
  });
  f.mark();
  QVERIFY(f.startZone(1));
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{2, 3}));
  QVERIFY(std::abs(f.output(3) - 3.0) < 0.01);
  QVERIFY(markedDuringThePowerUp);
  QCOMPARE(Sv().Setup.UpOrder[3], 1);
  QVERIFY(f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer"))));
  QVERIFY(!IsMarkedNotApplied(box));

  for (int n = 1; n <= 5; ++n) f.h.sim().plant().setSupplySlow(n, 0);
  f.startStop(1)->click();  // stopped
  QVERIFY(!Sv().ZoneRunning[1]);
  f.mark();
  QVERIFY(f.startZone(1));
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{3}));  // one step now
}

void TestZonePowerUp::refusedSetPointLeavesTheZoneOff() {
  // PS3 has a zero span (Max V 5.0, Min V 5): its set point cannot be converted.
  ZoneFixture f([](TSetupRecord& r) {
    StepsOneOneThree(r);
    r.MinVolts[3] = 5;
    r.MaxVoltsTenths[3] = 50;
  });
  f.mark();
  QVERIFY(!f.startZone(1));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  QCOMPARE(f.h.boxes()[0].caption, kApplicationTitle);
  QCOMPARE(f.h.boxes()[0].icon, MessageIcon::Error);
  QVERIFY(f.h.boxes()[0].text.startsWith(QStringLiteral("PS 3 cannot be set")));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(!Sv().ZoneRunning[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  VerifySequenceCleanedUp(f);
}

void TestZonePowerUp::converterThatStopsAnsweringLeavesTheZoneOff() {
  ZoneFixture f(StepsOneOneThree);
  // The converter hangs during the first pause; the step-3 supply's settle read fails.
  f.later([&f] { f.h.sim().plant().setConverterHung(true); });
  QVERIFY(!f.startZone(1));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(!Sv().ZoneRunning[1]);
  QStringList texts;
  for (const MessageBoxRecord& b : f.h.boxes()) texts << b.text;
  QVERIFY2(texts.contains(QStringLiteral("PCI-A12-16A not responding.")), qPrintable(texts.join('|')));
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  f.h.sim().plant().setConverterHung(false);
  VerifySequenceCleanedUp(f);
}

namespace {
// Zone 1 with PS1 alone enabled, in step 1, and a step delay of 1000 ms.
void OneSupplyOneSecond(TSetupRecord& r) {
  r.PsEnabled[2] = r.PsEnabled[3] = r.PsEnabled[4] = r.PsEnabled[5] = 0;
  r.PowerDelayMs = 1000;
}
}  // namespace

// A monitoring cycle that takes no time does not make the pause spin: its iterations come at
// least 10 ms apart, and the pause ends once its time has passed.
void TestZonePowerUp::pauseEndsWhenTheCycleDoesNothing() {
  ZoneFixture f(OneSupplyOneSecond);
  std::vector<uint32_t> pauseCycles;
  Sv().Timers.Timer1Timer = [&pauseCycles] {
    if (CurrentSequence().pausing) pauseCycles.push_back(TickCount());
  };
  QVERIFY(f.startZone(1));
  QVERIFY2(pauseCycles.size() >= 100 && pauseCycles.size() <= 102, qPrintable(QString::number(pauseCycles.size())));
  for (std::size_t i = 1; i < pauseCycles.size(); ++i) QVERIFY(pauseCycles[i] - pauseCycles[i - 1] >= 10);
  QVERIFY(pauseCycles.back() - pauseCycles.front() <= 1000);
}

void TestZonePowerUp::pauseLastsAcrossTheTickCountWrap() {
  ZoneFixture f(OneSupplyOneSecond);
  f.h.clock().Advance(0xFFFFFFFFu - TickCount() - 100);  // 100 ms before the wrap
  const uint32_t before = TickCount();
  f.mark();
  QVERIFY(f.startZone(1));
  QVERIFY(TickCount() < before);  // wrapped
  QVERIFY(TickCount() - before > 1000);
  QVERIFY(f.cycles.size() >= 3);
}

QTEST_MAIN(TestZonePowerUp)
#include "test_zone_power_up.moc"
#include "state/SupervisionState.h"
