// A system request to end the program (SIGTERM at shutdown, SIGHUP at logout, SIGINT for
// Ctrl+C) runs the same close as the window's close box, and the close can tell the two apart.
#include "ZoneOneSetup.h"
#include "TinyDisk.h"
#include "app/StatusView.h"
#include "harness/Harness.h"
#include "dialogs/NamesDialog.h"
#include "journal/Journal.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "ui/DialogMessagePresenter.h"
#include "ui/MainControls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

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

// What this process writes to standard error for the lifetime of the object.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (file_.open()) ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  QString text() {
    std::fflush(stderr);
    QFile written(file_.fileName());
    return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
};

// The details of this run's "Program closed".
QString ProgramClosedDetails() {
  QString details;
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(EventKind::ProgramClosed)) details = line.details;
  return details;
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
    Sv().Setup.SetTemp = 123;
    const CloseWatcher watcher(h.mainWindow());
    Request(signal);
    QCOMPARE(watcher.systemRequests, QList<bool>{true});
    QVERIFY(!h.mainWindow().isVisible());
    QVERIFY(!h.mainWindow().closingOnSystemRequest());
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Sv().Setup));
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

  // Nobody answers a box at the system's request: a save that fails (a folder in the setup
  // file's place) shows none and keeps nothing open. The close goes on; the file not saved is
  // named on standard error and in the journal's "Program closed". (The close box keeps the
  // window open instead: the operator is there to free the disk.)
  void failedSaveNeverHoldsTheClose() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    QVERIFY(QFile::remove(h.workDir().filePath(QStringLiteral("data/kalvix.ini"))));
    QVERIFY(h.workDir().mkpath(QStringLiteral("data/kalvix.ini")));
    StandardErrorCapture standardError;
    Request(SIGTERM);
    QVERIFY(!h.mainWindow().isVisible());
    QVERIFY(h.boxes().empty());
    const QString named = QDir(h.workDir().filePath(QStringLiteral("data"))).absoluteFilePath(QStringLiteral("kalvix.ini")) +
                          QStringLiteral(" (File access denied.)");
    QVERIFY2(standardError.text().contains(QStringLiteral("The settings could not be saved to %1; the program closes at "
                                                          "the system's request without them.")
                                               .arg(named)),
             qPrintable(standardError.text()));
    QCOMPARE(ProgramClosedDetails(), QStringLiteral("not saved: ") + named);
  }

  // With data/ on a full disk, as the program runs (supervision and the record writer on
  // threads of their own): a zone start names the file it could not save (the zone runs all
  // the same), and a request to end the program asks nothing, shows no box and waits on none:
  // the window closes at once with the zone left powered, as the close leaves it, and the
  // file is named on standard error.
  void fullDataDiskNeverHoldsTheClose() {
    if (::geteuid() != 0) QSKIP("mounting a tmpfs needs root");
    OvenHarness h;
    TinyDisk disk(h.workDir().filePath(QStringLiteral("data")));
    QVERIFY(disk.mounted());
    WriteZoneOneSetup(h);
    SetClock(nullptr);
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.superviseOnItsOwnThread();
    h.mainWindow().show();
    disk.fill();
    h.control<QPushButton>(QStringLiteral("Zone1StartStopBtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().zones[1].state == ZoneState::Running, 30000);
    const QString setupFile = QDir(disk.folder()).absoluteFilePath(QStringLiteral("kalvix.ini"));
    QTRY_COMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text.section(u'\n', 0, 0), QStringLiteral("Disk full."));
    QVERIFY2(h.boxes()[0].text.contains(QStringLiteral("The settings could not be saved to %1.").arg(setupFile)),
             qPrintable(h.boxes()[0].text));

    StandardErrorCapture standardError;
    QElapsedTimer took;
    took.start();
    Request(SIGTERM);
    QVERIFY(!h.mainWindow().isVisible());
    QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));  // a failing save is not waited for
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QVERIFY(h.questions().empty());
    QVERIFY2(standardError.text().contains(QStringLiteral("The settings could not be saved to %1 (Disk full.)").arg(setupFile)),
             qPrintable(standardError.text()));
    QVERIFY(ProgramClosedDetails().startsWith(QStringLiteral("not saved: %1 (Disk full.); left on: Zone 1 powered").arg(setupFile)));
    const auto held = h.sim().hold();
    for (int ps = 1; ps <= 5; ++ps) QVERIFY(h.sim().plant().supplyVolts(ps) > 2.5);
  }

  // A handed box left up (a save's failure, a trip) is no window of the program's own: the
  // close at the system's request ends the program with it still up.
  void boxLeftUpDoesNotHoldTheEnd() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    h.program().CloseOnTerminationRequests();
    h.mainWindow().show();
    DialogMessagePresenter dialogs;
    SetMessagePresenter(&dialogs);
    HandMessageToWindow(QStringLiteral("Disk full."), kApplicationTitle, MessageIcon::Error);
    SetMessagePresenter(&h.messages());
    const QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(h.control(QStringLiteral("HandedMessage")));
    QVERIFY(box && box->isVisible());
    // The program's event loop, as its main runs it: it ends with the close, or is ended by
    // the watchdog with 1 when something keeps it going.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    QTimer::singleShot(0, qApp, [] { ::raise(SIGTERM); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!h.mainWindow().isVisible());
    if (box) box->close();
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
#include "state/SupervisionState.h"
