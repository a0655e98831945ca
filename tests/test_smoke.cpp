/*
 * Starts a default harness without calling writeSetup first and requires success.
 */
#include "harness/Harness.h"

#include <QtTest>

class SmokeTest : public QObject {
  Q_OBJECT
 private slots:
  void startsOnDefaultMachine() {
    OvenHarness h;
    QVERIFY(h.start());
  }
};

QTEST_MAIN(SmokeTest)
#include "test_smoke.moc"
