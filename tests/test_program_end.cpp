// Every program ends in order whichever way it is ended: the window closed, a system request
// (also with a box up), a sequence's pause cut short by the close, a start-up error. Each
// runs as a process of its own, so that its whole teardown runs: under the sanitizers a
// worker thread (journal, trend history, publishing) still calling into Qt or a freed object
// while the process ends is a report, and the process does not end with its code.
#include "GuardedOven.h"
#include "TestBroker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
using guarded::GuardedOven;
using guarded::kBoundMs;

// Whether the process catches SIGTERM: it has installed its handling of system requests.
bool CatchesTerminationRequests(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

// After the program's exec: the child before it still has the test's own handlers.
bool AwaitCatchesTerminationRequests(QProcess& process) {
  if (!process.waitForStarted(kBoundMs)) return false;
  QElapsedTimer since;
  since.start();
  while (!CatchesTerminationRequests(process.processId())) {
    if (process.state() != QProcess::Running || since.elapsed() > kBoundMs) return false;
    QThread::msleep(20);
  }
  return true;
}

// What a sanitizer or the C++ runtime says when the end went wrong.
bool ReportsAFault(const QByteArray& errors) {
  for (const char* sign : {"Sanitizer", "runtime error:", "terminate called", "Segmentation fault", "QThread: Destroyed"})
    if (errors.contains(sign)) return true;
  return false;
}

void VerifyEnded(QProcess& process, int code, const QByteArray& errors) {
  QVERIFY2(process.state() == QProcess::NotRunning || process.waitForFinished(kBoundMs), errors.constData());
  QVERIFY2(process.exitStatus() == QProcess::NormalExit,
           qPrintable(QStringLiteral("crashed (%1): %2").arg(process.exitCode()).arg(QString::fromLocal8Bit(errors))));
  QVERIFY2(process.exitCode() == code, qPrintable(QStringLiteral("exit code %1: %2").arg(process.exitCode()).arg(QString::fromLocal8Bit(errors))));
  QVERIFY2(!ReportsAFault(errors), errors.constData());
}

// A program of the build's own folder, run headless in a folder of its own.
struct Program {
  QTemporaryDir work;
  QProcess process;
  void start(const QString& name, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), work.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.path());
    process.start(QStringLiteral(OVEN_EXECUTABLE_DIR "/") + name, arguments);
  }
  QByteArray finishAndErrors() {
    process.waitForFinished(kBoundMs);
    return process.readAllStandardError();
  }
  QString journal() const {
    QFile file(work.filePath(QStringLiteral("data/events.csv")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};
}  // namespace

class ProgramEndTest : public QObject {
  Q_OBJECT

 private slots:
  // The stand-in of oven-controller with its guard on a fake board tree.
  void guardedProgramEnds_data() {
    QTest::addColumn<QByteArrayList>("commands");  // each waits for its line before the next
    QTest::addColumn<bool>("systemRequest");
    QTest::newRow("window closed") << QByteArrayList{"close\n"} << false;
    QTest::newRow("system request") << QByteArrayList{} << true;
    QTest::newRow("system request with a box up") << QByteArrayList{"box 5000\n"} << true;
    QTest::newRow("closed during a sequence's pause") << QByteArrayList{"pause 4000\n", "close\n"} << false;
    QTest::newRow("system request during a sequence's pause") << QByteArrayList{"pause 4000\n"} << true;
  }
  void guardedProgramEnds() {
    QFETCH(QByteArrayList, commands);
    QFETCH(bool, systemRequest);
    GuardedOven oven;
    oven.channels = QProcess::SeparateChannels;
    QVERIFY2(oven.start(), oven.said.constData());
    QVERIFY(AwaitCatchesTerminationRequests(oven.program));
    for (const QByteArray& command : commands) {
      oven.program.write(command);
      if (command.startsWith("pause")) QVERIFY2(oven.waitFor("pausing "), oven.said.constData());
      if (command.startsWith("box")) QVERIFY2(oven.waitFor("box up "), oven.said.constData());
    }
    if (systemRequest) QCOMPARE(kill(pid_t(oven.program.processId()), SIGTERM), 0);
    VerifyEnded(oven.program, 0, oven.program.readAllStandardError());
    QVERIFY(oven.awaitJournal(QStringLiteral("Program closed")));
  }

  // A start that is refused ends the process with 1 and no report: the guard cannot be had.
  void guardedProgramStartRefused() {
    GuardedOven oven;
    oven.channels = QProcess::SeparateChannels;
    QVERIFY(!oven.start({}, {}, oven.work.filePath(QStringLiteral("no-such-guard"))));
    VerifyEnded(oven.program, 1, oven.program.readAllStandardError());
  }

  // The simulator: a system request, also while it publishes to a broker; a start-up error.
  void simulatorEnds_data() {
    QTest::addColumn<bool>("publishing");
    QTest::newRow("system request") << false;
    QTest::newRow("system request while publishing") << true;
  }
  void simulatorEnds() {
    QFETCH(bool, publishing);
    TestBroker broker;
    Program sim;
    QVERIFY(QDir(sim.work.path()).mkpath(QStringLiteral("data")));
    if (publishing) {
      if (TestBroker::Binary().isEmpty()) QSKIP("mosquitto is not installed");
      QVERIFY(broker.start());
      QFile config(sim.work.filePath(QStringLiteral("data/mqtt.ini")));
      QVERIFY(config.open(QIODevice::WriteOnly));
      config.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\noven_id=end-test\n").arg(broker.port()).toUtf8());
    }
    sim.start(QStringLiteral("oven-controller-sim"), {});
    QVERIFY(AwaitCatchesTerminationRequests(sim.process));
    QCOMPARE(kill(pid_t(sim.process.processId()), SIGTERM), 0);
    const QByteArray errors = sim.finishAndErrors();
    VerifyEnded(sim.process, 0, errors);
    QVERIFY2(sim.journal().contains(QStringLiteral("Program closed")), qPrintable(sim.journal()));
  }

  void simulatorStartRefused() {
    Program sim;
    sim.start(QStringLiteral("oven-controller-sim"), {QStringLiteral("--no-input-board")});
    const QByteArray errors = sim.finishAndErrors();
    VerifyEnded(sim.process, 1, errors);
  }

  // The fleet's window closed by a system request while its client looks for a broker.
  void fleetEnds() {
    Program fleet;
    QFile config(fleet.work.filePath(QStringLiteral("mqtt.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\n").arg(TestBroker::FreePort()).toUtf8());
    config.close();
    fleet.start(QStringLiteral("oven-fleet"), {config.fileName()});
    QVERIFY(AwaitCatchesTerminationRequests(fleet.process));
    QCOMPARE(kill(pid_t(fleet.process.processId()), SIGTERM), 0);
    VerifyEnded(fleet.process, 0, fleet.finishAndErrors());
  }
};

QTEST_GUILESS_MAIN(ProgramEndTest)
#include "test_program_end.moc"
