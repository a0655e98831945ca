// One copy of the program per data folder and per set of boards: a second copy says so and
// touches no port and no file; the locks last exactly as long as their holders, also in a
// child that inherits them.
#include "harness/Harness.h"
#include "platform/InstanceLock.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

QString UserName() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name); }

// The refusal of a copy that finds the board lock held by this test process itself: a copy of
// the same executable (its command name is cut to 15 characters, as the kernel keeps it).
QString BoardsHeldByThisProcess() {
  return QStringLiteral("Another copy of the program is already using the I/O boards (%1, process %2 of user %3). "
                        "This copy does not start.")
      .arg(QCoreApplication::applicationName().left(15))
      .arg(::getpid())
      .arg(UserName());
}

// Waits up to 10 s for a condition that another process brings about.
template <typename Condition>
bool WaitFor(Condition condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.hasExpired(10000)) return false;
    QThread::msleep(10);
  }
  return true;
}

QByteArray CommandName(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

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
    QTest::newRow("same boards") << true << BoardsHeldByThisProcess();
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
    QVERIFY(!Sv().Timers.Timer1 || !Sv().Timers.Timer1->isActive());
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
      QVERIFY(program.mainWindow().close());  // an orderly end: the next start has nothing to report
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
      QVERIFY(program.mainWindow().close());
    }
    QVERIFY(LockedElsewhere(instance_lock::BoardLockPath()));
    {
      OvenProgram restart({}, OvenProgram::BoardLock::Take);
      QVERIFY(!restart.started());
      QCOMPARE(h.boxes().size(), std::size_t{1});
      QCOMPARE(h.boxes()[0].text, BoardsHeldByThisProcess());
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
    QVERIFY(!Sv().Timers.Timer1 || !Sv().Timers.Timer1->isActive());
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
    QCOMPARE(lock.errorNumber(), error);
    if (error != 0) {
      QVERIFY(!lock.heldElsewhere());
      QVERIFY(!lock.error().isEmpty());
      return;
    }
    QVERIFY(LockedElsewhere(path));
    if (kind == QStringLiteral("missing")) QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther);
  }

  void boardLockRefusalTellsWhatToDo_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("member");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("ending");
    const QString group = QStringLiteral("The oven controller runs as an operator in the group \"oven\".");
    QTest::newRow("outside the group") << EACCES << false << false
                                       << group + " The file belongs to the group \"oven\", but this user is not in it: add "
                                                  "the user to the group and log in again.";
    QTest::newRow("added during the session") << EACCES << false << true
                                              << group + " This user was added to the group \"oven\" after the session "
                                                         "began: log out and in again.";
    QTest::newRow("a member refused all the same") << EACCES << true << true << group;
    QTest::newRow("not a permission problem") << ENOSPC << false << false << "This copy does not start.";
  }
  // The board lock's folder belongs to the group "oven": a user it refuses learns what to do
  // about the group, as for the boards' own files.
  void boardLockRefusalTellsWhatToDo() {
    QFETCH(int, error);
    QFETCH(bool, member);
    QFETCH(bool, listed);
    QFETCH(QString, ending);
    OperatorIdentity who;
    who.uid = 1000;
    who.groups = {1000};
    who.ovenGroup = 990;
    if (member) who.groups.push_back(990);
    who.listedInOvenGroup = listed;
    const QString path = QStringLiteral("/run/oven-controller/boards.lock");
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    const QString text = BoardLockFailureText(path, reason, error, who);
    QVERIFY2(text.startsWith(QStringLiteral("The I/O boards cannot be locked against a second copy of the program (%1: %2). "
                                            "This copy does not start.")
                                 .arg(path, reason)),
             qPrintable(text));
    QVERIFY2(text.endsWith(ending), qPrintable(text));
  }

  void boardLockPlace_data() {
    QTest::addColumn<QStringList>("existing");  // folders of the places below that exist
    QTest::addColumn<QString>("expected");
    QTest::newRow("package folder") << QStringList{"package", "run-lock", "tmp"} << "package/boards.lock";
    QTest::newRow("developer machine") << QStringList{"run-lock", "tmp"} << "run-lock/ruvalo-oven-boards.lock";
    QTest::newRow("no /run/lock") << QStringList{"tmp"} << "tmp/ruvalo-oven-boards.lock";
  }
  // The package's folder holds the lock whenever it exists; without it the shared folders serve.
  void boardLockPlace() {
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    instance_lock::SetBoardLockDirectory(QString());
    QTemporaryDir root;
    for (const QString& folder : existing) QVERIFY(QDir(root.path()).mkdir(folder));
    const instance_lock::BoardLockPlaces places{root.filePath(QStringLiteral("package")),
                                                {root.filePath(QStringLiteral("run-lock")), root.filePath(QStringLiteral("tmp"))}};
    QCOMPARE(instance_lock::BoardLockPath(places), root.filePath(expected));
  }

  void symbolicLinkRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("link to a file of someone else's") << "victim";
    QTest::newRow("link to a folder") << "folder";
    QTest::newRow("dangling link") << "missing";
  }
  // A symbolic link in the board lock's place is refused, named as such, and locks nothing;
  // the program does not start and touches no port. A data folder reached through a link
  // still locks (links are refused for the board lock only).
  void symbolicLinkRefused() {
    QFETCH(QString, target);
    OvenHarness h;
    h.writeSetup();
    QTemporaryDir other;
    QVERIFY(QFile(other.filePath(QStringLiteral("victim"))).open(QIODevice::WriteOnly));
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("folder")));
    const QString path = instance_lock::BoardLockPath();
    QFile::remove(path);  // an earlier test's lock file
    QVERIFY(QFile::link(other.filePath(target), path));

    QCOMPARE(instance_lock::AcquireLockFd(path, instance_lock::Links::Refuse), -1);
    QCOMPARE(errno, ELOOP);
    OvenProgram program({}, OvenProgram::BoardLock::Take);
    QVERIFY(!program.started());
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text, QStringLiteral("The I/O boards cannot be locked against a second copy of the program "
                                               "(%1: a symbolic link stands in its place). This copy does not start.")
                                    .arg(path));
    QVERIFY(h.sim().trace().empty());
    QVERIFY(!QFileInfo::exists(other.filePath(QStringLiteral("missing"))));
    if (target != QStringLiteral("missing")) QVERIFY(!LockedElsewhere(other.filePath(target)));

    const InstanceLock followed(path, instance_lock::Links::Follow);
    QCOMPARE(followed.ok(), target != QStringLiteral("missing"));
    QVERIFY(QFile::remove(path));
  }

  void holderNamed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("program");
    // flock(1) takes the lock and runs cat, which ends when its input does.
    QTest::newRow("another program holds it") << "exec flock -n \"$1\" cat" << QByteArray("flock");
    // A short-lived flock(1) locks the shell's descriptor and ends; cat inherits it, as the
    // guard keeps the lock of a program that died: /proc/locks no longer names a process.
    QTest::newRow("inherited after the locker ended") << "exec 9<\"$1\" && flock -n 9 && exec cat" << QByteArray("cat");
  }
  // A lock held by another process names that process, its program and its user.
  void holderNamed() {
    QFETCH(QString, command);
    QFETCH(QByteArray, program);
    OvenHarness h;
    h.writeSetup();
    const QString path = instance_lock::BoardLockPath();
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    QProcess holder;
    holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, QStringLiteral("sh"), path});
    QVERIFY(holder.waitForStarted());
    QVERIFY(WaitFor([&] { return LockedElsewhere(path) && CommandName(holder.processId()) == program; }));

    OvenProgram second({}, OvenProgram::BoardLock::Take);
    QVERIFY(!second.started());
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text,
             QStringLiteral("The I/O boards' lock %1 is held by process %2 (%3) of user %4, which is not this program. "
                            "This copy does not start; the boards are free once that process has ended.")
                 .arg(path)
                 .arg(holder.processId())
                 .arg(QString::fromLatin1(program), UserName()));
    QVERIFY(h.sim().trace().empty());
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished());
    QVERIFY(!LockedElsewhere(path));
  }

  // The holder as /proc shows it: the locking process /proc/locks lists while it lives, else
  // a process with the file open; nothing when neither can be seen.
  void holderFromProc() {
    QTemporaryDir proc;
    const QString lockFile = proc.filePath(QStringLiteral("the.lock"));
    QVERIFY(QFile(lockFile).open(QIODevice::WriteOnly));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(lockFile).constData(), &st), 0);
    const auto writeFile = [&](const QString& name, const QByteArray& text) {
      QDir(proc.path()).mkpath(QFileInfo(proc.filePath(name)).path());
      QFile file(proc.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text);
    };
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(quint64{st.st_ino});
    writeFile(QStringLiteral("4711/comm"), "oven-guard\n");
    writeFile(QStringLiteral("4711/status"), "Name:\toven-guard\nUid:\t0\t0\t0\t0\n");
    writeFile(QStringLiteral("815/comm"), "oven-controller\n");
    writeFile(QStringLiteral("815/status"), "Name:\toven-controller\nUid:\t4000000\t0\t0\t0\n");

    writeFile(QStringLiteral("locks"), "1: FLOCK  ADVISORY  WRITE 815 00:00:1 0 EOF\n");
    QVERIFY(!instance_lock::FindLockHolder(st.st_dev, st.st_ino, proc.path()));

    writeFile(QStringLiteral("locks"), "1: POSIX  ADVISORY  WRITE 4711 " + id + " 0 EOF\n2: FLOCK  ADVISORY  WRITE 815 " +
                                           id + " 0 EOF\n2: -> FLOCK  ADVISORY  WRITE 4711 " + id + " 0 EOF\n");
    std::optional<instance_lock::LockHolder> holder = instance_lock::FindLockHolder(st.st_dev, st.st_ino, proc.path());
    QVERIFY(holder);
    QCOMPARE(holder->pid, pid_t{815});
    QCOMPARE(holder->program, QStringLiteral("oven-controller"));
    QCOMPARE(holder->user, QStringLiteral("4000000"));  // a user without a name is shown by number

    writeFile(QStringLiteral("locks"), "1: FLOCK  ADVISORY  WRITE 0 " + id + " 0 EOF\n");
    QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("4711/fd")));
    QVERIFY(QFile::link(lockFile, proc.filePath(QStringLiteral("4711/fd/5"))));
    holder = instance_lock::FindLockHolder(st.st_dev, st.st_ino, proc.path());
    QVERIFY(holder);
    QCOMPARE(holder->pid, pid_t{4711});
    QCOMPARE(holder->program, QStringLiteral("oven-guard"));
    QCOMPARE(holder->user, QString::fromLocal8Bit(::getpwuid(0)->pw_name));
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
#include "state/SupervisionState.h"
