// The burn-in runs' records in the history file: every table written and read back, the newest
// progress kept, a run left in progress found as interrupted and ended later, a name taken
// recorded under another, a file that cannot be written (locked, a full disk) reported once
// with the rows kept and written when it works again, and the read side's problems.
#include "TinyDisk.h"
#include "history/RunRecords.h"
#include "history/TrendStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {
// Record times are this start plus or minus an offset in milliseconds, never the clock, so what is
// read back can be compared exactly with what was written.
constexpr int64_t kStart = 1'700'000'000'000;
// The limit given to each Flush, and also how long the failing-file test polls for the rows to
// turn up.
constexpr int kFlushMs = 10000;

// The last-but-one value is empty in the first segment and two hours in the second, so a profile
// comes back equal only if an absent value stays absent and a set one keeps its length.
TempProfile TwoSegments() {
  TempProfile profile;
  profile.name = QStringLiteral("Two segments");
  profile.holdback = 3;
  profile.segments = {{SegmentKind::Ramp, 60, 5, {}, {}}, {SegmentKind::Soak, 60, 0, std::chrono::hours(2), {}}};
  return profile;
}

// The result depends only on the name and the start, so two calls with the same arguments give
// equal definitions. The interrupted-run test relies on this when it compares what it read with a
// freshly built one.
RunDefinition Definition(const QString& name, int64_t startedMs = kStart) {
  RunDefinition run;
  run.name = name;
  run.profileFile = QStringLiteral("profiles/two.ini");
  run.profile = TwoSegments();
  run.profileText = QString::fromUtf8(ProfileFileText(run.profile));
  // Two entries with a gap between them are set, so a shift by one on the way through the file
  // would make the definitions differ.
  run.powered[1] = true;
  run.powered[3] = true;
  // Zones count from 1, so entry 0 keeps its default. The markup and the ampersand in the lot text
  // must come back unchanged, which any escaping left in the file would break.
  for (int z = 1; z <= kZoneCount; ++z) {
    run.lots[z] = QStringLiteral("lot <b>%1</b> & co").arg(z);
    run.zoneNames[z] = QStringLiteral("Zone %1").arg(z);
  }
  for (int ps = 1; ps <= kPsCount; ++ps) run.supplyNames[ps] = QStringLiteral("PS%1 name").arg(ps);
  run.startTemp = 23;
  run.startedMs = startedMs;
  return run;
}

// The voltage values follow from volts: 5.0 gives 4.9 and 5.1 around it and a sum of 5.0 * 3600 =
// 18000. Two rows for one supply with different volts therefore differ in three fields, and an old
// row cannot pass for the new one.
RunSupplyRow Supply(int ps, double volts) {
  return {ps, ZoneOfSupply(ps), 3'600'000, 3600, volts - 0.1, volts + 0.1, volts * 3600, 0.5, 0.7, 0.6 * 3600};
}

// A connection of the test's own, another program's.
struct OtherProgram {
  // Qt finds connections by this name, so only one OtherProgram may exist at a time: a second
  // would replace the first one's connection.
  QString name = QStringLiteral("other program");
  explicit OtherProgram(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
  }
  // The handle used for closing is a temporary and is gone before removeDatabase runs, which needs
  // that no handle to the connection is left. Passing false keeps the lookup from opening the
  // connection again.
  ~OtherProgram() {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
  // Each call goes to the same open connection, so a transaction begun in one call holds its lock
  // until a later call ends it. False means the statement failed.
  bool exec(const QString& sql) const { return QSqlQuery(QSqlDatabase::database(name, false)).exec(sql); }
};

// Takes the problems out of the recorder until none is left, so a second call returns only what
// was reported since the first.
QStringList Problems(RunRecorder& recorder) {
  QStringList problems;
  while (auto problem = recorder.TakeProblem()) problems << *problem;
  return problems;
}
}  // namespace

// Each test works in a temporary directory of its own, so none sees another's history file and
// their order does not matter.
class RunRecordsTest : public QObject {
  Q_OBJECT
 private slots:
  void everyTableIsReadBack();
  void theTrendHistorySharesTheFile();
  void bothWritersStoreAtOnceWithoutALockProblem();
  void aRunLeftInProgressIsInterrupted();
  void aNameTakenIsRecordedUnderAnother();
  void aFileThatFailsIsReportedOnce_data();
  void aFileThatFailsIsReportedOnce();
  void aDamagedFileIsSetAside();
  void theReadSideTellsItsProblems();
};

void RunRecordsTest::everyTableIsReadBack() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const RunDefinition run = Definition(QStringLiteral("Lot 7 burn-in"));
  // The last text holds quotes and an SQL statement and must come back as plain text. The second
  // event has no text at all.
  const std::vector<RunEventRow> events = {{kStart, 0, QStringLiteral("start"), 0, 0, QStringLiteral("Run started")},
                                           {kStart + 5000, 5000, QStringLiteral("zones_up"), 1, 0, {}},
                                           {kStart + 9000, 9000, QStringLiteral("trip"), 1, 3, QStringLiteral("PS3 out of tolerance")},
                                           {kStart + 9500, 9500, QStringLiteral("note"), 0, 0, QStringLiteral("a 'quoted' text; DROP TABLE run")}};
  const RunTripRow trip{1, 3, kStart + 9000, 9000, QStringLiteral("out of tolerance"), QStringLiteral("4.21 V")};
  // The second row lacks one temperature, which must be read back as missing and not as 0.
  const std::vector<RunTempRow> temps = {{0, kStart, 23, 23, false}, {10000, kStart + 10000, 24, std::nullopt, true}};
  // The two rows differ in every field, so a record mixed from both would not compare equal to the
  // newest.
  const RunProgressRow older{QStringLiteral("running"), 9000, 8000, 1000, 1, kStart + 9000};
  const RunProgressRow newest{QStringLiteral("paused"), 20000, 18000, 1500, 2, kStart + 20000};
  {
    RunRecorder recorder;
    recorder.Open(path);
    recorder.Begin(run);
    for (const RunEventRow& e : events) recorder.Event(e);
    recorder.Trip(trip);
    for (const RunTempRow& t : temps) recorder.Temp(t);
    recorder.Progress(older);
    recorder.Supplies({Supply(1, 5.0), Supply(2, 12.0)});
    QVERIFY(recorder.Flush(kFlushMs));  // the first progress and totals stored: the later ones replace them
    recorder.Progress(newest);
    // Only supply 2 is given again: its row must be replaced, while the row of supply 1 from the
    // first call must stay.
    recorder.Supplies({Supply(2, 12.5)});
    recorder.End(kStart + 30000, kRunCompleted);
    QVERIFY(recorder.Flush(kFlushMs));
    QCOMPARE(Problems(recorder), QStringList());
  }
  QString problem;
  // The recorder is gone by now, so the comparisons below see only what the file holds.
  const std::optional<RunRecord> read = ReadRun(path, run.name, &problem);
  QVERIFY2(read, qPrintable(problem));
  QCOMPARE(read->definition, run);
  QCOMPARE(read->events, events);
  QCOMPARE(read->trips, std::vector<RunTripRow>{trip});
  QCOMPARE(read->temps, temps);
  QCOMPARE(read->progress, std::optional<RunProgressRow>(newest));
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  QCOMPARE(read->supplies, (std::vector<RunSupplyRow>{Supply(1, 5.0), Supply(2, 12.5)}));
  QCOMPARE(read->endedMs, std::optional<int64_t>(kStart + 30000));
  QCOMPARE(read->outcome, kRunCompleted);
  QVERIFY(NameTaken(path, run.name));
  // A longer name that merely begins like the recorded one, in other case, does not count as
  // taken.
  QVERIFY(!NameTaken(path, QStringLiteral("lot 7 burn-in x")));
}

// Both writers on one file, at once: each finds its own tables, and the runs come newest first.
void RunRecordsTest::theTrendHistorySharesTheFile() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  TrendStore trends;
  trends.Open(path);
  RunRecorder recorder;
  recorder.Open(path);
  recorder.Begin(Definition(QStringLiteral("first"), kStart));
  recorder.End(kStart + 1000, kRunAborted);
  recorder.Begin(Definition(QStringLiteral("second"), kStart + 2000));
  trends.reading(0, kStart, 25.0f);
  QVERIFY(trends.Flush(kFlushMs));
  QVERIFY(recorder.Flush(kFlushMs));
  QCOMPARE(Problems(recorder), QStringList());
  const auto trendProblems = trends.Collect().problems;
  // The message may be built even when the check passes, so front is reached only if there is a
  // problem to show.
  QVERIFY2(trendProblems.empty(), qPrintable(trendProblems.empty() ? QString() : trendProblems.front()));
  // Starts with a text so that the check below proves a successful read clears it, rather than
  // just leaving it alone.
  QString problem = QStringLiteral("unset");
  QCOMPARE(RunNames(path, &problem), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
  QCOMPARE(problem, QString());
  QCOMPARE(ReadRun(path, QStringLiteral("first"), nullptr)->outcome, kRunAborted);
}

// The two writers storing at the same moments, again and again: each waits for the other's
// write lock, and neither reports the file locked.
void RunRecordsTest::bothWritersStoreAtOnceWithoutALockProblem() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  TrendStore trends;
  trends.Open(path);
  RunRecorder recorder;
  recorder.Open(path);
  recorder.Begin(Definition(QStringLiteral("busy"), kStart));
  for (int round = 0; round < 60; ++round) {
    const int64_t at = kStart + round * 1000;
    for (int signal = 0; signal < 4; ++signal) trends.reading(signal, at, 20.0f + signal);
    recorder.Temp({round * 1000, at, 60, 59, false});
    recorder.Progress({QStringLiteral("running"), round * 1000, round * 1000, 0, 1, at});
    // One writer flushes in a second thread while the other flushes here, so their writes can
    // meet. The join ends the round before new readings are given, so the trend store is used by
    // one thread at a time.
    std::thread other([&trends] { trends.Flush(kFlushMs); });
    QVERIFY(recorder.Flush(kFlushMs));
    other.join();
  }
  QCOMPARE(Problems(recorder), QStringList());
  QVERIFY(trends.Collect().problems.empty());
  // One temperature row per round: 60 rows mean that none was lost or stored twice while the
  // writers competed.
  QCOMPARE(ReadRun(path, QStringLiteral("busy"), nullptr)->temps.size(), std::size_t(60));
}

void RunRecordsTest::aRunLeftInProgressIsInterrupted() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  QString problem = QStringLiteral("unset");
  QVERIFY(!ReadInterruptedRun(path, &problem));  // no file yet: nothing was interrupted
  QCOMPARE(problem, QString());
  const RunProgressRow progress{QStringLiteral("running"), 7'200'000, 7'000'000, 200'000, 3, kStart + 7'200'000};
  {
    RunRecorder recorder;
    recorder.Open(path);
    // An ended run stands beside the unfinished one, so the search must tell them apart and not
    // just take any run.
    recorder.Begin(Definition(QStringLiteral("done"), kStart - 100000));
    recorder.End(kStart - 50000, kRunCompleted);
    recorder.Begin(Definition(QStringLiteral("in progress")));
    recorder.Progress(progress);
  }  // the program ends with the run in progress: what waited is stored at the end
  std::optional<RunRecord> interrupted = ReadInterruptedRun(path, &problem);
  QVERIFY2(interrupted, qPrintable(problem));
  QCOMPARE(interrupted->definition.name, QStringLiteral("in progress"));
  QCOMPARE(interrupted->progress, std::optional<RunProgressRow>(progress));
  // No end time and no outcome: this is the state in which a run counts as interrupted.
  QVERIFY(!interrupted->endedMs);
  QVERIFY(interrupted->outcome.isEmpty());
  {  // the next start ends it
    RunRecorder recorder;
    recorder.Open(path);
    // Continue needs only the name. The event and the end that follow go to the run already in the
    // file, whose definition must stay as it was first stored.
    recorder.Continue(QStringLiteral("in progress"));
    recorder.Event({kStart + 9'000'000, 7'200'000, QStringLiteral("ended_after_restart"), 0, 0, {}});
    recorder.End(kStart + 9'000'000, kRunEndedAfterRestart);
    QVERIFY(recorder.Flush(kFlushMs));
    QCOMPARE(Problems(recorder), QStringList());
  }
  QVERIFY(!ReadInterruptedRun(path, &problem));
  QCOMPARE(problem, QString());
  const std::optional<RunRecord> ended = ReadRun(path, QStringLiteral("in progress"), &problem);
  QCOMPARE(ended->outcome, kRunEndedAfterRestart);
  // The first recorder wrote no event for this run, so the single one is that added after the
  // restart.
  QCOMPARE(ended->events.size(), std::size_t(1));
  QCOMPARE(ended->definition, Definition(QStringLiteral("in progress")));
}

// A run of a name recorded already (another program's, or a check that came too late) takes
// " (2)": the earlier run is never overwritten. Rows for a run never recorded are not kept.
void RunRecordsTest::aNameTakenIsRecordedUnderAnother() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RunRecorder recorder;
  recorder.Open(path);
  recorder.Begin(Definition(QStringLiteral("same")));
  recorder.End(kStart + 1000, kRunCompleted);
  recorder.Begin(Definition(QStringLiteral("same"), kStart + 2000));
  recorder.Event({kStart + 2000, 0, QStringLiteral("start"), 0, 0, {}});
  QVERIFY(recorder.Flush(kFlushMs));
  recorder.Event({kStart + 3000, 1000, QStringLiteral("pause"), 0, 0, {}});  // still to the second
  // No such run exists, so this reports a problem and the note after it is dropped. It must not
  // land in the run that was current before.
  recorder.Continue(QStringLiteral("never begun"));
  recorder.Event({kStart + 3000, 1000, QStringLiteral("note"), 0, 0, {}});
  QVERIFY(recorder.Flush(kFlushMs));
  const QStringList problems = Problems(recorder);
  QCOMPARE(problems.size(), 2);
  QCOMPARE(problems[0], QStringLiteral("a run named same is recorded already: this one is recorded as same (2)"));
  QVERIFY2(problems[1].startsWith(QStringLiteral("no run named never begun is recorded")), qPrintable(problems[1]));
  // The list also shows that continuing an unknown name did not create a run.
  QCOMPARE(RunNames(path, nullptr), (QStringList{QStringLiteral("same (2)"), QStringLiteral("same")}));
  QCOMPARE(ReadRun(path, QStringLiteral("same"), nullptr)->outcome, kRunCompleted);
  const std::optional<RunRecord> second = ReadRun(path, QStringLiteral("same (2)"), nullptr);
  // The start and the pause, without the note given after the failed Continue.
  QCOMPARE(second->events.size(), std::size_t(2));
  QVERIFY(!second->endedMs);
}

// Qt Test calls this first and then runs the test once for each row: false holds a lock on the
// file, true fills a small disk under it.
void RunRecordsTest::aFileThatFailsIsReportedOnce_data() {
  QTest::addColumn<bool>("fullDisk");
  QTest::newRow("locked by another program") << false;
  QTest::newRow("a full disk") << true;
}

// The rows wait in memory while the file fails, the caller never waits for it, one problem is
// told for the whole time, and everything is written in order once the file works again.
void RunRecordsTest::aFileThatFailsIsReportedOnce() {
  QFETCH(bool, fullDisk);
  QTemporaryDir dir;
  // Declared between the directory and the recorder: destruction runs in reverse, so the recorder
  // ends before the disk its file is on, and the disk before the directory holding it.
  std::optional<TinyDisk> disk;
  if (fullDisk) {
    disk.emplace(dir.filePath(QStringLiteral("data")), 256);
    if (!disk->mounted()) QSKIP("mounting a tmpfs needs root");
  }
  const QString path = dir.filePath(fullDisk ? QStringLiteral("data/history.sqlite") : QStringLiteral("history.sqlite"));
  RunRecorder recorder;
  recorder.Open(path);
  recorder.Begin(Definition(QStringLiteral("first")));
  // The run and its tables must be in the file before it starts to fail: the insert below needs
  // run_event, and the new rows need a run to belong to.
  QVERIFY(recorder.Flush(kFlushMs));
  QCOMPARE(Problems(recorder), QStringList());

  std::optional<OtherProgram> other;
  if (fullDisk) {
    disk->fill();
  } else {
    other.emplace(path);
    // The exclusive transaction stays open on this connection until the ROLLBACK below, so the
    // recorder cannot write in the meantime. The inserted row is undone with it and never counts
    // among the events.
    QVERIFY(other->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(other->exec(QStringLiteral("INSERT INTO run_event(run_id) VALUES(999)")));
  }
  const QString filler(200, QLatin1Char('x'));  // more than a full disk's last page holds
  // Three batches of 100 events numbered i * 100 + k, from 0 to 2 * 100 + 99 = 299, so a lost,
  // doubled or misplaced row shows in the check at the end.
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer waited;
    waited.start();
    for (int k = 0; k < 100; ++k)
      recorder.Event({kStart + i * 100 + k, i * 100 + k, QStringLiteral("note"), 0, 0, QStringLiteral("%1 %2").arg(i * 100 + k).arg(filler)});
    recorder.Progress({QStringLiteral("running"), i, i, 0, 1, kStart + i});
    // Measured before the flush, which may wait for the file. A caller that sat out the lock would
    // take about kBusyMs, twice what is allowed here.
    QVERIFY(waited.elapsed() < RunRecorder::kBusyMs / 2);
    // True is expected although the file still fails, so it does not mean that the rows were
    // stored. Each flush makes the recorder meet the failure again, yet the three together must
    // give one problem.
    QVERIFY(recorder.Flush(kFlushMs));
  }
  const QStringList problems = Problems(recorder);
  QCOMPARE(problems.size(), 1);
  QVERIFY2(problems[0].endsWith(QStringLiteral("the run's records are kept in memory until the file can be written")), qPrintable(problems[0]));
  QVERIFY2(problems[0].contains(fullDisk ? QStringLiteral("full") : QStringLiteral("locked")), qPrintable(problems[0]));

  if (fullDisk)
    disk->makeRoom();
  else
    QVERIFY(other->exec(QStringLiteral("ROLLBACK")));
  // Tried again by itself, without a flush.
  QElapsedTimer waited;
  waited.start();
  std::optional<RunRecord> read;
  // An attempt may find the file still locked or only part of the rows, so it is repeated until
  // all 300 are there or the time is up. The last result is kept for the checks below.
  while (waited.elapsed() < kFlushMs) {
    read = ReadRun(path, QStringLiteral("first"), nullptr);
    if (read && read->events.size() == 300) break;
    QTest::qWait(50);
  }
  QVERIFY(read);
  QCOMPARE(read->events.size(), std::size_t(300));
  for (int i = 0; i < 300; ++i) QCOMPARE(read->events[std::size_t(i)].runMs, int64_t(i));
  // Of the three progress rows that waited, the one from the last batch, i = 2, must win.
  QCOMPARE(read->progress->runMs, int64_t(2));
  // The first problem was taken above, so this shows that neither the later retries nor the
  // recovery reported another.
  QCOMPARE(Problems(recorder), QStringList());
}

// A file that is not a database is set aside, as the trend history does, and the run goes to
// a new one.
void RunRecordsTest::aDamagedFileIsSetAside() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    QFile garbage(path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'g'));
  }
  QString problem;
  // The read side only tells the problem and leaves the file in place: the recorder below still
  // finds it and sets it aside.
  QVERIFY(!ReadRun(path, QStringLiteral("x"), &problem));
  QVERIFY2(problem.contains(QStringLiteral("is damaged")), qPrintable(problem));
  RunRecorder recorder;
  recorder.Open(path);
  recorder.Begin(Definition(QStringLiteral("after")));
  QVERIFY(recorder.Flush(kFlushMs));
  const QStringList problems = Problems(recorder);
  QCOMPARE(problems.size(), 1);
  QVERIFY2(problems[0].contains(QStringLiteral("was set aside as ")), qPrintable(problems[0]));
  QVERIFY(ReadRun(path, QStringLiteral("after"), &problem));
  // One file set aside, so the new database was not itself taken for damaged.
  QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("history.sqlite.damaged-*")}).size(), 1);
}

void RunRecordsTest::theReadSideTellsItsProblems() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  QString problem;
  QVERIFY(!ReadRun(path, QStringLiteral("x"), &problem));
  QCOMPARE(problem, QStringLiteral("%1 does not exist").arg(path));
  // An empty list alone does not tell a missing file from one without runs: here a problem comes
  // with it, while further down the list is empty and the problem too.
  QVERIFY(RunNames(path, &problem).isEmpty());
  QVERIFY(!problem.isEmpty());
  QVERIFY(!QFile::exists(path));  // reading never creates the file
  {  // the trend history's file of a program that never ran a burn-in
    TrendStore trends;
    trends.Open(path);
    QVERIFY(trends.Flush(kFlushMs));
  }
  QVERIFY(RunNames(path, &problem).isEmpty());
  QCOMPARE(problem, QString());
  QVERIFY(!ReadRun(path, QStringLiteral("x"), &problem));
  QCOMPARE(problem, QStringLiteral("no run named x is recorded in %1").arg(path));
  QVERIFY(!NameTaken(path, QStringLiteral("x")));
}

// Runs the tests with a core application object, which qWait and Qt's SQL driver plugins need, but
// without a display.
QTEST_GUILESS_MAIN(RunRecordsTest)
#include "test_run_records.moc"
