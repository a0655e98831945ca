// Zone trips and resets: a trip switches the enabled outputs off and latches the fault,
// the Reset clears it, and a Reset of a running or starting zone switches it off at once.
#include "ZoneFixture.h"
#include "oven/Oven.h"
#include "supervision/StatusPublisher.h"
#include "zones/Zones.h"

#include <QLabel>
#include <QTimer>
#include <QTest>

class TestZoneFaults : public QObject {
  Q_OBJECT

 private slots:
  void tripThenResetThenRestart();
  void twoZonesTrippedResetOneLeavesTheOther();
  void resetOfARunningZoneSwitchesEverythingOff();
  void tripCarriesOnPastAFailedWrite();
};

void TestZoneFaults::tripThenResetThenRestart() {
  ZoneFixture f([](TSetupRecord& r) { r.PsEnabled[2] = 0; });
  SetPsVoltage(Sv().Boards, 2, RangeOf(2), 3.0);  // disabled and left on
  QVERIFY(f.startZone(1));
  f.h.sim().plant().setSupplyDrift(3, 0.5);
  f.mark();
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  QVERIFY(!Sv().ZoneRunning[1]);
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 3, 4, 5}));
  QVERIFY(std::abs(f.output(2) - 3.0) < 0.01);
  QVERIFY(Controls.flashTimer->isActive());
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Stop"));
  QVERIFY(f.h.boxes().empty());

  // The lamp flashes red by the flash timer; the start/stop button is ignored.
  f.h.fireTimer(Controls.flashTimer);
  f.h.fireTimer(Controls.flashTimer);
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 1);
  f.mark();
  f.startStop(1)->click();
  QVERIFY(f.setPointWrites().empty());
  QVERIFY(Sv().ZoneFault[1]);

  f.reset(1)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 2, 3, 4, 5}));
  QVERIFY(f.zoneOutputsOff(1));
  QVERIFY(!Sv().ZoneFault[1]);
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 0);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  f.h.fireTimer(Controls.flashTimer);
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 0);

  f.h.sim().plant().clearSupplyFault(3);
  QVERIFY(f.startZone(1));
  f.h.runCycle();
  QVERIFY(Sv().ZoneRunning[1]);
}

void TestZoneFaults::twoZonesTrippedResetOneLeavesTheOther() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  QVERIFY(f.startZone(3));
  f.h.sim().plant().setSupplyStuck(5, 0.0);
  f.h.sim().plant().setSupplyStuck(15, 9.0);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1] && Sv().ZoneFault[3]);
  f.reset(3)->click();
  QVERIFY(Sv().ZoneFault[1]);
  QVERIFY(!Sv().ZoneFault[3]);
  f.h.fireTimer(Controls.flashTimer);
  f.h.fireTimer(Controls.flashTimer);
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 1);
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[3]), 0);
}

void TestZoneFaults::resetOfARunningZoneSwitchesEverythingOff() {
  ZoneFixture f([](TSetupRecord& r) {
    r.PsEnabled[8] = 0;
    for (int n = 6; n <= 10; ++n) r.DownOrder[n] = 11 - n;
  });
  SetPsVoltage(Sv().Boards, 8, RangeOf(8), 2.0);
  QVERIFY(f.startZone(2));
  f.mark();
  const uint32_t clicked = TickCount();
  f.reset(2)->click();
  QCOMPARE(f.setPointWrites(), (std::vector<int>{6, 7, 8, 9, 10}));  // ascending, no down order
  QVERIFY(TickCount() - clicked < 100);  // no pauses, no readings
  QVERIFY(f.zoneOutputsOff(2));
  QVERIFY(!Sv().ZoneRunning[2]);
  QVERIFY(!Sv().ZoneFault[2]);
  QCOMPARE(f.startStop(2)->text(), QStringLiteral("Start"));
}

// A refusing port stands for a write that fails: the other outputs are still switched off
// and the fault latched before the error is reported.
void TestZoneFaults::tripCarriesOnPastAFailedWrite() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  RefusingPort refusing(f.h.sim(), Sv().Boards.PsDacPort[2]);
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, TripZoneFault(1));
  for (int n : {1, 3, 4, 5}) QCOMPARE(f.output(n), 0.0);
  QVERIFY(Sv().ZoneFault[1]);
  QVERIFY(!Sv().ZoneRunning[1]);
  PublishStatus();  // as the monitoring cycle that trips does: the window flashes the lamp
  QVERIFY(Controls.flashTimer->isActive());

  // The Reset, too, finishes before the error is shown.
  f.reset(1)->click();
  QVERIFY(!Sv().ZoneFault[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 0);
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Port write refused."));
}

QTEST_MAIN(TestZoneFaults)
#include "test_zone_faults.moc"
#include "state/SupervisionState.h"
