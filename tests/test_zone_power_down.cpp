// Stopping a zone: the down steps and their pauses, outputs that fall only part of the way
// or not at all, the start/stop buttons during the sequence, supplies disabled meanwhile,
// a converter that stops answering in the middle, a Down list changed during a pause,
// supplies without a down step, and the readings that end every power-down.
#include "ZoneFixture.h"
#include "ui/WidgetKit.h"
#include "zones/Zones.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QTest>

namespace {
const QString kCouldNotShutDown = QStringLiteral("Could not shut down a PS");

// Zone 1 with PS1, PS2 in down step 1, PS3 in step 2, PS4 and PS5 disabled; started.
void DownStepsOneOneTwo(TSetupRecord& r) {
  r.DownOrder[3] = 2;
  r.PsEnabled[4] = r.PsEnabled[5] = 0;
}

// Zone 1 with PS n in down step n.
void OneSupplyPerDownStep(TSetupRecord& r) {
  for (int n = 1; n <= 5; ++n) r.DownOrder[n] = n;
}

std::vector<int> Supplies(const QList<int>& list) { return {list.begin(), list.end()}; }

// The operator picks a step in a supply's Down list.
void PickDownStep(int ps, int step) {
  QComboBox* box = Controls.PsDownBoxes[ps];
  box->setCurrentIndex(step - 1);
  emit box->activated(step - 1);
}

void RefreshStatus(OvenHarness& h) { QVERIFY(h.fireTimer(h.control<QTimer>(QStringLiteral("StatusTimer")))); }

// Zone 1's supplies all read 0 V as soon as they are written 0 V.
void FallAtOnce(ZoneFixture& f) {
  for (int n = 1; n <= 5; ++n) f.h.sim().plant().setSupplySlow(n, 0);
}
}  // namespace

class TestZonePowerDown : public QObject {
  Q_OBJECT

 private slots:
  void stepsOneOneTwoWithTwoPauses();
  void outputAtPointThreeVoltsCountsAsOff();
  void outputStuckAtTwoVoltsTripsTheZoneStillPowered();
  void readingNextToTheLimitIsShownWithThreeDecimals();
  void otherButtonsAreRefusedDuringThePowerDown();
  void enableClearedWhileRunningWaitsForTheNextStart();
  void stopOfAZoneThatIsNotRunningDoesNothing();
  void converterThatStopsAnsweringFinishesTheSwitchOff();
  void downStepPickedDuringAPauseWaitsForTheNextPowerDown_data();
  void downStepPickedDuringAPauseWaitsForTheNextPowerDown();
  void supplyWithoutADownStepIsSwitchedOffAfterTheLastStep_data();
  void supplyWithoutADownStepIsSwitchedOffAfterTheLastStep();
  void supplyLeftLiveTripsTheZoneStillPowered_data();
  void supplyLeftLiveTripsTheZoneStillPowered();
};

void TestZonePowerDown::stepsOneOneTwoWithTwoPauses() {
  ZoneFixture f(DownStepsOneOneTwo);
  QVERIFY(f.startZone(1));
  for (int n : {1, 2, 3}) f.h.sim().plant().setSupplySlow(n, 0);  // read 0 V at once
  f.mark();
  const uint32_t clicked = TickCount();
  f.startStop(1)->click();
  // The disabled PS4 and PS5 are written 0 V after the last pause, with no pause of their own.
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 4, 5}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{2, 3}));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(TickCount() - clicked < 2 * 4000 + 2 * 600);  // no 2000 ms waits
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QVERIFY(!Sv().ZoneRunning[1]);
  QVERIFY(f.h.boxes().empty());
}

void TestZonePowerDown::outputAtPointThreeVoltsCountsAsOff() {
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 12; n <= 15; ++n) r.PsEnabled[n] = 0;
  });
  QVERIFY(f.startZone(3));
  f.h.sim().plant().setSupplyStuck(11, 0.3);
  f.mark();
  const uint32_t clicked = TickCount();
  f.startStop(3)->click();
  QVERIFY(TickCount() - clicked > 2000 + 4000);  // waited the full 2000 ms, then paused
  QCOMPARE(f.startStop(3)->text(), QStringLiteral("Start"));
  QVERIFY(!Sv().ZoneRunning[3]);
  QVERIFY(f.h.boxes().empty());
}

// A supply just above the 0.5 V limit is not shown as "0.50 V": the message would then name a
// reading that looks switched off.
void TestZonePowerDown::readingNextToTheLimitIsShownWithThreeDecimals() {
  ZoneFixture f;
  QVERIFY(f.startZone(2));
  f.h.sim().plant().setSupplyStuck(7, 0.503);  // read as 206 counts: 0.5029 V
  f.startStop(2)->click();
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  QVERIFY2(f.h.boxes()[0].text.contains(QStringLiteral("Zone 2 PS2 reads 0.503 V. Its output")), qPrintable(f.h.boxes()[0].text));
}

// The zone never goes back to running with its outputs written to 0 V: it stays tripped,
// still powered, with the alarm raised, and one message names the zone, the supply, its
// reading and the board.
void TestZonePowerDown::outputStuckAtTwoVoltsTripsTheZoneStillPowered() {
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 6; n <= 10; ++n) r.DownOrder[n] = n - 5;  // one supply per step
  });
  QVERIFY(f.startZone(2));
  f.h.sim().plant().setSupplyStuck(7, 2.0);
  f.mark();
  f.startStop(2)->click();
  // Every supply still switched off in its step, each step followed by its pause; the stuck
  // one written 0 V once more when the zone trips.
  QCOMPARE(f.setPointWrites(), (std::vector<int>{6, 7, 8, 9, 10, 7}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  const QString text = f.h.boxes()[0].text;
  QVERIFY2(text.startsWith(kCouldNotShutDown + QStringLiteral(". Zone 2 is still powered after its switch-off: "
                                                              "Zone 2 PS2 reads 2.00 V. Its output on the PCI-DA12-16")),
           qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("Switch this supply off by hand")));  // one supply, in the singular
  QCOMPARE(f.h.boxes()[0].caption, QStringLiteral("Error"));
  QCOMPARE(f.h.boxes()[0].icon, MessageIcon::None);
  QCOMPARE(f.startStop(2)->text(), QStringLiteral("Stop"));
  QVERIFY(!Sv().ZoneRunning[2]);
  QVERIFY(Sv().ZoneFault[2]);
  QVERIFY(Sv().ZoneStillPowered[2]);
  QVERIFY(f.h.sim().plant().alarmActive());
  f.h.runCycle();
  QCOMPARE(f.h.boxes().size(), std::size_t(1));  // told once
}

// Another zone's Stop or Start during a power-down is refused with a reply that says why.
void TestZonePowerDown::otherButtonsAreRefusedDuringThePowerDown() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(2));
  f.mark();
  f.clickLater(f.startStop(2));  // would stop zone 2
  f.clickLater(f.startStop(3));  // would start zone 3
  f.startStop(1)->click();
  QVERIFY(Sv().ZoneRunning[2]);
  QVERIFY(!Sv().ZoneRunning[3]);
  for (int n : f.setPointWrites()) QVERIFY(n <= 5);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QCOMPARE(f.h.boxes().size(), std::size_t(2));
  QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Zone 1 is powering down; stop Zone 2 when it has finished"));
  QCOMPARE(f.h.boxes()[1].text, QStringLiteral("Zone 1 is powering down; start Zone 3 when it has finished"));
  QCOMPARE(CountEvents(EventKind::ZoneStartRefused, 3), 1);
  f.startStop(2)->click();  // attached again afterwards
  QVERIFY(!Sv().ZoneRunning[2]);
}

// The enable box of a running zone takes effect at its next start: the power-down still
// switches the supply off, and the next power-up leaves it out.
void TestZonePowerDown::enableClearedWhileRunningWaitsForTheNextStart() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  Controls.PsEnableChecks[4]->setChecked(false);
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(1));
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 4, 5}));
  QCOMPARE(f.output(4), 0.0);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  f.mark();
  QVERIFY(f.startZone(1));
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(0));
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 5}));
}

void TestZonePowerDown::stopOfAZoneThatIsNotRunningDoesNothing() {
  ZoneFixture f;
  f.mark();
  QVERIFY(!PowerDownZone(1));
  QVERIFY(f.setPointWrites().empty());
  f.startStop(1)->click();  // buttons attached again
  QVERIFY(Sv().ZoneRunning[1]);
}

void TestZonePowerDown::converterThatStopsAnsweringFinishesTheSwitchOff() {
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 1; n <= 5; ++n) r.DownOrder[n] = n;
  });
  QVERIFY(f.startZone(1));
  Sv().Setup.PsEnabled[5] = 0;  // as if disabled before the start, with its output left on
  f.later([&f] { f.h.sim().plant().setConverterHung(true); });  // during the first pause
  f.mark();
  f.startStop(1)->click();
  // PS2's reading fails; PS2 to PS4 are still switched off, the disabled PS5 too.
  for (int n : {1, 2, 3, 4, 5}) QCOMPARE(f.output(n), 0.0);
  QVERIFY(!Sv().ZoneRunning[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QStringList texts;
  for (const MessageBoxRecord& b : f.h.boxes()) texts << b.text;
  QCOMPARE(texts.count(QStringLiteral("PCI-A12-16A not responding.")), 1);
  QVERIFY(Sv().Timers.Timer1->isActive());
  f.h.sim().plant().setConverterHung(false);
  f.h.boxes().clear();
  QVERIFY(f.startZone(1));  // the buttons answer again
}

void TestZonePowerDown::downStepPickedDuringAPauseWaitsForTheNextPowerDown_data() {
  QTest::addColumn<int>("ps");
  QTest::addColumn<int>("step");
  QTest::addColumn<QList<int>>("nextWrites");  // of the next power-down, which takes the step
  QTest::newRow("PS4 to step 1, already done") << 4 << 1 << QList<int>{1, 4, 2, 3, 5};
  QTest::newRow("PS5 to step 2, the next") << 5 << 2 << QList<int>{1, 2, 5, 3, 4};
  QTest::newRow("PS2 to step 5, the last") << 2 << 5 << QList<int>{1, 3, 4, 2, 5};
}

// A power-down keeps the down steps it started with: a step picked during its first pause is
// stored, marked on the panel as not yet applied, and taken by the next power-down.
void TestZonePowerDown::downStepPickedDuringAPauseWaitsForTheNextPowerDown() {
  QFETCH(int, ps);
  QFETCH(int, step);
  QFETCH(QList<int>, nextWrites);
  ZoneFixture f(OneSupplyPerDownStep);
  QVERIFY(f.startZone(1));
  FallAtOnce(f);
  QComboBox* box = Controls.PsDownBoxes[ps];
  bool markedDuringThePowerDown = false;
  f.later([&] {
    PickDownStep(ps, step);
    RefreshStatus(f.h);
    markedDuringThePowerDown = IsMarkedNotApplied(box) && box->toolTip().startsWith(QStringLiteral("Not yet applied"));
  });
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 4, 5}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  QVERIFY(f.zoneOutputsOff(1));
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QVERIFY(f.h.boxes().empty());
  QVERIFY(markedDuringThePowerDown);
  QCOMPARE(Sv().Setup.DownOrder[ps], step);
  RefreshStatus(f.h);
  QVERIFY(!IsMarkedNotApplied(box));

  QVERIFY(f.startZone(1));
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), Supplies(nextWrites));
  QVERIFY(f.zoneOutputsOff(1));
}

void TestZonePowerDown::supplyWithoutADownStepIsSwitchedOffAfterTheLastStep_data() {
  QTest::addColumn<int>("downStep");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("down step 0") << 0 << true;
  QTest::newRow("down step 7") << 7 << true;
  QTest::newRow("disabled, down step 2") << 2 << false;
}

// PS2 of zone 1 has no down step of 1..5 (a setup file written elsewhere) or is disabled with its
// output on: the power-down writes it 0 V after the last step's pause and the zone stops.
void TestZonePowerDown::supplyWithoutADownStepIsSwitchedOffAfterTheLastStep() {
  QFETCH(int, downStep);
  QFETCH(bool, enabled);
  ZoneFixture f([downStep](TSetupRecord& r) {
    r.DownOrder[2] = downStep;
    r.DownOrder[4] = 2;
  });
  QVERIFY(f.startZone(1));
  QVERIFY(f.output(2) > 2.9);
  Sv().Setup.PsEnabled[2] = enabled ? 1 : 0;  // disabled after the start, with its output left on
  FallAtOnce(f);
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 3, 5, 4, 2}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{3, 4}));
  QVERIFY(f.zoneOutputsOff(1));
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QVERIFY(!Sv().ZoneStillPowered[1]);
  QVERIFY(f.h.boxes().empty());
}

void TestZonePowerDown::supplyLeftLiveTripsTheZoneStillPowered_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("disabled") << "disabled";
  QTest::newRow("down step 7") << "step 7";
  QTest::newRow("live again after it fell in its step") << "live again";
}

// A power-down whose steps all went well still ends with the readings of every supply: PS5
// reads 2 V at the end, so the zone is tripped and still powered, the operator is told once,
// the journal records it, the alarm is raised, and the next cycles write PS5 0 V again.
void TestZonePowerDown::supplyLeftLiveTripsTheZoneStillPowered() {
  QFETCH(QString, how);
  ZoneFixture f([&how](TSetupRecord& r) {
    if (how == QStringLiteral("disabled")) r.PsEnabled[5] = 0;
    if (how == QStringLiteral("step 7")) r.DownOrder[5] = 7;
  });
  QVERIFY(f.startZone(1));
  FallAtOnce(f);
  if (how == QStringLiteral("live again")) f.later([&f] { f.h.sim().plant().setSupplyStuck(5, 2.0); });  // in the pause
  else f.h.sim().plant().setSupplyStuck(5, 2.0);
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  const QString text = f.h.boxes()[0].text;
  QVERIFY2(text.startsWith(kCouldNotShutDown + QStringLiteral(". Zone 1 is still powered after its switch-off: "
                                                              "Zone 1 PS5 reads 2.00 V.")),
           qPrintable(text));
  QCOMPARE(f.h.boxes()[0].caption, QStringLiteral("Error"));
  QVERIFY(!Sv().ZoneRunning[1]);
  QVERIFY(Sv().ZoneFault[1]);
  QVERIFY(Sv().ZoneStillPowered[1]);
  QCOMPARE(CountEvents(EventKind::SwitchOffNotConfirmed, 1), 1);
  QVERIFY(f.h.sim().plant().alarmActive());
  RefreshStatus(f.h);
  QCOMPARE(f.h.control<QLabel>(QStringLiteral("zone1StateLabel"))->text(), QStringLiteral("tripped, still powered"));
  f.mark();
  f.h.clock().Advance(1000);
  f.h.runCycle();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{5}));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));  // told once
}

QTEST_MAIN(TestZonePowerDown)
#include "test_zone_power_down.moc"
#include "state/SupervisionState.h"
