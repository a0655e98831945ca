// The workers' threads end with their owners: a worker that finishes in time is joined and
// leaves no thread behind (the journal's writer, the trend history's writer, the MQTT sender);
// one stuck in a disk or the network is left running, and the process then ends at once,
// running no static destructor and no Qt teardown under it.
#include "TestBroker.h"
#include "history/TrendStore.h"
#include "journal/JournalWriter.h"
#include "mqtt/MqttPublisher.h"
#include "platform/WorkerThread.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
int ThreadsOfThisProcess() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// A body that holds on until let go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  void letGo() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};
}  // namespace

class WorkerThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // What the body holds is gone, and its thread with it, when Finish returns true.
  void aFinishedWorkerIsJoined() {
    const int before = ThreadsOfThisProcess();
    const int leftBefore = WorkersLeftRunning();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    Gate gate;
    {
      WorkerThread worker([held = std::move(held), &gate] { gate.wait(); }, 1000);
      QVERIFY(!worker.finished());
      gate.letGo();
      QVERIFY(worker.Finish(10000));
      QVERIFY(worker.finished());
      QVERIFY(watch.expired());
      QCOMPARE(ThreadsOfThisProcess(), before);
    }
    QCOMPARE(WorkersLeftRunning(), leftBefore);
    QCOMPARE(EndProcess(5), 5);
  }

  // A stuck worker is left, counted, and Finish answers at once from then on.
  void aStuckWorkerIsLeftRunning() {
    const int leftBefore = WorkersLeftRunning();
    auto gate = std::make_shared<Gate>();
    {
      WorkerThread worker([gate] { gate->wait(); }, 0);
      QVERIFY(!worker.Finish(50));
      QVERIFY(!worker.Finish(10000));  // no second wait
    }
    QCOMPARE(WorkersLeftRunning(), leftBefore + 1);
    gate->letGo();  // the rest of this test process does not run with it stuck
  }

  // With a worker left running, the process ends with its code at EndProcess: no static
  // destructor runs after it (this test's program run again as a child, below).
  void theProcessEndsAtOnceWithAWorkerLeft_data() {
    QTest::addColumn<bool>("stuck");
    QTest::newRow("every worker finished: main returns") << false;
    QTest::newRow("a worker left running: ended at once") << true;
  }
  void theProcessEndsAtOnceWithAWorkerLeft() {
    QFETCH(bool, stuck);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OVEN_WORKER_CHILD"), stuck ? QStringLiteral("stuck") : QStringLiteral("finished"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 3);
    QCOMPARE(child.readAllStandardOutput().contains("static destructor"), !stuck);
  }

  // Each of the program's workers leaves no thread behind when its owner goes.
  void theProgramsWorkersLeaveNoThread_data() {
    QTest::addColumn<QString>("worker");
    QTest::newRow("trend history's writer") << QStringLiteral("trend store");
    QTest::newRow("journal's writer") << QStringLiteral("journal writer");
    QTest::newRow("MQTT sender, no broker") << QStringLiteral("publisher");
  }
  void theProgramsWorkersLeaveNoThread() {
    QFETCH(QString, worker);
    QTemporaryDir dir;
    const int before = ThreadsOfThisProcess();
    const int leftBefore = WorkersLeftRunning();
    if (worker == QLatin1String("trend store")) {
      TrendStore store;
      store.Open(dir.filePath(QStringLiteral("history.sqlite")));
      store.reading(0, 1'700'000'000'000, 1.0f);
      QVERIFY(store.Flush(10000));
    } else if (worker == QLatin1String("journal writer")) {
      JournalWriter writer;
      QVERIFY(writer.Open(dir.filePath(QStringLiteral("events.csv")), dir.filePath(QStringLiteral("alive")), 10, 10000).result.written);
      QVERIFY(writer.Append(JournalLine{QDateTime::currentDateTime(), 0, 0, QStringLiteral("Program started"), {}}));
      QVERIFY(writer.Close(10000));
    } else {
      MqttConfig config;
      config.host = QStringLiteral("127.0.0.1");
      config.port = TestBroker::FreePort();
      config.ovenId = QStringLiteral("worker-test");
      MqttPublisher publisher(config);
      publisher.publishState("{}");
    }
    QCOMPARE(WorkersLeftRunning(), leftBefore);
    // A joined thread's entry in /proc/self/task goes once the kernel has released it, which on
    // a loaded machine can be a moment after the join returned: one left behind never goes.
    QTRY_COMPARE_WITH_TIMEOUT(ThreadsOfThisProcess(), before, 5000);
  }
};

namespace {
// The child: a worker that finishes, or one stuck for good, then the end of main.
struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() {
    std::fputs("static destructor\n", stdout);
    std::fflush(stdout);
  }
} saysWhenDestroyed;

int ChildMain(bool stuck) {
  std::atomic<bool> release = !stuck;
  WorkerThread worker([&release] {
    while (!release) usleep(1000);
  }, 0);
  worker.Finish(stuck ? 20 : 10000);
  return EndProcess(3);
}
}  // namespace

int main(int argc, char* argv[]) {
  if (const char* role = std::getenv("OVEN_WORKER_CHILD")) return ChildMain(std::strcmp(role, "stuck") == 0);
  QCoreApplication app(argc, argv);
  WorkerThreadTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_worker_thread.moc"
