// One copy of the program per data folder and per set of boards: a second copy says so and
// touches no port and no file; the locks last exactly as long as their holders, also in a
// child that inherits them.
#include "harness/Harness.h"
#include "platform/InstanceLock.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether another holder has the lock on path right now (probes without keeping it).
bool LockedElsewhere(const QString& path) {
  const int fd = instance_lock::AcquireLockFd(path);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EWOULDBLOCK;
}

QStringList Entries(const QDir& dir) { return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

}  // namespace

class InstanceLockTest : public QObject {
  Q_OBJECT
  QTemporaryDir lockDir_;

 private slots:
  void init() { instance_lock::SetBoardLockDirectory(lockDir_.path()); }
  void cleanup() { instance_lock::SetBoardLockDirectory(QString()); }

  void secondCopyTouchesNothing_data() {
    QTest::addColumn<bool>("boardsInUse");
    QTest::addColumn<QString>("message");
    QTest::newRow("same data folder") << false
                                      << "Another copy of the program is already running on the data folder %1. "
                                         "This copy does not start.";
    QTest::newRow("same boards") << true << "Another copy of the program is already using the I/O boards. "
                                            "This copy does not start.";
  }
  // The copy that finds a lock held shows why, writes no port and no file and never starts
  // its timers; the first copy's setup file stays as it was.
  void secondCopyTouchesNothing() {
    QFETCH(bool, boardsInUse);
    QFETCH(QString, message);
    OvenHarness h;
    h.writeSetup([](TSetupRecord& r) { r.SetTemp = 77; });
    const std::vector<uint8_t> setup = h.readDataFile(QStringLiteral("kalvix.ini"));
    const QString held = boardsInUse ? instance_lock::BoardLockPath() : h.workDir().filePath(QStringLiteral("data"));
    const InstanceLock first(held);
    QVERIFY(first.ok());
    const QStringList before = Entries(h.workDir()) + Entries(QDir(h.workDir().filePath(QStringLiteral("data"))));

    OvenProgram second({}, OvenProgram::BoardLock::Take);
    QVERIFY(!second.started());
    QCOMPARE(h.boxes().size(), std::size_t{1});
    const QString data = QDir(h.workDir().filePath(QStringLiteral("data"))).absolutePath();
    QCOMPARE(h.boxes()[0].text, message.contains(QStringLiteral("%1")) ? message.arg(data) : message);
    QCOMPARE(h.boxes()[0].caption, QStringLiteral("Error"));
    QCOMPARE(h.boxes()[0].icon, MessageIcon::Error);
    QVERIFY2(h.sim().trace().empty(), qPrintable(DescribeTrace(h.traceSince(0))));
    QVERIFY(!Controls.Timer1 || !Controls.Timer1->isActive());
    QCOMPARE(Entries(h.workDir()) + Entries(QDir(h.workDir().filePath(QStringLiteral("data")))), before);
    QVERIFY(h.readDataFile(QStringLiteral("kalvix.ini")) == setup);
  }

  // A running copy holds both locks until it ends; then the next copy starts.
  void locksLastAsLongAsTheProgram() {
    OvenHarness h;
    h.writeSetup();
    const QString data = h.workDir().filePath(QStringLiteral("data"));
    {
      OvenProgram program({}, OvenProgram::BoardLock::Take);
      QVERIFY(program.started());
      QVERIFY(LockedElsewhere(data));
      QVERIFY(LockedElsewhere(instance_lock::BoardLockPath()));
      QVERIFY(program.boardLockFd() >= 0);
      QVERIFY(::fcntl(program.boardLockFd(), F_GETFD) & FD_CLOEXEC);
    }
    QVERIFY(!LockedElsewhere(data));
    QVERIFY(!LockedElsewhere(instance_lock::BoardLockPath()));
    OvenProgram next({}, OvenProgram::BoardLock::Take);
    QVERIFY(next.started());
    QVERIFY(h.boxes().empty());
  }

  // The guard is started once the ports are granted, with the board lock; while it keeps its
  // copy of the lock (still writing the safe state after the program died), a restart does
  // not take the boards, and once it lets go the restart starts.
  void guardKeepsBoardsFromRestart() {
    OvenHarness h;
    h.writeSetup();
    int guardCopy = -1;
    {
      OvenProgram program({}, OvenProgram::BoardLock::Take, [&](int boardLockFd) -> std::optional<QString> {
        guardCopy = ::dup(boardLockFd);
        return std::nullopt;
      });
      QVERIFY(program.started());
      QVERIFY(guardCopy >= 0);
    }
    QVERIFY(LockedElsewhere(instance_lock::BoardLockPath()));
    {
      OvenProgram restart({}, OvenProgram::BoardLock::Take);
      QVERIFY(!restart.started());
      QCOMPARE(h.boxes().size(), std::size_t{1});
      QCOMPARE(h.boxes()[0].text, QStringLiteral("Another copy of the program is already using the I/O boards. "
                                                 "This copy does not start."));
    }
    ::close(guardCopy);
    h.boxes().clear();
    OvenProgram restart({}, OvenProgram::BoardLock::Take);
    QVERIFY(restart.started());
    QVERIFY(h.boxes().empty());
  }

  // A guard that cannot start stops the program before anything of it runs.
  void guardRefusalStopsStart() {
    OvenHarness h;
    h.writeSetup();
    OvenProgram program({}, OvenProgram::BoardLock::Take,
                        [](int) -> std::optional<QString> { return QStringLiteral("guard refused"); });
    QVERIFY(!program.started());
    QVERIFY(!Controls.Timer1 || !Controls.Timer1->isActive());
  }

  // A start that ends for a missing board takes no data-folder lock and creates no folder.
  void missingBoardCreatesNoDataFolder() {
    SimConfig config;
    config.outputChannels = 0;
    OvenHarness h(config);
    QVERIFY(!h.start());
    QVERIFY(!h.workDir().exists(QStringLiteral("data")));
  }

  void lockTargets_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("missing file is created") << "missing" << 0;
    QTest::newRow("existing file") << "file" << 0;
    QTest::newRow("folder") << "folder" << 0;
    QTest::newRow("named pipe") << "fifo" << EINVAL;
  }
  // A lock is taken on a folder or an ordinary file; a named pipe at the path is refused at
  // once instead of blocking the open.
  void lockTargets() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QStringLiteral("file")) QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    if (kind == QStringLiteral("folder")) QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
    if (kind == QStringLiteral("fifo")) QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    const InstanceLock lock(path);
    QCOMPARE(lock.ok(), error == 0);
    if (error != 0) {
      QVERIFY(!lock.heldElsewhere());
      QVERIFY(!lock.error().isEmpty());
      return;
    }
    QVERIFY(LockedElsewhere(path));
    if (kind == QStringLiteral("missing")) QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther);
  }

  void childKeepsTheLock_data() {
    QTest::addColumn<bool>("inherit");
    QTest::newRow("descriptor handed to the child") << true;
    QTest::newRow("descriptor closed on exec") << false;
  }
  // The program hands the board lock to a child by clearing FD_CLOEXEC: the lock then stays
  // held after the program has let go, until the child ends. Left as it comes, the descriptor
  // closes on exec and the child holds nothing.
  void childKeepsTheLock() {
    QFETCH(bool, inherit);
    const QString path = instance_lock::BoardLockPath();
    const int fd = instance_lock::AcquireLockFd(path);
    QVERIFY(fd >= 0);
    QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    int gate[2];     // cat's input: it ends when the test closes the write end
    int execed[2];   // reaches its end of file once the child has exec'd
    QCOMPARE(::pipe2(gate, O_CLOEXEC), 0);
    QCOMPARE(::pipe2(execed, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {  // only async-signal-safe calls until exec
      if (inherit) ::fcntl(fd, F_SETFD, 0);
      ::dup2(gate[0], STDIN_FILENO);
      ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(gate[0]);
    ::close(execed[1]);
    char byte = 0;
    QCOMPARE(::read(execed[0], &byte, 1), ssize_t{0});
    ::close(execed[0]);
    ::close(fd);
    QCOMPARE(LockedElsewhere(path), inherit);
    ::close(gate[1]);  // cat ends at the end of its input
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(!LockedElsewhere(path));
  }
};

QTEST_MAIN(InstanceLockTest)
#include "test_instance_lock.moc"
