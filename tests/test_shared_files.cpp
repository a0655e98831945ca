// The data folder shared by the operators of the group "oven": every file the program or its
// guard creates there has mode 0666 less the umask, so in the group's setgid folder with
// umask 002 a second operator writes what the first one created. Two operators are two child
// processes with numeric ids of their own (root only: the test is skipped otherwise).
#include "guard/Guard.h"
#include "journal/AliveMarker.h"
#include "journal/JournalFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Ids that no account uses: setuid and setgid need no entry in /etc/passwd.
constexpr gid_t kOvenGroup = 47711;
struct Operator {
  uid_t uid;
  gid_t ownGroup;
  QString name;
};

// Runs work in a child process as the operator (the group "oven" among its groups, umask
// 002); true when the work succeeded there.
bool RunAs(const Operator& op, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {kOvenGroup};
    const bool becameOperator = ::setgroups(1, groups) == 0 && ::setgid(op.ownGroup) == 0 && ::setuid(op.uid) == 0;
    ::umask(002);
    bool worked = false;
    try {
      worked = becameOperator && work();
    } catch (const IoError&) {
    }
    ::_exit(worked ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

class SharedFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void twoOperatorsWriteTheSameFiles();
};

void SharedFilesTest::twoOperatorsWriteTheSameFiles() {
  if (::geteuid() != 0) QSKIP("needs root to act as two operators");
  QTemporaryDir top;
  QCOMPARE(::chmod(QFile::encodeName(top.path()).constData(), 0711), 0);
  const QDir data(top.filePath(QStringLiteral("data")));
  QVERIFY(QDir().mkpath(data.path()));
  const QByteArray dataNative = QFile::encodeName(data.path());
  QCOMPARE(::chown(dataNative.constData(), 0, kOvenGroup), 0);
  QCOMPARE(::chmod(dataNative.constData(), 02775), 0);

  const QString journal = data.filePath(QStringLiteral("events.csv"));
  const QString marker = data.filePath(QStringLiteral("events.alive"));
  const QString guardLog = data.filePath(QStringLiteral("guard.log"));
  const QString log = data.filePath(QStringLiteral("run.csv"));
  const QString setup = data.filePath(QStringLiteral("kalvix.ini"));
  const QDateTime when(QDate(2026, 3, 1), QTime(3, 12, 7));
  const auto everyFile = [&](const Operator& op) {
    return [&, op] {
      const JournalLine line{when, 0, 0, QStringLiteral("Zone started"), op.name};
      files::CreateTextFileIfMissing(log, "header\r\n");
      files::AppendFile(log).Write(op.name.toStdString() + "\r\n");
      const QByteArray record = op.name.toUtf8();
      files::WriteRecord(setup, std::vector<uint8_t>(record.begin(), record.end()));
      return AppendJournalLine(journal, line) && WriteAliveMarker(marker, when) &&
             RecordSafeState(line, data.filePath(QStringLiteral("no-journal.csv")), guardLog) == guardLog;
    };
  };
  const Operator first{47701, 47701, QStringLiteral("first")};
  const Operator second{47702, 47702, QStringLiteral("second")};
  QVERIFY(RunAs(first, everyFile(first)));
  QVERIFY(RunAs(second, everyFile(second)));

  for (const QString& path : {journal, marker, guardLog, log, setup}) {
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0664));
    QCOMPARE(st.st_gid, kOvenGroup);
  }
  const std::vector<JournalLine> lines = ReadJournal(journal, 10);
  QCOMPARE(lines.size(), std::size_t(2));
  QCOMPARE(lines[0].details, first.name);
  QCOMPARE(lines[1].details, second.name);
  QCOMPARE(Bytes(log), QByteArray("header\r\nfirst\r\nsecond\r\n"));
  QCOMPARE(Bytes(guardLog).count('\n'), 2);
  QCOMPARE(Bytes(setup), QByteArray("second"));
  QCOMPARE(data.entryList(QDir::Files | QDir::Hidden).size(), 5);  // no temporary file left
}

QTEST_GUILESS_MAIN(SharedFilesTest)
#include "test_shared_files.moc"
