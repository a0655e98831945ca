// The guard: how it tells an orderly close from any other end of the program, what it writes
// then, and how the program starts it, hands it the board lock and says farewell. The guard's
// side runs in this process on the simulated oven; the program's side starts small shell
// scripts that stand in for the guard executable.
#include "ZoneFixture.h"
#include "app/GuardKeeper.h"
#include "app/OperatorViews.h"
#include "harness/FileSizeLimit.h"
#include "guard/Guard.h"
#include "guard/GuardLink.h"
#include "guard/GuardProtocol.h"
#include "guard/GuardWatch.h"
#include "guard/LifeLock.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <sys/file.h>
#include <unistd.h>

namespace {
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void closeRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void send(const QByteArray& bytes) const { QCOMPARE(::write(write, bytes.constData(), bytes.size()), bytes.size()); }
  QByteArray drain() {
    closeWrite();
    QByteArray all;
    char buffer[256];
    for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
};

// The program on the simulated oven with zone 1 running, temperature control and V++ on.
struct RunningOven {
  OvenHarness h;
  RunningOven() {
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) {
        r.MaxVoltsTenths[n] = 100;
        r.SetVolts[n] = 3.0;
        r.Tolerance[n] = 0.1;
      }
    });
    h.start();
    Controls.ZoneStartStopBtns[1]->click();
    Controls.SetTempEdit->setText(QStringLiteral("60"));
    Controls.TempOnOffBtn->click();
    Controls.vppButton->click();
  }
  bool everythingOn() {
    Plant& plant = h.sim().plant();
    return Sv().ZoneRunning[1] && plant.supplySetPoint(1) > 2.9 && plant.chamberSetPoint() > 59 && plant.vppOn() &&
           !plant.alarmActive();
  }
};

const QString kSh = QStringLiteral("/bin/sh");
constexpr int kTestLimitMs = 1000;

// Virtual time that looks at the watch pipe whenever the program waits: the longest time
// between two signs of life the program gave.
class SignWatchingClock final : public Clock {
 public:
  SignWatchingClock(uint32_t startTick, int watchFd) : tick(startTick), startTick(startTick), lastSign(startTick), fd_(watchFd) {}
  uint32_t TickCount() override { return tick; }
  void Sleep(uint32_t ms) override {
    Look();
    tick += ms;
  }
  QDateTime Now() override { return QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addMSecs(tick - startTick); }
  void Look() {
    char buffer[256];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      signs += static_cast<int>(std::count(buffer, buffer + n, guardproto::kSignOfLife));
      lastSign = tick;
    }
    longestGap = std::max(longestGap, tick - lastSign);
  }

  uint32_t tick;
  const uint32_t startTick;
  uint32_t lastSign;
  uint32_t longestGap = 0;
  int signs = 0;

 private:
  int fd_;
};

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
QStringList Script(const QString& text) { return {QStringLiteral("-c"), text}; }
}  // namespace

class GuardTest : public QObject {
  Q_OBJECT
 private slots:
  void programEnd_data() {
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("orderly");
    QTest::newRow("farewell") << QByteArray(1, guardproto::kFarewell) << false << true;
    QTest::newRow("farewell, then closed") << QByteArray(1, guardproto::kFarewell) << true << true;
    QTest::newRow("closed without a word") << QByteArray() << true << false;
    QTest::newRow("other bytes, then closed") << QByteArray("xyz\n") << true << false;
    QTest::newRow("farewell after signs of life") << QByteArray("AAC") + guardproto::kFarewell << false << true;
  }
  void programEnd() {
    QFETCH(QByteArray, said);
    QFETCH(bool, closed);
    QFETCH(bool, orderly);
    Pipe watch;
    if (!said.isEmpty()) watch.send(said);
    if (closed) watch.closeWrite();
    const ProgramEnd end = WatchProgram(watch.read, 60000);
    QCOMPARE(end, orderly ? ProgramEnd::Orderly : ProgramEnd::Unexpected);
  }

  // The limit of silence at its edges (a small limit, real time): gaps just within it keep
  // the watch going however long it lasts, silence before the first sign of life is not
  // counted (start-up), and silence past it after a sign ends the watch no sooner than the
  // limit. Every kBoardsAnswer byte has the calibration read afresh.
  void silenceLimit_data() {
    QTest::addColumn<QList<int>>("gapsMs");  // before each sign of life; then silence or the end
    QTest::addColumn<bool>("closedAfter");
    QTest::addColumn<int>("expected");
    const int limit = kTestLimitMs;
    QTest::newRow("gaps of half the limit, then closed") << QList<int>{0, limit / 2, limit / 2, limit / 2} << true
        << static_cast<int>(ProgramEnd::Unexpected);
    QTest::newRow("silent from the start, then closed") << QList<int>{} << true << static_cast<int>(ProgramEnd::Unexpected);
    QTest::newRow("signs, then silence") << QList<int>{0, limit / 2} << false
                                         << static_cast<int>(ProgramEnd::StoppedAnswering);
  }
  void silenceLimit() {
    QFETCH(QList<int>, gapsMs);
    QFETCH(bool, closedAfter);
    QFETCH(int, expected);
    Pipe watch;
    QElapsedTimer sinceLastSign;
    std::thread program([&] {
      const char signs[] = {guardproto::kSignOfLife, guardproto::kBoardsAnswer};
      for (int gap : gapsMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        if (::write(watch.write, signs, sizeof signs) != sizeof signs) return;
      }
      if (!closedAfter) return;
      if (gapsMs.isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTestLimitMs));  // not armed
      watch.closeWrite();
    });
    int boardsAnswered = 0;
    const ProgramEnd end = WatchProgram(watch.read, kTestLimitMs, [&] {
      ++boardsAnswered;
      sinceLastSign.start();
    });
    const qint64 silentMs = sinceLastSign.isValid() ? sinceLastSign.elapsed() : -1;
    program.join();
    QCOMPARE(static_cast<int>(end), expected);
    QCOMPARE(boardsAnswered, static_cast<int>(gapsMs.size()));
    if (end == ProgramEnd::StoppedAnswering) QVERIFY2(silentMs >= kTestLimitMs, qPrintable(QString::number(silentMs)));
  }

  // The guard answers each read of the watch pipe on its ready pipe, and never waits to: a
  // program that reads none of its answers (the pipe full) still has its farewell heard.
  void answersNeverHoldUpTheGuard() {
    OvenHarness h;
    QVERIFY(h.start());
    Pipe watch;
    Pipe ready;
    QVERIFY(fcntl(ready.write, F_SETPIPE_SZ, 4096) > 0);
    const int capacity = fcntl(ready.write, F_GETPIPE_SZ);
    std::atomic<bool> guardReturned{false};
    std::atomic<bool> hadToRead{false};
    std::thread program([&] {
      const char sign = guardproto::kSignOfLife;
      for (int i = 0; i < 20; ++i) {
        if (::write(watch.write, &sign, 1) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const char farewell = guardproto::kFarewell;
      if (::write(watch.write, &farewell, 1) != 1) return;
      QElapsedTimer since;
      since.start();
      while (!guardReturned && since.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (guardReturned) return;
      hadToRead = true;  // a guard blocked on its answers: let it go, so that the test ends
      fcntl(ready.read, F_SETFL, O_NONBLOCK);
      char buffer[8192];
      while (::read(ready.read, buffer, sizeof buffer) > 0) {
      }
    });
    const int code = RunGuard(watch.read, ready.write, [&](BoardMap& boards) {
      boards = Sv().Boards;
      const QByteArray filler(capacity - 1, 'x');  // the ready byte fills the pipe
      return ::write(ready.write, filler.constData(), filler.size()) == filler.size()
                 ? std::optional<QString>()
                 : std::optional<QString>(QStringLiteral("filler not written"));
    });
    guardReturned = true;
    program.join();
    QVERIFY(!hadToRead);
    QCOMPARE(code, 0);
    QCOMPARE(ready.drain(), QByteArray(capacity - 1, 'x') + guardproto::kReady);
  }

  // The program's death is learnt from its life lock as soon as the holding thread dies,
  // while the watch pipe is still open (here a thread of the test holds the lock, and the
  // pipe's write end outlives it); a farewell given before still makes the end orderly; a
  // lock let go (the program's side destroyed) is an end too.
  void lifeLockTellsTheProgramsDeath_data() {
    QTest::addColumn<bool>("farewell");
    QTest::addColumn<bool>("letsGo");
    QTest::newRow("holder dies") << false << false;
    QTest::newRow("farewell, then the holder dies") << true << false;
    QTest::newRow("holder lets go") << false << true;
  }
  void lifeLockTellsTheProgramsDeath() {
    QFETCH(bool, farewell);
    QFETCH(bool, letsGo);
    Pipe watch;
    std::optional<LifeLock> kept;  // a dead holder's lock: still mapped, still locked by it
    int lifeFd = -1;
    std::thread holder([&] {
      LifeLock lock = LifeLock::HeldByThisThread();
      if (!lock.valid()) return;
      lifeFd = fcntl(lock.fd(), F_DUPFD_CLOEXEC, 0);
      const char bye = guardproto::kFarewell;
      if (farewell && ::write(watch.write, &bye, 1) != 1) return;
      if (!letsGo) kept.emplace(std::move(lock));  // the thread ends holding it
    });
    holder.join();
    QVERIFY(lifeFd >= 0);
    const ProgramDeathWatch death(lifeFd);
    QVERIFY(death.watching());
    std::atomic<bool> returned{false};
    std::atomic<bool> pipeClosed{false};
    std::thread fallback([&] {  // should the lock not tell, the pipe ends the watch
      QElapsedTimer since;
      since.start();
      while (!returned && since.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (returned) return;
      pipeClosed = true;
      ::close(watch.write);
    });
    const ProgramEnd end = WatchProgram(watch.read, 60000, {}, -1, death.fd());
    returned = true;
    fallback.join();
    if (pipeClosed) watch.write = -1;
    QVERIFY(!pipeClosed);
    QCOMPARE(end, farewell ? ProgramEnd::Orderly : ProgramEnd::Unexpected);
  }

  // Without a lock, or with a descriptor that holds none, nothing is watched: only the pipe
  // tells.
  void noLifeLockNoDeathWatch() {
    const ProgramDeathWatch none(-1);
    QVERIFY(!none.watching());
    Pipe notALock;
    const ProgramDeathWatch pipe(fcntl(notALock.read, F_DUPFD_CLOEXEC, 0));
    QVERIFY(!pipe.watching());
  }

  // Wherever the program waits with supervision running (a settle wait of the longest step
  // delay, the pauses between steps, a power-down's wait for 0 V, the monitoring cycles), its
  // signs of life keep coming: the longest gap, in virtual time, stays far below the limit.
  void signsOfLifeThroughLongWaits() {
    ZoneFixture f([](TSetupRecord& r) {
      r.PowerDelayMs = kMaxPowerDelayMs;
      for (int n = 1; n <= 3; ++n) r.UpOrder[n] = r.DownOrder[n] = n;
    });
    QVERIFY(f.started);
    Pipe watch;
    fcntl(watch.read, F_SETFL, O_NONBLOCK);
    fcntl(watch.write, F_SETFL, O_NONBLOCK);
    SignWatchingClock clock(f.h.clock().TickCount(), watch.read);
    SetClock(&clock);
    SetGuardPipe(watch.write);
    f.h.sim().plant().setSupplySlow(2, kMaxPowerDelayMs - 2000);  // settles near the end of its wait
    QVERIFY(f.startZone(1));
    for (int i = 0; i < 3; ++i) f.h.runCycle();
    f.h.sim().plant().setSupplySlow(1, 1500);  // falls to 0 V late in its two seconds
    f.startStop(1)->click();
    QVERIFY(!Sv().ZoneRunning[1]);
    clock.Look();
    SetGuardPipe(-1);
    SetClock(&f.h.clock());
    qInfo("signs of life: %d over %u ms, longest gap %u ms", clock.signs, clock.tick - clock.startTick, clock.longestGap);
    QVERIFY(clock.tick - clock.startTick > 4 * kMaxPowerDelayMs);
    QVERIFY(clock.signs > 400);
    QVERIFY2(clock.longestGap <= 2 * kSignOfLifeEveryMs + 300, qPrintable(QString::number(clock.longestGap)));
    QVERIFY(clock.longestGap * 10 < static_cast<uint32_t>(kSilenceLimitMs));
  }

  // After an orderly close the guard touches nothing; after any other end it writes the safe
  // state and records it in the program's event journal.
  void guardOnTheRunningOven_data() {
    QTest::addColumn<int>("end");
    QTest::newRow("orderly close") << static_cast<int>(ProgramEnd::Orderly);
    QTest::newRow("program gone") << static_cast<int>(ProgramEnd::Unexpected);
    QTest::newRow("program stopped answering") << static_cast<int>(ProgramEnd::StoppedAnswering);
  }
  void guardOnTheRunningOven() {
    QFETCH(int, end);
    RunningOven oven;
    QVERIFY(oven.everythingOn());
    const QString journal = oven.h.workDir().filePath(kJournalFile);
    QVERIFY(WaitForJournalWrites());
    const std::vector<JournalLine> before = ReadJournal(journal, kRecentEventLimit);
    QVERIFY(!before.empty());
    Pipe watch;
    Pipe ready;
    GuardOptions options;
    options.silenceLimitMs = 100;
    int endings = 0;
    options.endProgram = [&] {
      ++endings;
      watch.closeWrite();
    };
    if (end == static_cast<int>(ProgramEnd::Orderly)) watch.send(QByteArray(1, guardproto::kFarewell));
    if (end == static_cast<int>(ProgramEnd::StoppedAnswering)) watch.send(QByteArray(1, guardproto::kSignOfLife));
    else watch.closeWrite();
    std::size_t from = 0;

    const int code = RunGuard(watch.read, ready.write, [&](BoardMap& boards) {
      boards = Sv().Boards;  // the program's, as the guard finds them
      from = oven.h.traceSize();  // the boards are open: what the guard does from here on
      return std::optional<QString>();
    }, options);

    QCOMPARE(code, 0);
    // The sign of life was answered; the farewell is not.
    QCOMPARE(ready.drain(), end == static_cast<int>(ProgramEnd::StoppedAnswering)
                                ? QByteArray(1, guardproto::kReady) + guardproto::kAnswer
                                : QByteArray(1, guardproto::kReady));
    QCOMPARE(endings, end == static_cast<int>(ProgramEnd::StoppedAnswering) ? 1 : 0);
    const std::vector<JournalLine> after = ReadJournal(journal, kRecentEventLimit);
    QVERIFY(!QFile::exists(oven.h.workDir().filePath(kGuardLogPath)));
    // The calibration is read when the guard starts; what it does at the end is writes only.
    const std::vector<PortAccess> trace = oven.h.traceSince(from);
    const auto firstWrite = std::find_if(trace.begin(), trace.end(), [](const PortAccess& a) {
      return a.kind == PortAccess::Kind::OutB || a.kind == PortAccess::Kind::OutW;
    });
    QVERIFY(std::all_of(trace.begin(), firstWrite, [](const PortAccess& a) { return a.port >= Sv().Boards.DacCalBase && a.port < Sv().Boards.DacCalBase + 32; }));
    QVERIFY(std::none_of(firstWrite, trace.end(), [](const PortAccess& a) {
      return a.kind == PortAccess::Kind::InB || a.kind == PortAccess::Kind::InW;
    }));
    Plant& plant = oven.h.sim().plant();
    if (end == static_cast<int>(ProgramEnd::Orderly)) {
      QVERIFY2(firstWrite == trace.end(), qPrintable(DescribeTrace(trace)));
      QVERIFY(oven.everythingOn());
      QCOMPARE(after, before);
      return;
    }
    for (int ps = 1; ps <= kPsCount; ++ps) QCOMPARE(plant.supplySetPoint(ps), 0.0);
    QCOMPARE(plant.chamberSetPoint(), 0.0);
    QVERIFY(!plant.vppOn());
    QVERIFY(plant.alarmActive());
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.back().event, QStringLiteral("Guard set the safe state"));
    const QString why = end == static_cast<int>(ProgramEnd::Unexpected)
                            ? QStringLiteral("program ended without an orderly close: ")
                            : QStringLiteral("program stopped answering (no sign of life for 0.1 s) and was ended: ");
    QCOMPARE(after.back().details, why + QStringLiteral("every supply set to 0 V, oven set point Off, V++ off, alarm on"));
    QCOMPARE(EventKindOf(after.back().event), EventKind::GuardSafeState);
    QVERIFY(IsConsequential(EventKind::GuardSafeState));
  }

  // Where the record goes: the journal when it exists and takes the line, else a line of the
  // guard's own beside the setup file; a missing journal is never started by the guard.
  void recordGoesToTheJournalOrBesideIt_data() {
    QTest::addColumn<bool>("journalExists");
    QTest::addColumn<bool>("failedWrite");
    QTest::addColumn<QString>("expectedFile");
    QTest::newRow("journal") << true << false << kJournalFile;
    QTest::newRow("journal, a write failed") << true << true << kJournalFile;
    QTest::newRow("no journal yet") << false << false << kGuardLogPath;
    QTest::newRow("no journal, a write failed") << false << true << kGuardLogPath;
  }
  void recordGoesToTheJournalOrBesideIt() {
    QFETCH(bool, journalExists);
    QFETCH(bool, failedWrite);
    QFETCH(QString, expectedFile);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
    const QString journalPath = dir.filePath(kJournalFile);
    const QString ownPath = dir.filePath(kGuardLogPath);
    const JournalLine earlier{QDateTime(QDate(2026, 3, 1), QTime(8, 0)), 1, 0, EventName(EventKind::ZoneStarted), {}};
    if (journalExists) QVERIFY(AppendJournalLine(journalPath, earlier));
    const QDateTime when(QDate(2026, 3, 1), QTime(9, 30, 5));
    const SafeStateOutcome outcome{
        std::nullopt, failedWrite ? std::optional<QString>(QStringLiteral("Port write refused")) : std::nullopt};
    const JournalLine record = SafeStateRecord(outcome, when);

    QCOMPARE(RecordSafeState(record, journalPath, ownPath), dir.filePath(expectedFile));

    QCOMPARE(record.event, EventName(failedWrite ? EventKind::GuardSafeStateFailed : EventKind::GuardSafeState));
    QCOMPARE(record.details.endsWith(QStringLiteral("first failed write: Port write refused")), failedWrite);
    if (expectedFile == kJournalFile) {
      QCOMPARE(ReadJournal(journalPath, 10), (std::vector<JournalLine>{earlier, record}));
      QVERIFY(!QFile::exists(ownPath));
    } else {
      QVERIFY(!QFile::exists(journalPath));
      QCOMPARE(QString::fromUtf8(ReadFile(ownPath)),
               QStringLiteral("2026-03-01 09:30:05 ") + record.event + QStringLiteral(": ") + record.details + '\n');
    }
  }

  // A journal that is there but takes no line (a full disk): the record goes beside it, saying
  // so, and the journal keeps only whole lines. Without a data folder there is nowhere to write.
  void recordWhenTheJournalFails() {
    QTemporaryDir dir;
    const QString journalPath = dir.filePath(kJournalFile);
    const QString ownPath = dir.filePath(kGuardLogPath);
    const JournalLine record = SafeStateRecord({}, QDateTime::currentDateTime());
    QCOMPARE(RecordSafeState(record, journalPath, ownPath), QString());
    QVERIFY(!QDir(dir.filePath(QStringLiteral("data"))).exists());

    for (int i = 0; i < 20; ++i) QVERIFY(AppendJournalLine(journalPath, record));
    const qint64 journalSize = QFileInfo(journalPath).size();
    {
      const FileSizeLimit full(static_cast<rlim_t>(journalSize));  // more than the guard's own line
      QCOMPARE(RecordSafeState(record, journalPath, ownPath), ownPath);
    }
    QCOMPARE(QFileInfo(journalPath).size(), journalSize);
    QCOMPARE(ReadJournal(journalPath, 100).size(), std::size_t{20});
    QVERIFY2(ReadFile(ownPath).contains(": program ended without an orderly close: every supply set to 0 V, "
                                        "oven set point Off, V++ off, alarm on (event journal not written: "),
             ReadFile(ownPath).constData());
  }

  // A guard that cannot open the boards says why, touches nothing and never waits.
  void boardsThatCannotBeOpened() {
    OvenHarness h;
    Pipe watch;
    Pipe ready;
    const std::size_t from = h.traceSize();
    const int code = RunGuard(watch.read, ready.write, [](BoardMap&) {
      return std::optional<QString>(QStringLiteral("PCI-A12-16A not found!"));
    });
    QCOMPARE(code, 1);
    QCOMPARE(ready.drain(), QByteArray("PCI-A12-16A not found!"));
    QVERIFY(h.traceSince(from).empty());
  }

  // The program's side: what it makes of a guard that does not get ready.
  void guardNotReady_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("says why and ends") << kSh << QStringLiteral("printf 'PCI-DA12-[8|16] not found!' >&4")
                                       << QStringLiteral("PCI-DA12-[8|16] not found!");
    QTest::newRow("ends without a word") << kSh << QStringLiteral("exit 3") << QStringLiteral("it ended without a word");
    QTest::newRow("never reports") << kSh << QStringLiteral("sleep 60")
                                   << QStringLiteral("it did not report within 0.5 seconds");
    QTest::newRow("says half and goes quiet") << kSh << QStringLiteral("printf 'PCI' >&4; sleep 60")
                                              << QStringLiteral("it did not report within 0.5 seconds");
    QTest::newRow("missing executable") << QStringLiteral("/nonexistent/oven-guard") << QString()
                                        << QStringLiteral("/nonexistent/oven-guard could not be started");
  }
  void guardNotReady() {
    QFETCH(QString, executable);
    QFETCH(QString, script);
    QFETCH(QString, reason);
    GuardLink link;
    QElapsedTimer since;
    since.start();
    const std::optional<QString> refusal = link.Start(executable, Script(script), -1, 500);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(reason), qPrintable(*refusal));
    QVERIFY(refusal->contains(QStringLiteral("does not run without it")));
    QVERIFY(!link.running());
    QVERIFY(since.elapsed() < 30000);  // a guard that never reports is not waited for
  }

  // The farewell reaches the guard on an orderly close; without it the guard sees the watch
  // pipe close, even while another child of the program lives on (the write end is never
  // inherited).
  void farewellOrEndOfWatch_data() {
    QTest::addColumn<bool>("orderly");
    QTest::newRow("orderly close") << true;
    QTest::newRow("program gone") << false;
  }
  void farewellOrEndOfWatch() {
    QFETCH(bool, orderly);
    QTemporaryDir dir;
    const QString seen = dir.filePath(QStringLiteral("seen"));
    QProcess other;
    {
      GuardLink link;
      const auto refusal = link.Start(kSh, Script(QStringLiteral("printf R >&4; cat <&3 > '%1'; echo end >> '%1'").arg(seen)));
      QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
      QVERIFY(link.running());
      other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
      QVERIFY(other.waitForStarted());
      if (orderly) link.Release();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(seen).endsWith("end\n"), 10000);
    QCOMPARE(ReadFile(seen), orderly ? QByteArray("Bend\n") : QByteArray("end\n"));
    other.kill();
    other.waitForFinished();
  }

  // A guard that ends while the program runs: replaced at once when a new one starts (its
  // word looked for without waiting on it); when none does, the oven runs unguarded (told
  // once, the alarm driven, the status line says so) until a retry brings a guard back. A
  // stand-in guard that starts only while allowed.
  void guardEndsWhileTheProgramRuns() {
    RunningOven oven;
    QTemporaryDir dir;
    const QString refuse = dir.filePath(QStringLiteral("refuse"));
    GuardLink link;
    const auto refusal = link.Start(kSh, Script(QStringLiteral("[ -e '%1' ] && exit 3; printf R >&4; exec cat <&3 >&4").arg(refuse)));
    QVERIFY(!refusal);
    GuardKeeper keeper(link);
    QLabel* status = oven.h.control<QLabel>("StatusMessage");
    const auto alarmDriven = [&] { return (oven.h.sim().adc().portA & AlarmLine) == 0; };
    QVERIFY(!alarmDriven());

    const std::size_t boxes = oven.h.boxes().size();
    const pid_t first = link.pid();
    kill(first, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(link.pid() != first && !link.starting(), 10000);
    QVERIFY(link.running());
    QTRY_COMPARE(RecentEvents().back().event, QStringLiteral("Message shown"));
    QVERIFY(std::ranges::any_of(RecentEvents(), [](const JournalLine& line) {
      return line.event == QStringLiteral("Guard ended") && line.details == QStringLiteral("killed by signal 9; a new guard took over");
    }));
    QCOMPARE(oven.h.boxes().size(), boxes + 1);
    QVERIFY(!Sv().Unguarded);
    QVERIFY(!alarmDriven());

    QVERIFY(QFile(refuse).open(QIODevice::WriteOnly));
    kill(link.pid(), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(Sv().Unguarded, 10000);
    QVERIFY(!link.running());
    QVERIFY(alarmDriven());
    QCOMPARE(oven.h.boxes().size(), boxes + 2);
    QVERIFY2(oven.h.boxes().back().text.contains(QStringLiteral("The oven now runs UNGUARDED")),
             qPrintable(oven.h.boxes().back().text));
    QVERIFY(status->text().startsWith(kUnguardedStatus));
    oven.h.runCycle();
    oven.h.fireTimer(Sv().Timers.AlarmTimer);
    QVERIFY(alarmDriven());  // nothing else releases it meanwhile

    QTimer* retry = keeper.findChild<QTimer*>(QStringLiteral("GuardRetry"));
    QVERIFY(retry && retry->isActive());
    QVERIFY(oven.h.fireTimer(retry));  // still refused
    QTRY_VERIFY_WITH_TIMEOUT(!link.starting(), 10000);
    QVERIFY(Sv().Unguarded);
    QVERIFY(QFile::remove(refuse));
    QVERIFY(oven.h.fireTimer(retry));
    QTRY_VERIFY_WITH_TIMEOUT(!Sv().Unguarded, 10000);
    QVERIFY(link.running());
    QVERIFY(!retry->isActive());
    QVERIFY(!alarmDriven());
    QCOMPARE(RecentEvents().back().event, QStringLiteral("Guard running again"));
    QVERIFY(!status->text().startsWith(kUnguardedStatus));
    QCOMPARE(oven.h.boxes().size(), boxes + 2);
    link.Release();
  }

  // A guard that stops answering the signs of life (stopped, or hung reading nothing) is
  // ended and replaced once a sign has waited the answer limit (here 1 s), as one that ended
  // is: journaled, told once, the alarm left alone; its process is reaped. One that answers
  // is left alone however long it runs. The stand-in guard answers by echoing what it reads.
  void guardThatStopsAnswering_data() {
    QTest::addColumn<QString>("first");  // the first guard's script after its ready byte
    QTest::addColumn<bool>("stopped");   // the first guard is then stopped (SIGSTOP)
    QTest::addColumn<bool>("replaced");
    const QString answers = QStringLiteral("exec cat <&3 >&4");
    QTest::newRow("answers") << answers << false << false;
    QTest::newRow("stopped (SIGSTOP)") << answers << true << true;
    QTest::newRow("hangs, reading nothing") << QStringLiteral("exec sleep 600") << false << true;
    QTest::newRow("reads and never answers") << QStringLiteral("exec cat <&3 >/dev/null") << false << true;
  }
  void guardThatStopsAnswering() {
    QFETCH(QString, first);
    QFETCH(bool, stopped);
    QFETCH(bool, replaced);
    constexpr int kLimitMs = 1000;
    RunningOven oven;
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    GuardLink link;
    // The first start behaves as the row says; every later one answers.
    const auto refusal = link.Start(
        kSh, Script(QStringLiteral("printf R >&4; [ -e '%1' ] && exec cat <&3 >&4; : > '%1'; %2").arg(started, first)));
    QVERIFY(!refusal);
    GuardKeeper keeper(link, nullptr, kLimitMs);
    const pid_t firstPid = link.pid();
    if (stopped) QCOMPARE(kill(firstPid, SIGSTOP), 0);
    const auto alarmDriven = [&] { return (oven.h.sim().adc().portA & AlarmLine) == 0; };
    const std::size_t boxes = oven.h.boxes().size();
    QElapsedTimer since;
    since.start();
    // Supervision's cycles give the signs of life meanwhile.
    const auto cyclesUntil = [&](const std::function<bool()>& done, int boundMs) {
      while (!done() && since.elapsed() < boundMs) {
        oven.h.runCycle();
        QTest::qWait(50);
      }
      return done();
    };
    const auto replacedAndReady = [&] { return link.pid() != firstPid && link.running() && !link.starting(); };
    if (!replaced) {
      QVERIFY(!cyclesUntil(replacedAndReady, 4 * kLimitMs));
      QCOMPARE(link.pid(), firstPid);
      QCOMPARE(oven.h.boxes().size(), boxes);
      QVERIFY(std::ranges::none_of(RecentEvents(), [](const JournalLine& line) { return line.event == QStringLiteral("Guard ended"); }));
      link.Release();
      return;
    }
    QVERIFY(cyclesUntil(replacedAndReady, 10000));
    QVERIFY2(since.elapsed() >= kLimitMs, qPrintable(QString::number(since.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(RecentEvents(), [](const JournalLine& line) {
      return line.event == QStringLiteral("Guard ended") &&
             line.details == QStringLiteral("no answer for 1 s; ended by the program; a new guard took over");
    }), 5000);
    QTRY_COMPARE(oven.h.boxes().size(), boxes + 1);
    QVERIFY2(oven.h.boxes().back().text.startsWith(QStringLiteral("The guard process ended unexpectedly (no answer for 1 s; "
                                                                  "ended by the program). A new guard process has taken over")),
             qPrintable(oven.h.boxes().back().text));
    QVERIFY(!Sv().Unguarded);
    QVERIFY(!alarmDriven());
    // The new guard answers: it stays.
    const pid_t second = link.pid();
    since.restart();
    QVERIFY(!cyclesUntil([&] { return link.pid() != second; }, 3 * kLimitMs));
    QTRY_VERIFY_WITH_TIMEOUT(kill(firstPid, 0) != 0 && errno == ESRCH, 5000);  // killed and reaped
    link.Release();
  }

  // The guard holds the board lock it is handed until it ends, after the program has gone:
  // a restart cannot take the boards while the old guard is still at work.
  void guardHoldsTheLockUntilItEnds() {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("boards.lock"));
    const auto tryLock = [&] {
      const int fd = open(qPrintable(lockPath), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const bool got = flock(fd, LOCK_EX | LOCK_NB) == 0;
      close(fd);
      return got;
    };
    const QString go = dir.filePath(QStringLiteral("go"));
    std::optional<GuardLink> link;
    link.emplace();
    {
      const int lockFd = open(qPrintable(lockPath), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      QCOMPARE(flock(lockFd, LOCK_EX), 0);
      // The stand-in guard finishes its work only once told to.
      const auto refusal = link->Start(
          kSh, Script(QStringLiteral("printf R >&4; cat <&3 >/dev/null; while [ ! -e '%1' ]; do sleep 0.05; done").arg(go)),
          lockFd);
      QVERIFY(!refusal);
      close(lockFd);  // the program's own hold ends
    }
    QVERIFY(!tryLock());
    link.reset();  // the program is gone; the guard is at work
    QVERIFY(!tryLock());
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(tryLock(), 10000);
  }
};

QTEST_MAIN(GuardTest)
#include "test_guard.moc"
