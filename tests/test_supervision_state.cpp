// Supervision's state belongs to one thread: the one that made it until it is handed on. Another
// thread never reaches it (in a debug build the attempt ends the program), and a state made
// later is in force until it goes, when the earlier one comes back.
#include "state/SupervisionState.h"

#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
bool OwnedOnAnotherThread() {
  bool owned = true;
  std::thread other([&owned] { owned = OnStateThread(); });
  other.join();
  return owned;
}
}  // namespace

class SupervisionStateTest : public QObject {
  Q_OBJECT
 private slots:
  void theMakersThreadOwnsIt() {
    QVERIFY(!OnStateThread());
    OwnedState owned;
    QVERIFY(OnStateThread());
    QVERIFY(!OwnedOnAnotherThread());
    Sv().ZoneRunning[2] = true;
    QVERIFY(owned.state().ZoneRunning[2]);
  }

  // Handed to supervision's thread, the state is that thread's alone; handed back once the
  // thread has ended, the maker's again.
  void handedOnAndBack() {
    OwnedState owned;
    Sv().Setup.SetTemp = 55;
    int seen = 0;
    bool ownedThere = false;
    std::unique_ptr<QThread> supervision(QThread::create([&] {
      ownedThere = OnStateThread();
      seen = Sv().Setup.SetTemp;
      Sv().Setup.SetTemp = 60;
    }));
    owned.HandTo(supervision.get());
    QVERIFY(!OnStateThread());
    supervision->start();
    QVERIFY(supervision->wait(5000));
    QVERIFY(ownedThere);
    QCOMPARE(seen, 55);
    owned.HandTo(QThread::currentThread());
    QVERIFY(OnStateThread());
    QCOMPARE(Sv().Setup.SetTemp, 60);
  }

  // A program instance made while another state is in force has its own, fresh one; the
  // earlier state is in force again once it has gone.
  void aLaterStateShadowsTheEarlierOne() {
    OwnedState outer;
    Sv().TempControlOn = true;
    {
      OwnedState inner;
      QVERIFY(!Sv().TempControlOn);
      QCOMPARE(&Sv(), &inner.state());
    }
    QCOMPARE(&Sv(), &outer.state());
    QVERIFY(Sv().TempControlOn);
  }

  // The window's thread (here: any other) reaching the state stops the program at once.
  void anotherThreadsAccessEndsTheProgram() {
#ifdef QT_NO_DEBUG
    QSKIP("the assertion is in debug builds only (the sanitizers' suite is one)");
#else
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      qInstallMessageHandler(nullptr);  // the assertion's text is not this test's output
      if (FILE* quiet = std::freopen("/dev/null", "w", stderr); !quiet) _exit(1);
      OwnedState owned;
      std::thread other([] { Sv().ZoneRunning[1] = true; });
      other.join();
      _exit(0);  // not reached
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, "the access was not stopped");
#endif
  }
};

QTEST_GUILESS_MAIN(SupervisionStateTest)
#include "test_supervision_state.moc"
