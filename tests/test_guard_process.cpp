// oven-guard as a process beside a stand-in program on a fake board tree (regular files for
// the boards' resource files): a program killed outright leaves the oven in its safe state
// within a bounded time, and the guard records that, also when the calibration can no longer
// be read; a program that stops answering is ended; a guard that dies is replaced, or the
// operator told that none can be had; an orderly close leaves every output as it was; a guard
// that cannot open the boards keeps the program from starting.
#include "GuardedOven.h"
#include "app/GuardKeeper.h"
#include "guard/GuardProtocol.h"
#include "guard/GuardRealTime.h"
#include "platform/GuardPipe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <optional>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>

using namespace guarded;

namespace {
// The sanitizers take mlockall for a call that succeeds and locks nothing: in their builds no
// memory is seen locked, and none refused.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryLocksSeen = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryLocksSeen = false;
#else
constexpr bool kMemoryLocksSeen = true;
#endif
#else
constexpr bool kMemoryLocksSeen = true;
#endif

// A line's value in /proc/PID/status ("VmLck:  1234 kB" gives "1234 kB"); empty when missing.
QByteArray StatusField(qint64 pid, const QByteArray& name) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed();
  return {};
}
qint64 LockedKiB(qint64 pid) { return StatusField(pid, "VmLck").split(' ').value(0).toLongLong(); }

// The program's guard, a shell script in the test's folder: the first one started hangs
// (reports ready, then reads nothing and answers nothing), every later one is oven-guard.
QString FirstGuardHangs(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("hanging-guard"));
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) return {};
  script.write("#!/bin/sh\n[ -e \"$0.hung\" ] && exec '" OVEN_GUARD "' \"$@\"\n: > \"$0.hung\"\nprintf R >&4\nexec sleep 600\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}
}  // namespace

class GuardProcessTest : public QObject {
  Q_OBJECT
 private slots:
  // The record goes to the program's event journal; a program killed before it had started
  // its journal (here: the file taken away) leaves the record in a line of its own instead.
  void killedProgramLeavesTheSafeState_data() {
    QTest::addColumn<bool>("journalExists");
    QTest::newRow("journal") << true;
    QTest::newRow("no journal") << false;
  }
  void killedProgramLeavesTheSafeState() {
    QFETCH(bool, journalExists);
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const std::vector<JournalLine> journalBefore = oven.journal();
    QVERIFY(!journalBefore.empty());
    if (!journalExists) QVERIFY(QFile::remove(oven.journalPath()));
    const Outputs on = oven.outputs();
    const Outputs safe = oven.safe(on);
    QVERIFY(on.portA & AlarmLine);
    QVERIFY(!(on.portA & VppLine));
    QVERIFY(on != safe);

    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    const qint64 toSafe = oven.awaitOutputs(safe);
    const Outputs after = oven.outputs();
    QCOMPARE(after.dac.toHex(' '), safe.dac.toHex(' '));
    QCOMPARE(after.adcOut.toHex(' '), safe.adcOut.toHex(' '));
    QCOMPARE(after.portA, safe.portA);
    qInfo("kill to safe state: %lld ms", static_cast<long long>(toSafe));

    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
    QCOMPARE(oven.outputs(), safe);
    const QString expected = QStringLiteral("Guard set the safe state: program ended without an orderly close: "
                                            "every supply set to 0 V, oven set point Off, V++ off, alarm on");
    if (!journalExists) {
      QVERIFY(!QFile::exists(oven.journalPath()));
      QCOMPARE(oven.guardLog().count(QLatin1Char('\n')), 1);
      QVERIFY2(oven.guardLog().endsWith(expected + QLatin1Char('\n')), qPrintable(oven.guardLog()));
      return;
    }
    QVERIFY(!QFile::exists(oven.work.filePath(kGuardLogPath)));
    const std::vector<JournalLine> journal = oven.journal();
    QCOMPARE(journal.size(), journalBefore.size() + 1);
    QCOMPARE(journal.back().event + QStringLiteral(": ") + journal.back().details, expected);
    QVERIFY(std::abs(journal.back().when.secsTo(QDateTime::currentDateTime())) < 60);
  }

  // A guard killed is noticed at once and replaced, handed the boards as at start; the old one
  // is reaped, the journal and the operator are told, the outputs stay as they were; the new
  // guard then sets the safe state when the program is killed.
  void killedGuardIsReplaced() {
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const Outputs on = oven.outputs();
    const qint64 first = oven.guardPid;
    kill(static_cast<pid_t>(first), SIGKILL);
    QVERIFY2(oven.waitFor("\nguard "), oven.said.constData());
    const qint64 second = oven.lastNumberAfter("\nguard ");
    QVERIFY(second > 0 && second != first);
    QVERIFY(GuardedOven::Gone(first));
    QVERIFY2(oven.waitFor("box: The guard process ended unexpectedly (killed by signal 9). A new guard process "
                          "has taken over: the oven is guarded again."),
             oven.said.constData());
    const std::optional<JournalLine> ended = oven.awaitJournal(QStringLiteral("Guard ended"));
    QVERIFY(ended);
    QCOMPARE(ended->details, QStringLiteral("killed by signal 9; a new guard took over"));
    QCOMPARE(oven.outputs(), on);

    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    oven.awaitOutputs(oven.safe(on));
    QCOMPARE(oven.outputs(), oven.safe(on));
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(GuardedOven::Gone(second), kBoundMs);
    QVERIFY(oven.awaitJournal(QStringLiteral("Guard set the safe state")));
  }

  // A guard that stops answering the program's signs of life, stopped or hung, is ended and
  // replaced once a sign has waited GuardKeeper::kAnswerLimitMs: the journal and the operator
  // are told, the outputs stay as they were (the old guard was ended, not let to act), and the
  // new guard sets the safe state when the program is then killed.
  void silentGuardIsReplaced_data() {
    QTest::addColumn<bool>("hangs");  // else it is stopped (SIGSTOP)
    QTest::newRow("stopped (SIGSTOP)") << false;
    QTest::newRow("hangs") << true;
  }
  void silentGuardIsReplaced() {
    QFETCH(bool, hangs);
    GuardedOven oven;
    const QString guard = hangs ? FirstGuardHangs(oven.work) : QStringLiteral(OVEN_GUARD);
    QVERIFY2(oven.start({}, {}, guard), oven.said.constData());
    const Outputs on = oven.outputs();
    const qint64 first = oven.guardPid;
    QElapsedTimer since;
    since.start();
    if (!hangs) QCOMPARE(kill(static_cast<pid_t>(first), SIGSTOP), 0);
    QVERIFY2(oven.waitFor("\nguard "), oven.said.constData());
    const qint64 toReplaced = since.elapsed();
    const qint64 second = oven.lastNumberAfter("\nguard ");
    QVERIFY2(second > 0 && second != first, oven.said.constData());
    qInfo("silent guard replaced after %lld ms", static_cast<long long>(toReplaced));
    QVERIFY2(toReplaced >= GuardKeeper::kAnswerLimitMs - 1000, qPrintable(QString::number(toReplaced)));
    const QByteArray how = "no answer for " + QByteArray::number(GuardKeeper::kAnswerLimitMs / 1000) + " s; ended by the program";
    QVERIFY2(oven.waitFor("box: The guard process ended unexpectedly (" + how + "). A new guard process has taken over"),
             oven.said.constData());
    const std::optional<JournalLine> ended = oven.awaitJournal(QStringLiteral("Guard ended"));
    QVERIFY(ended);
    QCOMPARE(ended->details, QString::fromLatin1(how + "; a new guard took over"));
    QTRY_VERIFY_WITH_TIMEOUT(GuardedOven::Gone(first), kBoundMs);
    QCOMPARE(oven.outputs(), on);

    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    oven.awaitOutputs(oven.safe(on));
    QCOMPARE(oven.outputs(), oven.safe(on));
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(GuardedOven::Gone(second), kBoundMs);
  }

  // The guard locks its memory and takes its real-time priority, for each of its threads,
  // where the system grants them (here to root); where it refuses them (root without the two capabilities, and limits of
  // 0) the guard says so once on standard error and works on: a kill still ends in the safe
  // state.
  void realTimeHold_data() {
    QTest::addColumn<bool>("granted");
    QTest::newRow("granted") << true;
    QTest::newRow("refused") << false;
  }
  void realTimeHold() {
    QFETCH(bool, granted);
    if (geteuid() != 0) QSKIP("granting and withholding the capabilities needs root");
    GuardedOven oven;
    oven.channels = QProcess::SeparateChannels;
    if (!granted) WithholdRealTime(oven.program);
    QVERIFY2(oven.start(), oven.said.constData());
    const pid_t guard = static_cast<pid_t>(oven.guardPid);
    sched_param priority{};
    QCOMPARE(sched_getparam(guard, &priority), 0);
    // Its threads at real-time priority: the watch, and the wait for the program's life lock
    // (a sanitizer's own thread, started later, may join them).
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(guard)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const auto realTime = std::ranges::count_if(threads, [](const QString& thread) { return sched_getscheduler(thread.toInt()) == SCHED_FIFO; });
    if (granted) {
      QVERIFY2(realTime >= 2, qPrintable(QString::number(realTime)));
      QCOMPARE(priority.sched_priority, kGuardRealTimePriority);
      if (kMemoryLocksSeen) QVERIFY2(LockedKiB(guard) > kGuardStackPrefaultBytes / 1024, StatusField(guard, "VmLck").constData());
      qInfo("the guard's locked memory: %s", StatusField(guard, "VmLck").constData());
    } else {
      QCOMPARE(realTime, 0);
      QCOMPARE(LockedKiB(guard), 0);
    }
    const Outputs on = oven.outputs();
    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    oven.awaitOutputs(oven.safe(on));
    QCOMPARE(oven.outputs(), oven.safe(on));
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    const QByteArray errors = oven.program.readAllStandardError();
    const QByteArray priorityRefused = "it has no real-time priority (Operation not permitted). The guard works on";
    QCOMPARE(errors.count(priorityRefused), granted ? 0 : 1);
    if (kMemoryLocksSeen) QCOMPARE(errors.count("oven-guard: its memory is not locked ("), granted ? 0 : 1);
  }

  // oven-guard with the package's file capabilities, run by an ordinary user on a board tree
  // of that user's choosing (here the fake tree, given to the user nobody): it keeps no
  // capability, locks no memory and takes no real-time priority, so that nobody can hold
  // either through it; it still watches and sets the safe state.
  void lentCapabilitiesUnusedOnAnotherBoardTree() {
    if (geteuid() != 0) QSKIP("giving file capabilities and running as another user needs root");
    GuardedOven oven;
    const QString capped = oven.work.filePath(QStringLiteral("oven-guard"));
    QVERIFY(QFile::copy(QStringLiteral(OVEN_GUARD), capped));
    QVERIFY(QFile::setPermissions(capped, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther));
    if (QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_ipc_lock,cap_sys_nice=ep"), capped}) != 0)
      QSKIP("setcap is missing or the file system takes no capabilities");
    const QString treeRoot = QFileInfo(oven.tree.devicesDir()).path();
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534"), treeRoot}), 0);
    QVERIFY(QFile::setPermissions(oven.work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ExeOther));
    int watch[2];
    int ready[2];
    QVERIFY(pipe2(watch, O_CLOEXEC) == 0 && pipe2(ready, O_CLOEXEC) == 0);
    QProcess guard;
    guard.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    guard.setChildProcessModifier([watchRead = watch[0], readyWrite = ready[1]] {
      if (dup2(watchRead, 3) < 0 || dup2(readyWrite, 4) < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
          setuid(65534) != 0)
        _exit(99);
    });
    guard.start(capped, {QStringLiteral("--devices"), oven.tree.devicesDir(), QStringLiteral("--lockdown"),
                         oven.tree.lockdownFile()});
    QVERIFY(guard.waitForStarted(kBoundMs));
    close(watch[0]);
    close(ready[1]);
    pollfd word{ready[0], POLLIN, 0};
    char said = 0;
    QVERIFY(poll(&word, 1, kBoundMs) == 1 && read(ready[0], &said, 1) == 1);
    QCOMPARE(said, guardproto::kReady);
    const qint64 pid = guard.processId();
    QCOMPARE(StatusField(pid, "Uid").split('\t').value(0), QByteArray("65534"));
    QCOMPARE(StatusField(pid, "CapPrm"), QByteArray("0000000000000000"));
    QCOMPARE(StatusField(pid, "CapEff"), QByteArray("0000000000000000"));
    QCOMPARE(LockedKiB(pid), 0);
    QCOMPARE(sched_getscheduler(static_cast<pid_t>(pid)), SCHED_OTHER);
    const Outputs on = oven.outputs();
    close(watch[1]);  // the program has gone
    QVERIFY(guard.waitForFinished(kBoundMs));
    QCOMPARE(guard.exitCode(), 0);  // every write of the safe state went through
    QCOMPARE(oven.outputs().dac.toHex(' '), oven.safe(on).dac.toHex(' '));
    const QByteArray errors = guard.readAllStandardError();
    QVERIFY2(errors.contains("it has no real-time priority (Operation not permitted)"), errors.constData());
    if (kMemoryLocksSeen) QVERIFY2(errors.contains("oven-guard: its memory is not locked ("), errors.constData());
    close(ready[0]);
  }

  // The calibration region answers no more reads after the start: the guard still writes
  // every supply's calibrated zero, from what it read when it started.
  void calibrationGoneAfterStart() {
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const Outputs on = oven.outputs();
    QVERIFY(QFile::resize(oven.tree.path(kOut, QStringLiteral("resource%1").arg(sysfs::kCalibrationBar)), 0));
    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    oven.awaitOutputs(oven.safe(on));
    QCOMPARE(oven.outputs().dac.toHex(' '), oven.safe(on).dac.toHex(' '));
    QCOMPARE(oven.outputs(), oven.safe(on));
    const std::optional<JournalLine> record = oven.awaitJournal(QStringLiteral("Guard set the safe state"));
    QVERIFY(record);
    QCOMPARE(record->details, QStringLiteral("program ended without an orderly close: every supply set to 0 V, "
                                             "oven set point Off, V++ off, alarm on"));
  }

  // A program that gives no sign of life for the limit (here 2 s) is ended by its guard
  // after the safe state is set, also when only its monitoring cycle has stopped and its
  // event loop runs on; a long pause of a sequence or a message box up for two and a half
  // times the limit gives signs of life all along and is left alone.
  void silentProgramIsEnded_data() {
    QTest::addColumn<QByteArray>("command");  // empty: the process is stopped (SIGSTOP)
    QTest::addColumn<bool>("ended");
    QTest::newRow("stopped (SIGSTOP)") << QByteArray() << true;
    QTest::newRow("cycle stalled, event loop running") << QByteArray("stall\n") << true;
    QTest::newRow("a sequence's pause") << QByteArray("pause 5000\n") << false;
    QTest::newRow("a message box") << QByteArray("box 5000\n") << false;
  }
  void silentProgramIsEnded() {
    QFETCH(QByteArray, command);
    QFETCH(bool, ended);
    constexpr int kLimitMs = 2000;
    GuardedOven oven;
    QVERIFY2(oven.start({}, {QStringLiteral("--silence-limit-ms"), QString::number(kLimitMs)}), oven.said.constData());
    const Outputs on = oven.outputs();
    QTest::qWait(kLimitMs + 500);  // idle in the event loop: the cycles' signs of life come
    QCOMPARE(oven.outputs(), on);
    if (!ended) {
      oven.program.write(command);
      QVERIFY(!oven.program.waitForFinished(6000));
      QCOMPARE(oven.outputs(), on);
      QVERIFY(!oven.guardEnded());
      oven.program.write("close\n");
      QVERIFY(oven.program.waitForFinished(kBoundMs));
      QCOMPARE(oven.program.exitCode(), 0);
      for (const JournalLine& line : oven.journal()) QVERIFY(!line.event.startsWith(QStringLiteral("Guard")));
      return;
    }
    QElapsedTimer sinceSilence;
    if (command.isEmpty()) {
      kill(static_cast<pid_t>(oven.program.processId()), SIGSTOP);
    } else {
      oven.program.write(command);
      QVERIFY(oven.waitFor("stalled "));
    }
    sinceSilence.start();
    oven.awaitOutputs(oven.safe(on));
    const qint64 toSafe = sinceSilence.elapsed();
    QCOMPARE(oven.outputs(), oven.safe(on));
    // Counted from the last sign of life, which came with the last cycle, at most one cycle
    // interval (1 s) before the silence began.
    QVERIFY2(toSafe >= kLimitMs - 1000, qPrintable(QString::number(toSafe)));
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitStatus(), QProcess::CrashExit);
    const std::optional<JournalLine> record = oven.awaitJournal(QStringLiteral("Guard set the safe state"));
    QVERIFY(record);
    QCOMPARE(record->details, QStringLiteral("program stopped answering (no sign of life for 2 s) and was ended: "
                                             "every supply set to 0 V, oven set point Off, V++ off, alarm on"));
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
  }

  // A close that takes longer than the guard's silence limit once supervision has stopped
  // (publishing, the trend history and the journal closing on a slow disk or network) ends in
  // order: the farewell went as supervision stopped, and the guard leaves the outputs.
  void slowCloseEndsWithTheFarewell() {
    constexpr int kLimitMs = 2000;
    GuardedOven oven;
    QVERIFY2(oven.start({}, {QStringLiteral("--silence-limit-ms"), QString::number(kLimitMs)}), oven.said.constData());
    const Outputs on = oven.outputs();
    oven.program.write(QByteArray("slow-end ") + QByteArray::number(2 * kLimitMs) + "\n");
    QVERIFY2(oven.waitFor("slow end "), oven.said.constData());
    oven.program.write("close\n");
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oven.program.exitCode(), 0);
    QCOMPARE(oven.outputs(), on);
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
    QCOMPARE(oven.outputs(), on);
    for (const JournalLine& line : oven.journal()) QVERIFY2(!line.event.startsWith(QStringLiteral("Guard")), qPrintable(line.details));
  }

  // A new guard that takes 3 s to report ready holds nothing up: supervision, on whose thread
  // the guard's keeper works, answers at once meanwhile (here a pause run there), and the new
  // guard takes over once it has reported.
  void slowNewGuardHoldsNothingUp() {
    GuardedOven oven;
    const QString copy = oven.work.filePath(QStringLiteral("oven-guard"));
    QVERIFY(QFile::copy(QStringLiteral(OVEN_GUARD), copy));
    QVERIFY2(oven.start({}, {}, copy), oven.said.constData());
    QVERIFY(QFile::remove(copy));
    QFile script(copy);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 3\nexec '" OVEN_GUARD "' \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QElapsedTimer since;
    since.start();
    kill(static_cast<pid_t>(oven.guardPid), SIGKILL);
    QVERIFY2(oven.waitFor("\nguard "), oven.said.constData());  // the new one has been started
    oven.program.write("pause 10\n");
    QVERIFY2(oven.waitFor("pausing 10"), oven.said.constData());
    QVERIFY2(since.elapsed() < 2000, qPrintable(QString::number(since.elapsed())));
    QVERIFY2(oven.waitFor("box: The guard process ended unexpectedly (killed by signal 9). A new guard process has "
                          "taken over"),
             oven.said.constData());
    QVERIFY2(since.elapsed() >= 3000, qPrintable(QString::number(since.elapsed())));
    oven.program.write("close\n");
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitCode(), 0);
  }

  // No guard can be had after the first ends (its executable has gone): the operator is told
  // plainly, the alarm line is driven, the journal records it; a system request to end the
  // program then closes it in order (exit 0), however the pipe to the gone guard answers.
  void noGuardToBeHadThenSystemRequest() {
    GuardedOven oven;
    const QString copy = oven.work.filePath(QStringLiteral("oven-guard"));
    QVERIFY(QFile::copy(QStringLiteral(OVEN_GUARD), copy));
    QVERIFY2(oven.start({}, {}, copy), oven.said.constData());
    const Outputs on = oven.outputs();
    QVERIFY(QFile::remove(copy));
    kill(static_cast<pid_t>(oven.guardPid), SIGKILL);
    QVERIFY2(oven.waitFor("\nguard "), oven.said.constData());
    QCOMPARE(oven.lastNumberAfter("\nguard "), -1);
    QVERIFY2(oven.waitFor("box: The guard process ended unexpectedly (killed by signal 9) and no new one could be "
                          "started: "),
             oven.said.constData());
    QVERIFY(oven.said.contains("The oven now runs UNGUARDED"));
    QVERIFY(GuardedOven::Gone(oven.guardPid));
    Outputs alarmed = on;
    alarmed.portA = static_cast<uint8_t>(on.portA & ~AlarmLine);
    QCOMPARE(oven.outputs(), alarmed);
    const std::optional<JournalLine> ended = oven.awaitJournal(QStringLiteral("Guard ended"));
    QVERIFY(ended);
    QVERIFY2(ended->details.endsWith(QStringLiteral("; the oven runs unguarded")), qPrintable(ended->details));

    kill(static_cast<pid_t>(oven.program.processId()), SIGTERM);
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oven.program.exitCode(), 0);
    QVERIFY(oven.awaitJournal(QStringLiteral("Program closed")));
    QCOMPARE(oven.outputs(), alarmed);
  }

  void orderlyCloseLeavesTheOutputs() {
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const Outputs on = oven.outputs();
    oven.program.write("close\n");
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
    QCOMPARE(oven.outputs(), on);
    QVERIFY(oven.guardLog().isEmpty());
    for (const JournalLine& line : oven.journal()) QVERIFY(!line.event.startsWith(QStringLiteral("Guard")));
  }

  // The guard finds no boards where it looks: the program says so and ends before any port.
  void guardThatCannotOpenTheBoardsStopsTheProgram() {
    GuardedOven oven;
    QTemporaryDir empty;
    const Outputs before = oven.outputs();
    QVERIFY(!oven.start(empty.path()));
    QVERIFY(oven.program.state() == QProcess::NotRunning || oven.program.waitForFinished(kBoundMs));
    oven.said += oven.program.readAll();
    QCOMPARE(oven.program.exitCode(), 1);
    QVERIFY2(oven.said.contains("box: The guard process could not take over: PCI-A12-16A not found!"),
             oven.said.constData());
    QVERIFY(oven.said.contains("does not run without it"));
    QCOMPARE(oven.outputs(), before);
  }
};

QTEST_MAIN(GuardProcessTest)
#include "test_guard_process.moc"
