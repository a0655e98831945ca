#include "harness/Harness.h"
#include "dialogs/LogSettingsDialog.h"
#include "dialogs/NamesDialog.h"
#include "dialogs/SupplySettingsDialog.h"
#include "ui/MainControls.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTest>

// The harness itself: timers only tick when a test fires them.
class HarnessTest : public QObject {
  Q_OBJECT
 private slots:
  void timersTickOnlyWhenFired() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    int ticks = 0;
    QObject::connect(Sv().Timers.OvenPulseTimer, &QTimer::timeout, [&] { ++ticks; });
    QVERIFY(!h.fireTimer(Sv().Timers.OvenPulseTimer));  // stopped: no tick
    Sv().Timers.OvenPulseTimer->setInterval(1);
    Sv().Timers.OvenPulseTimer->start();
    QTest::qWait(20);
    QCOMPARE(ticks, 0);  // real time does not tick it
    QVERIFY(h.fireTimer(Sv().Timers.OvenPulseTimer));
    QCOMPARE(ticks, 1);
  }

  // A name used in several windows comes from the main window, then from the dialogs in
  // creation order, or from the window the caller names; each lookup gives the same control
  // every time, also while the dialogs are shown.
  void controlLookupIsDeterministic_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("window");  // objectName of the window searched, empty for all
    QTest::addColumn<QString>("expected");
    QTest::newRow("main window first") << "Label1" << "" << "Set Temp:";
    QTest::newRow("named main window") << "Label1" << "Form1" << "Set Temp:";
    QTest::newRow("named log dialog") << "Label1" << "logForm" << "Log File:";
    QTest::newRow("settings before names") << "cancelBtn" << "" << "&Cancel";
    QTest::newRow("named names dialog") << "cancelBtn" << "nameForm" << "Cancel";
    QTest::newRow("absent from the named window") << "okBtn" << "SettingsForm" << "";
  }
  void controlLookupIsDeterministic() {
    QFETCH(QString, name);
    QFETCH(QString, window);
    QFETCH(QString, expected);
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    const QWidget* windows[] = {&h.mainWindow(), SettingsForm, logForm, nameForm};
    const QWidget* searched = nullptr;
    for (const QWidget* w : windows)
      if (w->objectName() == window) searched = w;
    for (QWidget* dialog : {static_cast<QWidget*>(SettingsForm), static_cast<QWidget*>(logForm),
                            static_cast<QWidget*>(nameForm)})
      dialog->show();  // shown windows are searched the same way
    for (int round = 0; round < 20; ++round) {
      const QObject* found = h.control<QObject>(name, searched);
      const QString text = !found ? QString()
                           : qobject_cast<const QLabel*>(found) ? qobject_cast<const QLabel*>(found)->text()
                                                                  : qobject_cast<const QPushButton*>(found)->text();
      QCOMPARE(text, expected);
    }
  }
};

QTEST_MAIN(HarnessTest)
#include "test_harness.moc"
#include "state/SupervisionState.h"
