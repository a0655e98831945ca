// Stopping a zone: the down steps and their pauses, outputs that fall only part of the way
// or not at all, the start/stop buttons during the sequence, supplies disabled meanwhile,
// and a converter that stops answering in the middle.
#include "ZoneFixture.h"
#include "zones/Zones.h"

#include <QtTest>

namespace {
const QString kCouldNotShutDown = QStringLiteral("Could not shut down a PS");

// Zone 1 with PS1, PS2 in down step 1, PS3 in step 2, PS4 and PS5 disabled; started.
void DownStepsOneOneTwo(TSetupRecord& r) {
  r.DownOrder[3] = 2;
  r.PsEnabled[4] = r.PsEnabled[5] = 0;
}
}  // namespace

class TestZonePowerDown : public QObject {
  Q_OBJECT

 private slots:
  void stepsOneOneTwoWithTwoPauses();
  void outputAtPointThreeVoltsCountsAsOff();
  void outputStuckAtTwoVoltsTripsTheZoneStillPowered();
  void startButtonsDoNothingDuringThePowerDown();
  void enableClearedWhileRunningWaitsForTheNextStart();
  void stopOfAZoneThatIsNotRunningDoesNothing();
  void converterThatStopsAnsweringFinishesTheSwitchOff();
};

void TestZonePowerDown::stepsOneOneTwoWithTwoPauses() {
  ZoneFixture f(DownStepsOneOneTwo);
  QVERIFY(f.startZone(1));
  for (int n : {1, 2, 3}) f.h.sim().plant().setSupplySlow(n, 0);  // read 0 V at once
  f.mark();
  const uint32_t clicked = TickCount();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3}));
  QCOMPARE(f.pauses(), (std::vector<std::size_t>{2, 3}));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(TickCount() - clicked < 2 * 4000 + 2 * 600);  // no 2000 ms waits
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QVERIFY(!ZoneRunning[1]);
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
  QVERIFY(!ZoneRunning[3]);
  QVERIFY(f.h.boxes().empty());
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
                                                              "Zone 2 PS2 reads 2.00 V. Their outputs on the PCI-DA12-16")),
           qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("Switch these supplies off by hand")));
  QCOMPARE(f.h.boxes()[0].caption, QStringLiteral("Error"));
  QCOMPARE(f.h.boxes()[0].icon, MessageIcon::None);
  QCOMPARE(f.startStop(2)->text(), QStringLiteral("Stop"));
  QVERIFY(!ZoneRunning[2]);
  QVERIFY(ZoneFault[2]);
  QVERIFY(ZoneStillPowered[2]);
  QVERIFY(f.h.sim().plant().alarmActive());
  f.h.runCycle();
  QCOMPARE(f.h.boxes().size(), std::size_t(1));  // told once
}

void TestZonePowerDown::startButtonsDoNothingDuringThePowerDown() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(2));
  f.mark();
  f.clickLater(f.startStop(2));  // would stop zone 2
  f.clickLater(f.startStop(3));  // would start zone 3
  f.startStop(1)->click();
  QVERIFY(ZoneRunning[2]);
  QVERIFY(!ZoneRunning[3]);
  for (int n : f.setPointWrites()) QVERIFY(n <= 5);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  f.startStop(2)->click();  // attached again afterwards
  QVERIFY(!ZoneRunning[2]);
}

// The enable box of a running zone takes effect at its next start: the power-down still
// switches the supply off, and the next power-up leaves it out.
void TestZonePowerDown::enableClearedWhileRunningWaitsForTheNextStart() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  Controls.PsEnableChecks[4]->setChecked(false);
  QCOMPARE(Setup.PsEnabled[4], uint8_t(1));
  f.mark();
  f.startStop(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 4, 5}));
  QCOMPARE(f.output(4), 0.0);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  f.mark();
  QVERIFY(f.startZone(1));
  QCOMPARE(Setup.PsEnabled[4], uint8_t(0));
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 5}));
}

void TestZonePowerDown::stopOfAZoneThatIsNotRunningDoesNothing() {
  ZoneFixture f;
  f.mark();
  QVERIFY(!PowerDownZone(1));
  QVERIFY(f.setPointWrites().empty());
  f.startStop(1)->click();  // buttons attached again
  QVERIFY(ZoneRunning[1]);
}

void TestZonePowerDown::converterThatStopsAnsweringFinishesTheSwitchOff() {
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 1; n <= 5; ++n) r.DownOrder[n] = n;
  });
  QVERIFY(f.startZone(1));
  Setup.PsEnabled[5] = 0;  // as if disabled before the start, with its output left on
  f.later([&f] { f.h.sim().plant().setConverterHung(true); });  // during the first pause
  f.mark();
  f.startStop(1)->click();
  // PS2's reading fails; PS2 to PS4 are still switched off, the disabled PS5 is left on.
  for (int n : {1, 2, 3, 4}) QCOMPARE(f.output(n), 0.0);
  QVERIFY(f.output(5) > 2.9);
  QVERIFY(!ZoneRunning[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QStringList texts;
  for (const MessageBoxRecord& b : f.h.boxes()) texts << b.text;
  QCOMPARE(texts.count(QStringLiteral("PCI-A12-16A not responding.")), 1);
  QVERIFY(Timers.Timer1->isActive());
  f.h.sim().plant().setConverterHung(false);
  f.h.boxes().clear();
  QVERIFY(f.startZone(1));  // the buttons answer again
}

QTEST_MAIN(TestZonePowerDown)
#include "test_zone_power_down.moc"
