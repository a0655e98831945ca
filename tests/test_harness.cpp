#include "harness/Harness.h"
#include "ui/MainControls.h"

#include <QTimer>
#include <QtTest>

// The harness itself: timers only tick when a test fires them.
class HarnessTest : public QObject {
  Q_OBJECT
 private slots:
  void timersTickOnlyWhenFired() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    int ticks = 0;
    QObject::connect(Controls.OvenPulseTimer, &QTimer::timeout, [&] { ++ticks; });
    QVERIFY(!h.fireTimer(Controls.OvenPulseTimer));  // stopped: no tick
    Controls.OvenPulseTimer->setInterval(1);
    Controls.OvenPulseTimer->start();
    QTest::qWait(20);
    QCOMPARE(ticks, 0);  // real time does not tick it
    QVERIFY(h.fireTimer(Controls.OvenPulseTimer));
    QCOMPARE(ticks, 1);
  }
};

QTEST_MAIN(HarnessTest)
#include "test_harness.moc"
