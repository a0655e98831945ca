// The trend history's file: written in batches and read back after a restart, pruned by age,
// WAL mode and the shared folder's file mode, a damaged file set aside, a locked one leaving
// the history in memory with one report, and the program's earlier runs in the Trends window.
#include "ZoneFixture.h"
#include "app/TrendsWindow.h"
#include "history/TrendStore.h"
#include "journal/Journal.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"

#include <QAreaSeries>
#include <QChartView>
#include <QComboBox>
#include <QLineSeries>
#include <QSqlDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <cstring>
#include <sys/stat.h>

namespace {
// This instant lies 20 s into a clock minute (1'700'000'000 s mod 60 = 20), so minute slots do not
// start on it. It is a whole second, though, so readings a second apart fall into a slot each.
constexpr int64_t kStart = 1'700'000'000'000;
constexpr int64_t kSecond = 1000;
constexpr int64_t kHour = TrendHistory::kRecentMs;
// The readings of supply 4 are filed under this signal index, its bands under the plain supply
// number 4.
constexpr int kSignal = TrendHistory::SupplyVolts(4);

// The wall clock of the stores below the program: the time of the reading fed last, as the
// cycle's clock is, unless a test sets it.
int64_t wallNow = kStart;
int64_t TestWallClock() { return wallNow; }

// One reading a second of the signal from `from` for `duration`, as the cycle hands them over.
void Feed(TrendSink& sink, int64_t from, int64_t duration, float value) {
  for (int64_t t = from; t < from + duration; t += kSecond) {
    wallNow = t;
    sink.reading(kSignal, t, value);
  }
}

// A connection of the test's own to look into the file.
struct Peek {
  QString name;
  // Qt keeps connections by name, and adding one under a name in use replaces the old one. Two
  // Peeks alive at once therefore need different names.
  explicit Peek(const QString& path, const QString& connection = QStringLiteral("peek")) : name(connection) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
  }
  ~Peek() {
    // The temporary handle is gone at the end of this statement, so no handle still refers to the
    // connection when it is removed.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
  // Gives the first column of the first row. A failed statement or an empty result gives an
  // invalid QVariant, which reads as 0 in toInt() and toLongLong().
  QVariant value(const QString& sql) const {
    QSqlQuery q(QSqlDatabase::database(name, false));
    if (!q.exec(sql) || !q.next()) return {};
    return q.value(0);
  }
  bool exec(const QString& sql) const { return QSqlQuery(QSqlDatabase::database(name, false)).exec(sql); }
};

TrendStore::Loaded Reopen(const QString& path) {
  TrendStore store({}, TestWallClock);
  store.Open(path);
  store.Flush(10000);
  TrendStore::Collected collected = store.Collect();
  return collected.loaded.value_or(TrendStore::Loaded{});
}
}  // namespace

class TrendStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void writtenAndReadAfterARestart();
  void prunedByAge();
  void walModeAndTheFolderFileMode_data();
  void walModeAndTheFolderFileMode();
  void aDamagedFileIsSetAsideAndReportedOnce_data();
  void aDamagedFileIsSetAsideAndReportedOnce();
  void aDamagedFileIsReportedInOneLineItsCheckBesideIt();
  void aReadingStampedInTheFutureErasesNothing_data();
  void aReadingStampedInTheFutureErasesNothing();
  void aLockedFileLeavesTheHistoryInMemory();
  void theTrendsWindowShowsEarlierRuns();
  void aDamagedFileIsInTheJournalAndSupervisionGoesOn();
};

void TrendStoreTest::writtenAndReadAfterARestart() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    TrendStore store({}, TestWallClock);
    store.Open(path);
    Feed(store, kStart, 2 * kHour, 3.0f);
    store.reading(kSignal, kStart + 2 * kHour - 600, 9.5f);  // a spike in the last second
    store.reading(kSignal, kStart + 2 * kHour + 5 * kSecond, NAN);
    store.band(4, {kStart + 10 * kSecond, kStart + 100 * kSecond, 3.0f, 0.1f});
    store.band(4, {kStart + 10 * kSecond, kStart + 200 * kSecond, 3.0f, 0.1f});  // extended
    QVERIFY(store.Flush(10000));
    QVERIFY(store.Collect().problems.empty());
  }
  const TrendStore::Loaded loaded = Reopen(path);
  const auto& seconds = loaded.seconds[kSignal];
  QVERIFY(seconds.size() >= 3600);
  QVERIFY(seconds.back().isGap());
  QCOMPARE(seconds[seconds.size() - 2].max, 9.5f);
  QCOMPARE(seconds[seconds.size() - 2].min, 3.0f);
  QVERIFY(!loaded.minutes[kSignal].empty());
  QCOMPARE(loaded.bands[4].size(), std::size_t(1));
  QCOMPARE(loaded.bands[4][0].end, kStart + 200 * kSecond);

  // Put back into a history of a new run, the curve goes on where it was.
  TrendHistory h;
  const int64_t now = kStart + 3 * kHour;
  h.addGapToAll(now);
  loaded.restoreInto(h, now);
  const auto points = h.points(kSignal, kStart, now, 100000);
  QCOMPARE(points.front().value, 3.0f);
  QVERIFY(points.front().ms < kStart + 2 * TrendHistory::kMinuteMs);
  QCOMPARE(h.bands(4, kStart, now).size(), std::size_t(1));
}

void TrendStoreTest::prunedByAge() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const int64_t days = 9 * 24 * kHour;
  {
    TrendStore store({}, TestWallClock);
    store.Open(path);
    for (int64_t t = kStart; t < kStart + days; t += 20 * kSecond) {
      wallNow = t;
      store.reading(kSignal, t, 1.0f);
      if ((t - kStart) % (24 * kHour) == 0) store.band(4, {t, t + kSecond, 1.0f, 0.1f});
      if ((t - kStart) % (6 * kHour) == 0) QVERIFY(store.Flush(10000));
    }
    QVERIFY(store.Flush(10000));
  }
  Peek peek(path);
  const int64_t newest = kStart + days - 20 * kSecond;
  QVERIFY(peek.value(QStringLiteral("SELECT min(ms) FROM seconds")).toLongLong() >= newest - kHour - TrendHistory::kMinuteMs);
  QVERIFY(peek.value(QStringLiteral("SELECT min(ms) FROM minutes")).toLongLong() >= newest - TrendHistory::kReachMs - TrendHistory::kMinuteMs);
  QVERIFY(peek.value(QStringLiteral("SELECT min(ms) FROM minutes")).toLongLong() <= newest - TrendHistory::kReachMs + 7 * kHour);
  QCOMPARE(peek.value(QStringLiteral("SELECT count(*) FROM bands")).toInt(), 7);
}

void TrendStoreTest::walModeAndTheFolderFileMode_data() {
  QTest::addColumn<int>("umask");
  QTest::addColumn<int>("mode");
  // The expected mode is 0666 without the umask's bits: 0666 less 022 is 0644, less 002 is 0664.
  // SQLite by default creates files with 0644 at most, which would keep the group from writing in
  // a shared folder.
  QTest::newRow("022") << 022 << 0644;
  QTest::newRow("002 (shared folder)") << 002 << 0664;
  QTest::newRow("000") << 0 << 0666;
}

void TrendStoreTest::walModeAndTheFolderFileMode() {
  QFETCH(int, umask);
  QFETCH(int, mode);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const mode_t old = ::umask(mode_t(umask));
  {
    TrendStore store({}, TestWallClock);
    store.Open(path);
    Feed(store, kStart, 10 * kSecond, 1.0f);
    QVERIFY(store.Flush(10000));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), mode);
    QCOMPARE(::stat(QFile::encodeName(path + QStringLiteral("-wal")).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), mode);
  }
  ::umask(old);
  Peek peek(path);
  QCOMPARE(peek.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TrendStoreTest::aDamagedFileIsSetAsideAndReportedOnce_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("not a database") << QByteArray("this is not a database, it is a text file\n").repeated(200);
  // A database file begins with these 15 characters and a zero byte. QByteArray leaves out the
  // literal's terminator, so it is appended; with 4080 bytes of filler that makes 4096 bytes that
  // pass for a database only by their start.
  QByteArray header("SQLite format 3");
  header.append('\0');
  QTest::newRow("a torn database") << header + QByteArray(4080, '\x5a');
}

void TrendStoreTest::aDamagedFileIsSetAsideAndReportedOnce() {
  QFETCH(QByteArray, bytes);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  TrendStore store({}, TestWallClock);
  store.Open(path);
  Feed(store, kStart, 10 * kSecond, 2.0f);
  QVERIFY(store.Flush(10000));
  Feed(store, kStart + 10 * kSecond, 10 * kSecond, 2.0f);
  QVERIFY(store.Flush(10000));
  const TrendStore::Collected collected = store.Collect();
  QCOMPARE(collected.problems.size(), std::size_t(1));
  QVERIFY2(collected.problems[0].contains(QStringLiteral("set aside as ") + path + QStringLiteral(".damaged-")), qPrintable(collected.problems[0]));
  const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.sqlite.damaged-*")});
  QCOMPARE(aside.size(), 1);
  QFile kept(dir.filePath(aside[0]));
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), bytes);  // set aside as it was, for whoever wants to look into it
  Peek peek(path);
  QCOMPARE(peek.value(QStringLiteral("SELECT count(*) FROM seconds")).toInt(), 20);
}

// A file damaged in many places: the report is one line, the first problem and how many
// there are; the whole check is kept beside the damaged copy.
void TrendStoreTest::aDamagedFileIsReportedInOneLineItsCheckBesideIt() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  { TrendStore created({}, TestWallClock); created.Open(path); QVERIFY(created.Flush(10000)); }
  {
    Peek peek(path);
    QVERIFY(peek.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                                     "INSERT INTO seconds SELECT i, 0, 1.0, 2.0 FROM n")));
  }
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  QVERIFY(bytes.size() > 100 * 4096);
  QRandomGenerator noise(1);
  for (qsizetype page = 3; page < bytes.size() / 4096; page += 3)
    for (qsizetype i = page * 4096 + 100; i < page * 4096 + 300; ++i) bytes[i] = char(noise.bounded(256));
  file.seek(0);
  file.write(bytes);
  file.close();

  TrendStore store({}, TestWallClock);
  store.Open(path);
  QVERIFY(store.Flush(10000));
  const TrendStore::Collected collected = store.Collect();
  QCOMPARE(collected.problems.size(), std::size_t(1));
  const QString report = collected.problems[0];
  QVERIFY2(!report.contains(QLatin1Char('\n')) && report.size() < 600, qPrintable(report));
  const QRegularExpression form(QStringLiteral("^%1 was damaged \\((.+); (\\d+) problems in all\\) and was set aside as (%1\\.damaged-[-0-9]+); "
                                               "a new one was begun; the whole check is in (\\S+)$")
                                    .arg(QRegularExpression::escape(path)));
  const QRegularExpressionMatch match = form.match(report);
  QVERIFY2(match.hasMatch(), qPrintable(report));
  QVERIFY(match.captured(2).toInt() > 1);
  QCOMPARE(match.captured(4), match.captured(3) + QStringLiteral(".check.txt"));
  QFile check(match.captured(4));
  QVERIFY(check.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(check.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.takeFirst(), QStringLiteral("SQLite's quick_check of %1 found:").arg(match.captured(3)));
  QCOMPARE(lines.size(), match.captured(2).toInt());
  QCOMPARE(lines.front(), match.captured(1));
}

// Pruning goes by the wall clock: one reading stamped a year ahead (a clock set wrong for a
// moment) takes nothing of the stored week with it, whether or not the clock's own time
// follows it before the writer stores it.
void TrendStoreTest::aReadingStampedInTheFutureErasesNothing_data() {
  QTest::addColumn<bool>("followed");
  QTest::newRow("stored at once") << false;
  QTest::newRow("followed by the clock's time") << true;
}

void TrendStoreTest::aReadingStampedInTheFutureErasesNothing() {
  QFETCH(bool, followed);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const int64_t week = TrendHistory::kReachMs;
  {
    TrendStore store({}, TestWallClock);
    store.Open(path);
    for (int64_t t = kStart; t < kStart + week; t += TrendHistory::kMinuteMs) {
      wallNow = t;
      store.reading(kSignal, t, 1.0f);
      if ((t - kStart) % (24 * kHour) == 0) QVERIFY(store.Flush(10000));
    }
    store.band(4, {kStart, wallNow, 1.0f, 0.1f});
    QVERIFY(store.Flush(10000));
    store.reading(kSignal, wallNow + 365 * 24 * kHour, 5.0f);
    if (followed) store.reading(kSignal, wallNow + kSecond, 1.0f);
    QVERIFY(store.Flush(10000));
    QVERIFY(store.Collect().problems.empty());
  }
  Peek peek(path);
  QCOMPARE(peek.value(QStringLiteral("SELECT count(*) FROM minutes WHERE ms < %1").arg(kStart + week)).toLongLong(),
           week / TrendHistory::kMinuteMs);
  QCOMPARE(peek.value(QStringLiteral("SELECT count(*) FROM bands")).toInt(), 1);
}

void TrendStoreTest::aLockedFileLeavesTheHistoryInMemory() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  { TrendStore created({}, TestWallClock); created.Open(path); QVERIFY(created.Flush(10000)); }
  Peek other(path, QStringLiteral("other program"));
  QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
  QVERIFY(other.exec(QStringLiteral("INSERT INTO bands VALUES(1, 0, 0, 0, 0)")));
  TrendStore store({}, TestWallClock);
  store.Open(path);
  for (int batch = 0; batch < 3; ++batch) {
    Feed(store, kStart + batch * 10 * kSecond, 10 * kSecond, 4.0f);
    QElapsedTimer waited;
    waited.start();
    store.reading(kSignal, kStart + batch * 10 * kSecond + 5 * kSecond, 4.5f);  // never waits for the lock
    QVERIFY(waited.elapsed() < TrendStore::kBusyMs / 2);
    QVERIFY(store.Flush(10000));
  }
  TrendStore::Collected collected = store.Collect();
  QVERIFY(collected.loaded.has_value());  // read, as WAL lets readers beside a writer
  QCOMPARE(collected.problems.size(), std::size_t(1));
  QVERIFY2(collected.problems[0].contains(QStringLiteral("locked")), qPrintable(collected.problems[0]));
  QVERIFY(collected.problems[0].endsWith(QStringLiteral("the trends are kept in memory")));
  // Once the other program lets go, what waited is stored.
  QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
  QVERIFY(store.Flush(10000));
  collected = store.Collect();
  QVERIFY(collected.problems.empty());
  QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM seconds")).toInt(), 30);
}

// Five minutes of zone 1 in one program; the next start, ten minutes later, shows them and
// the zone's band in the Trends window.
void TrendStoreTest::theTrendsWindowShowsEarlierRuns() {
  QTemporaryDir keep;
  QDateTime end;
  {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    for (int i = 0; i < 300; ++i) {
      f.h.clock().Advance(1000);
      f.h.runCycle();
    }
    QVERIFY(FlushTrendHistoryFile());
    end = f.h.clock().Now();
    for (const QString& file : {QStringLiteral("history.sqlite"), QStringLiteral("history.sqlite-wal")})
      QVERIFY(QFile::copy(f.h.workDir().filePath(QStringLiteral("data/") + file), keep.filePath(file)));
  }
  OvenHarness h;
  h.clock().SetNow(end.addSecs(600));
  h.writeSetup();
  for (const QString& file : {QStringLiteral("history.sqlite"), QStringLiteral("history.sqlite-wal")})
    QVERIFY(QFile::copy(keep.filePath(file), h.workDir().filePath(QStringLiteral("data/") + file)));
  QVERIFY(h.start());
  QVERIFY(FlushTrendHistoryFile());
  // The supplies and zones are named as the panel names them.
  std::memcpy(Sv().Setup.ZoneNames[1].data(), "Lot A-01", 9);
  std::memcpy(Sv().Setup.PsNames[1].data(), "VDD", 4);
  PublishStatus();
  auto* window = ShowSingleWindow<TrendsWindow>(&h.mainWindow());
  h.gateTimers(window);
  window->redraw();
  QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("TrendsZone"))->currentText(), QStringLiteral("Lot A-01 (Zone 1)"));
  auto* volts = window->findChild<QChartView*>(QStringLiteral("VoltageChart"));
  const QString supply = QStringLiteral("Lot A-01, VDD (Zone 1 PS1)");
  int points = 0, bands = 0;
  for (QAbstractSeries* series : volts->chart()->series()) {
    if (series->name() == supply)
      if (auto* line = qobject_cast<QLineSeries*>(series)) points += int(line->count());
    if (series->name() == supply + QStringLiteral(" band")) bands += int(qobject_cast<QAreaSeries*>(series)->upperSeries()->count());
  }
  QVERIFY2(points >= 45, qPrintable(QString::number(points)));  // five minutes in a chart of an hour: a point per 6 s at least
  QVERIFY(bands >= 4);
}

// The program finds its history file damaged: one journal event says so and where it was set
// aside; the cycles and their trends go on, into a new file.
void TrendStoreTest::aDamagedFileIsInTheJournalAndSupervisionGoesOn() {
  OvenHarness h;
  h.writeSetup();
  // The damaged file has to be in place before the start, when the program opens it.
  h.writeDataFile(QStringLiteral("history.sqlite"), std::vector<uint8_t>(3000, 0x5a));
  QVERIFY(h.start());
  QVERIFY(FlushTrendHistoryFile());
  for (int i = 0; i < 12; ++i) {
    h.clock().Advance(1000);
    h.runCycle();
  }
  QVERIFY(FlushTrendHistoryFile());
  std::vector<JournalLine> reports;
  for (const JournalLine& line : RecentEvents())
    if (line.event == QStringLiteral("Trend history not written")) reports.push_back(line);
  QCOMPARE(reports.size(), std::size_t(1));
  QVERIFY2(reports[0].details.startsWith(QStringLiteral("data/history.sqlite was damaged (")), qPrintable(reports[0].details));
  QVERIFY(reports[0].details.contains(QStringLiteral("set aside as data/history.sqlite.damaged-")));
  QCOMPARE(QDir(h.workDir().filePath(QStringLiteral("data"))).entryList({QStringLiteral("history.sqlite.damaged-*")}).size(), 1);
  // The history in memory goes on as well, not just the new file.
  QVERIFY(Trends().latest(TrendHistory::kTemperature).has_value());
  Peek peek(h.workDir().filePath(QStringLiteral("data/history.sqlite")));
  // The table holds the rows of all signals, so twelve cycles a second apart give at least twelve
  // rows for each.
  QVERIFY(peek.value(QStringLiteral("SELECT count(*) FROM seconds")).toInt() >= 12 * TrendHistory::kSignalCount);
}

QTEST_MAIN(TrendStoreTest)
#include "test_trend_store.moc"
#include "state/SupervisionState.h"
