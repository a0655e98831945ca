// The windows on the screens the program runs on: the main window whole on a 1024 x 768
// screen that a title bar and a desktop panel leave about 1024 x 700 of, the simulator window
// beside it where there is room and never over it where there is none.
#include "harness/Harness.h"
#include "sim/SimWindow.h"
#include "ui/MainControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {
// What a 1024 x 768 screen leaves a window's inside: a desktop panel and a title bar taken off
// its height, a frame's borders off its width.
constexpr QSize kUsable(1016, 700);

// Whether the widget is drawn whole: inside each of the widgets it stands in, up to the window.
bool ShownWhole(const QWidget* widget) {
  QRect rect(QPoint(0, 0), widget->size());
  for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
    rect.translate(w->pos());
    if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(rect)) return false;
  }
  return true;
}
}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT
 private slots:
  // At the program's font the main window asks for no more than the screen leaves, and laid
  // out at that size every control of it is drawn whole, the status line included.
  void mainWindowFits1024x700() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    QMainWindow& window = h.mainWindow();
    const QSize hint = window.sizeHint().expandedTo(window.minimumSizeHint());
    QVERIFY2(hint.width() <= kUsable.width() && hint.height() <= kUsable.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(hint.width()).arg(hint.height())));
    window.resize(kUsable);
    window.show();
    QApplication::processEvents();
    QCOMPARE(window.size(), kUsable);
    std::vector<QWidget*> controls{window.menuBar(), window.statusBar(), Controls.SetTempEdit, Controls.ActualTempEdit,
                                   Controls.TimeDisplayMemo, Controls.ovenFaultImage, Controls.otFaultImage,
                                   Controls.TempOnOffBtn, Controls.OvenResetBtn, Controls.vppButton};
    for (int z = 1; z <= kZoneCount; ++z)
      for (QWidget* w : std::initializer_list<QWidget*>{Controls.ZoneGroupBoxes[z], Controls.ZonePanels[z], Controls.ZoneStartStopBtns[z],
                                                        Controls.ZoneResetBtns[z], Controls.ZoneFaultImages[z]})
        controls.push_back(w);
    for (QWidget* label : window.statusBar()->findChildren<QLabel*>()) controls.push_back(label);
    for (int n = 1; n <= kPsCount; ++n)
      for (QWidget* w : std::initializer_list<QWidget*>{Controls.PsVoltageEdits[n], Controls.PsToleranceEdits[n], Controls.PsUpBoxes[n],
                                                        Controls.PsDownBoxes[n], Controls.PsEnableChecks[n], Controls.PsAmpDisplays[n]})
        controls.push_back(w);
    for (const QWidget* control : controls) QVERIFY2(control->isVisible() && ShownWhole(control), qPrintable(control->objectName()));
  }

  void simulatorBesideMain_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("sim");
    QTest::addColumn<bool>("beside");
    const QSize sim(420, 760);
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1050) << sim << true;
    QTest::newRow("a screen right of another") << QRect(1920, 24, 1600, 876) << sim << true;
    QTest::newRow("just wide enough") << QRect(0, 0, 1016 + 420, 900) << sim << true;
    QTest::newRow("a pixel too narrow") << QRect(0, 0, 1016 + 419, 900) << sim << false;
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 738) << sim << false;
    QTest::newRow("a simulator taller than the screen") << QRect(0, 0, 1920, 700) << sim << true;
  }
  // Side by side, the two windows share no pixel and the main window has the room it asks
  // for; on a narrower screen the main window keeps its size in the top left corner and the
  // simulator window stands behind it, showing beneath it. Either way both are on the screen.
  void simulatorBesideMain() {
    QFETCH(QRect, screen);
    QFETCH(QSize, sim);
    QFETCH(bool, beside);
    const QSize main(1016, 680);
    const SimPlacement placement = PlaceSimBesideMain(main, sim, screen);
    QVERIFY(screen.contains(placement.sim));
    QVERIFY(screen.contains(placement.main));
    QCOMPARE(placement.sim.width(), sim.width());
    QCOMPARE(placement.sim.height(), std::min(sim.height(), screen.height()));
    QVERIFY(placement.main.width() >= main.width() && placement.main.height() >= main.height());
    QCOMPARE(placement.simBehind, !beside);
    if (beside) {
      QVERIFY(!placement.main.intersects(placement.sim));
    } else {
      QCOMPARE(placement.main, QRect(screen.topLeft(), main));
      QVERIFY(!placement.main.contains(placement.sim.bottomRight()));  // a corner to click on
    }
  }
};

QTEST_MAIN(WindowFitTest)
#include "test_window_fit.moc"
