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
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using guarded::GuardedOven;
using guarded::kBoundMs;
using guarded::Outputs;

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

// Host-name lookups that are never answered, for a child process: it runs in a network
// namespace of its own whose only name server, 127.0.0.1, takes every query and answers none,
// and sees a resolv.conf naming it (bind-mounted in a mount namespace of its own). Needs root;
// a child that cannot have it ends with kUnavailable before its program runs.
class SilentNameServer {
 public:
  static constexpr int kUnavailable = 77;
  SilentNameServer() {
    QFile conf(dir_.filePath(QStringLiteral("resolv.conf")));
    if (conf.open(QIODevice::WriteOnly)) conf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:2\n");
    conf_ = QFile::encodeName(conf.fileName());
  }
  // Installs the namespaces in process's child, between its fork and its exec.
  void applyTo(QProcess& process) const {
    process.setChildProcessModifier([conf = conf_] {
      if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(conf.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 || !LoopbackUp() || !ListenOn53())
        _exit(kUnavailable);
    });
  }

 private:
  static bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags |= IFF_UP) &&
                    ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    return up;
  }
  // Bound and never read: the program inherits it, so its queries find a server that keeps silent.
  static bool ListenOn53() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }

  QTemporaryDir dir_;
  QByteArray conf_;
};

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

  // A close is bounded whatever the network does: the broker's host name never answered
  // (the lookup would take a minute), or a broker that takes the connection and never
  // answers. The guarded program closes in order within 5 s all the same: its guard had its
  // farewell and left the outputs, the journal says "Program closed", and a publishing thread
  // still in the lookup is left to the end of the process.
  void closeBoundedWhateverTheNetworkDoes_data() {
    QTest::addColumn<bool>("nameNeverAnswered");  // else the broker never answers
    QTest::newRow("broker's host name never answered") << true;
    QTest::newRow("broker takes the connection, never answers") << false;
  }
  void closeBoundedWhateverTheNetworkDoes() {
    QFETCH(bool, nameNeverAnswered);
    constexpr qint64 kCloseBoundMs = 5000;
    SilentNameServer nameServer;
    LoopbackListener silentBroker(0, LoopbackListener::Mode::Silent);
    QVERIFY(silentBroker.listening());
    GuardedOven oven;
    oven.channels = QProcess::SeparateChannels;
    if (nameNeverAnswered) nameServer.applyTo(oven.program);
    const QByteArray broker = nameNeverAnswered ? QByteArray("host=oven-broker.test\nport=1883")
                                                : "host=127.0.0.1\nport=" + QByteArray::number(silentBroker.port());
    QFile config(oven.work.filePath(QStringLiteral("data/mqtt.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[mqtt]\n" + broker + "\noven_id=bounded-close\n");
    config.close();
    const bool started = oven.start();
    if (!started && oven.program.exitCode() == SilentNameServer::kUnavailable)
      QSKIP("no namespaces for a silent name server (needs root)");
    QVERIFY2(started, oven.said.constData());
    if (!nameNeverAnswered) QTRY_VERIFY_WITH_TIMEOUT(silentBroker.connectionWaiting(), kBoundMs);
    else QThread::msleep(1500);  // publishing has read its file and begun the lookup
    const Outputs on = oven.outputs();
    QElapsedTimer closing;
    closing.start();
    oven.program.write("close\n");
    QVERIFY(oven.program.waitForFinished(60000));
    const qint64 closeMs = closing.elapsed();
    const QByteArray errors = oven.program.readAllStandardError();
    qInfo("close took %lld ms", static_cast<long long>(closeMs));
    QVERIFY2(closeMs < kCloseBoundMs, qPrintable(QString::number(closeMs)));
    VerifyEnded(oven.program, 0, errors);
    if (nameNeverAnswered)  // the lookup did hang: its thread was left
      QVERIFY2(errors.contains("did not finish in time; the process ends without waiting for them"), errors.constData());
    QVERIFY(oven.awaitJournal(QStringLiteral("Program closed")));
    QCOMPARE(oven.outputs(), on);
    for (const JournalLine& line : oven.journal()) QVERIFY2(!line.event.startsWith(QStringLiteral("Guard")), qPrintable(line.details));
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
