// A system request to end the program (SIGTERM at shutdown, SIGHUP at logout, SIGINT for
// Ctrl+C) runs the same close as the window's close box, and the close can tell the two apart.
#include "harness/Harness.h"
#include "dialogs/NamesDialog.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>

namespace {

// Records, for every close event the main window receives, whether it came from a system
// request.
class CloseWatcher final : public QObject {
 public:
  explicit CloseWatcher(MainWindow& window) : window_(window) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) systemRequests << window_.closingOnSystemRequest();
    return false;
  }
  QList<bool> systemRequests;

 private:
  MainWindow& window_;
};

// Sends the signal to this process and lets the event loop take it up.
void Request(int signal) {
  QCOMPARE(::raise(signal), 0);
  QCoreApplication::processEvents();
}

}  // namespace

class SystemCloseTest : public QObject {
  Q_OBJECT

 private slots:
  void requestClosesAndSaves_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  // The request closes the window and writes the record as it is in memory.
  void requestClosesAndSaves() {
    QFETCH(int, signal);
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    Setup.SetTemp = 123;
    const CloseWatcher watcher(h.mainWindow());
    Request(signal);
    QCOMPARE(watcher.systemRequests, QList<bool>{true});
    QVERIFY(!h.mainWindow().isVisible());
    QVERIFY(!h.mainWindow().closingOnSystemRequest());
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Setup));
    QCOMPARE(DecodeSetup(h.readDataFile(QStringLiteral("kalvix.ini"))).SetTemp, 123);
    QVERIFY(h.boxes().empty());
  }

  // The close box is not a system request.
  void closeBoxIsTheOperators() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    const CloseWatcher watcher(h.mainWindow());
    QVERIFY(h.close());
    QCOMPARE(watcher.systemRequests, QList<bool>{false});
  }

  // As with the close box, a save that fails is shown and the window stays open; the next
  // request tries again.
  void failedSaveKeepsTheWindow() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    QVERIFY(QFile::remove(h.workDir().filePath(QStringLiteral("data/kalvix.ini"))));
    QVERIFY(h.workDir().mkpath(QStringLiteral("data/kalvix.ini")));
    Request(SIGTERM);
    QVERIFY(h.mainWindow().isVisible());
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text, QStringLiteral("File access denied."));
    QVERIFY(h.workDir().rmdir(QStringLiteral("data/kalvix.ini")));
    Request(SIGTERM);
    QVERIFY(!h.mainWindow().isVisible());
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Setup));
  }

  // A request while the boxes of a refused start are up closes the one up and the program;
  // the boxes still to come are not shown, so nothing holds the program open.
  void requestDuringARepliesBoxesEndsThem() {
    OvenHarness h;
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= 5; ++n) r.SetVolts[n] = 99.0;  // every set voltage above its limit
    });
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    h.messages().onShow = [](const MessageBoxRecord&) { Request(SIGTERM); };
    h.control<QPushButton>(QStringLiteral("Zone1StartStopBtn"))->click();
    h.messages().onShow = {};
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QVERIFY(!h.mainWindow().isVisible());
  }

  // A dialog that is open when the request comes is closed as Cancel closes it (nothing of it
  // is stored), then the program closes.
  void openDialogIsCancelled() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    bool requested = false;
    OvenHarness::whenModalShown([&](QWidget*) {
      nameForm->ZoneNameEdits[1]->setText(QStringLiteral("Typed, not stored"));
      Request(SIGTERM);
      requested = true;
    });
    Controls.Names1->trigger();
    QVERIFY(requested);
    QVERIFY(!nameForm->isVisible());
    QVERIFY(!h.mainWindow().isVisible());
    QCOMPARE(DecodeSetup(h.readDataFile(QStringLiteral("kalvix.ini"))).ZoneNames[1][0], uint8_t('Z'));
    QCOMPARE(Controls.ZoneGroupBoxes[1]->title(), QStringLiteral("Zone 1"));
  }
};

QTEST_MAIN(SystemCloseTest)
#include "test_system_close.moc"
