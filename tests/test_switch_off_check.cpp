// A switch-off is done only when the readings confirm it: after a trip, a Stop or a reset
// whose 0 V writes reach nothing (a dead output board), the zone is shown tripped and still
// powered, the operator is told once, the journal records it, the alarm line is driven and
// the 0 V outputs are written again every cycle until the supplies read 0 V; then the alarm
// goes back and the confirmation is recorded.
#include "ZoneFixture.h"
#include "app/OperatorViews.h"
#include "journal/Journal.h"
#include "supervision/StatusPublisher.h"
#include "zones/SwitchOffCheck.h"
#include "zones/Zones.h"

#include <QLabel>
#include <QLayout>
#include <QRect>
#include <QTest>

namespace {
// One monitoring cycle a second later, as Timer1 runs them.
void NextCycle(ZoneFixture& f) {
  f.h.clock().Advance(1000);
  f.h.runCycle();
}

// The zone's state label holds the text and is wide enough to show all of it in the window.
void ShowsWhole(ZoneFixture& f, const QString& name, const QString& text) {
  f.h.mainWindow().show();
  auto* label = f.h.mainWindow().findChild<QLabel*>(name);
  QVERIFY(label);
  QCOMPARE(label->text(), text);
  label->parentWidget()->layout()->activate();
  QVERIFY2(label->isVisible() && label->width() >= label->sizeHint().width(),
           qPrintable(QStringLiteral("%1 px of %2").arg(label->width()).arg(label->sizeHint().width())));
  const QRect inside = label->parentWidget()->contentsRect();
  QVERIFY2(inside.contains(label->geometry()), qPrintable(QStringLiteral("label at %1,%2 %3x%4 in a box of %5x%6")
                                                              .arg(label->x()).arg(label->y()).arg(label->width())
                                                              .arg(label->height()).arg(inside.width()).arg(inside.height())));
}
}  // namespace

class TestSwitchOffCheck : public QObject {
  Q_OBJECT

 private slots:
  void deadOutputBoardKeepsTheZoneStillPowered_data();
  void deadOutputBoardKeepsTheZoneStillPowered();
  void confirmedSwitchOffIsQuiet();
  void stillPoweredZoneIsNotStarted();
};

void TestSwitchOffCheck::deadOutputBoardKeepsTheZoneStillPowered_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("trip by a drift") << "trip";
  QTest::newRow("reset of the running zone") << "reset";
  QTest::newRow("Stop") << "stop";
}

void TestSwitchOffCheck::deadOutputBoardKeepsTheZoneStillPowered() {
  QFETCH(QString, how);
  ZoneFixture f([](TSetupRecord& r) {
    for (int n = 6; n <= 10; ++n) r.PsEnabled[n] = n <= 8;  // PS9 and PS10 stay off
    std::memcpy(r.ZoneNames[2].data(), "Lot B-03 Flash", 15);
    std::memcpy(r.PsNames[8].data(), "VPP", 4);
  });
  QVERIFY(f.startZone(2));
  f.h.runCycle();
  f.h.sim().setOutputBoardDead(true);
  if (how == QStringLiteral("trip")) {
    f.h.sim().plant().setSupplyDrift(8, 0.3);
    f.h.runCycle();
    QVERIFY(Sv().ZoneFault[2]);
  } else if (how == QStringLiteral("reset")) {
    f.reset(2)->click();
  } else {
    f.startStop(2)->click();  // waits for the outputs to fall, in vain
  }
  QVERIFY(!Sv().ZoneRunning[2]);
  for (int n : {6, 7, 8}) QVERIFY(f.h.sim().plant().supplyVolts(n) > 2.9);  // the writes reached nothing

  // Within a few cycles: one message naming the zone, the live supplies and the board.
  for (uint32_t cycle = 0; cycle < kSwitchOffConfirmMs / 1000; ++cycle) NextCycle(f);
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  const QString text = f.h.boxes()[0].text;
  QVERIFY2(text.contains(QStringLiteral("Lot B-03 Flash is still powered after its switch-off: ")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("Lot B-03 Flash, VPP (Zone 2 PS3) reads 3.")), qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("Lot B-03 Flash, PS 1 (Zone 2 PS1) reads 3.")));
  QVERIFY(text.contains(QStringLiteral("PCI-DA12-16")));
  QVERIFY(text.contains(QStringLiteral("Switch these supplies off by hand")));
  QVERIFY(Sv().ZoneStillPowered[2]);
  QCOMPARE(ZoneStateText(LastPublishedStatus().zones[2]), QStringLiteral("tripped, still powered"));
  ShowsWhole(f, QStringLiteral("zone2StateLabel"), QStringLiteral("tripped, still powered"));
  QCOMPARE(CountEvents(EventKind::SwitchOffNotConfirmed, 2), 1);
  QVERIFY(f.h.sim().plant().alarmActive());
  // The alarm tick does not release the alarm, and the cycles keep writing 0 V without a
  // second message.
  QVERIFY(f.h.fireTimer(Sv().Timers.AlarmTimer));
  QVERIFY(f.h.sim().plant().alarmActive());
  f.mark();
  NextCycle(f);
  QCOMPARE(f.setPointWrites(), (std::vector<int>{6, 7, 8}));
  QCOMPARE(f.h.boxes().size(), std::size_t(1));

  // The board answers again: the next rewrite reaches the supplies, the readings confirm it.
  f.h.sim().setOutputBoardDead(false);
  NextCycle(f);
  NextCycle(f);
  for (int n = 6; n <= 10; ++n) QCOMPARE(f.output(n), 0.0);
  QVERIFY(!Sv().ZoneStillPowered[2]);
  QCOMPARE(CountEvents(EventKind::SwitchOffConfirmed, 2), 1);
  f.h.fireTimer(Sv().Timers.AlarmTimer);
  QVERIFY(!f.h.sim().plant().alarmActive());
  f.mark();
  NextCycle(f);
  QVERIFY(f.setPointWrites().empty());  // nothing more to write
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
}

// Supplies that fall as written: nothing told, nothing recorded, no alarm.
void TestSwitchOffCheck::confirmedSwitchOffIsQuiet() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  f.h.runCycle();
  f.h.sim().plant().setSupplyDrift(2, 0.3);
  f.h.runCycle();
  QVERIFY(Sv().ZoneFault[1]);
  for (uint32_t cycle = 0; cycle < kSwitchOffConfirmMs / 1000 + 2; ++cycle) NextCycle(f);
  QVERIFY(f.h.boxes().empty());
  QVERIFY(!Sv().ZoneStillPowered[1]);
  QCOMPARE(CountEvents(EventKind::SwitchOffNotConfirmed, 1), 0);
  QCOMPARE(CountEvents(EventKind::SwitchOffConfirmed, 1), 0);
  QVERIFY(!f.h.sim().plant().alarmActive());
  QCOMPARE(ZoneStateText(LastPublishedStatus().zones[1]), QStringLiteral("tripped"));
}

// A zone still powered is not started until its supplies read 0 V: the refusal says why.
void TestSwitchOffCheck::stillPoweredZoneIsNotStarted() {
  ZoneFixture f;
  QVERIFY(f.startZone(3));
  f.h.sim().plant().setSupplyStuck(12, 2.0);
  f.reset(3)->click();
  for (uint32_t cycle = 0; cycle < kSwitchOffConfirmMs / 1000; ++cycle) NextCycle(f);
  QVERIFY(Sv().ZoneStillPowered[3]);
  f.h.boxes().clear();
  f.startStop(3)->click();
  QVERIFY(!Sv().ZoneRunning[3]);
  QCOMPARE(f.h.boxes().size(), std::size_t(1));
  QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Zone 3 is still powered after its switch-off: it cannot be started until "
                                               "its supplies read 0 V."));
  QCOMPARE(CountEvents(EventKind::ZoneStartRefused, 3), 1);
  f.h.sim().plant().clearSupplyFault(12);
  NextCycle(f);
  NextCycle(f);
  QVERIFY(!Sv().ZoneStillPowered[3]);
  QVERIFY(f.startZone(3));
}

QTEST_MAIN(TestSwitchOffCheck)
#include "test_switch_off_check.moc"
#include "state/SupervisionState.h"
