/*
 * Stores trend readings and set-point bands in SQLite on a writer thread, so that the threads
 * handing them over don't wait for the disk. Readings and bands queue in a mutex-guarded shared
 * state; the writer takes the queue in batches, merges it into per-slot extremes and commits it in
 * one transaction. Its first successful read of the file comes before its first store and goes
 * back through the collected results, together with problems and notes. The functions at the end
 * keep one store for the program, connect it as the trend sink and carry those results into the
 * live trends and the journal.
 */
#include "history/TrendStore.h"
#include "history/HistoryDatabase.h"
#include "platform/HandOver.h"
#include "platform/WorkerThread.h"

#include "journal/Journal.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

// Named, not anonymous: the shared state below holds a list of them.
namespace trendstore {
struct Reading {
  int signal;
  int64_t ms;
  float value;  // NaN: a gap
};
}  // namespace trendstore
using trendstore::Reading;

namespace {
using BandKey = std::pair<int, int64_t>;  // supply, start

// Rounds down to a multiple of unit, also before the epoch, where % gives a negative remainder:
// with unit 1000, 1999 becomes 1000 and -1 becomes -1000, not 0.
int64_t Floor(int64_t ms, int64_t unit) { return ms - ((ms % unit) + unit) % unit; }

// Lowest and highest of a slot; a gap only when it holds no reading.
struct Extremes {
  float min = NAN;
  float max = NAN;
  void take(float value) {
    // NaN has to be kept out here: comparisons with it are false, so std::min and std::max would
    // return whichever argument stands first. The tests below let the first real value replace the
    // initial NaN.
    if (std::isnan(value)) return;
    min = std::isnan(min) ? value : std::min(min, value);
    max = std::isnan(max) ? value : std::max(max, value);
  }
};

// A gap is NULL in the file and NaN in memory; this and FromColumn are the two directions of that
// mapping.
QVariant Value(float v) { return std::isnan(v) ? QVariant() : QVariant(double(v)); }
float FromColumn(const QVariant& v) { return v.isNull() ? NAN : float(v.toDouble()); }

// Run on opening, hence IF NOT EXISTS. The primary keys are also the conflict targets of the
// upserts in store(), so the two must change together. A row of seconds may hold NULL extremes for
// a gap, a row of minutes may not.
const std::vector<const char*> kSchema = {
    "CREATE TABLE IF NOT EXISTS seconds(ms INTEGER NOT NULL, signal INTEGER NOT NULL, min REAL, max REAL, "
    "PRIMARY KEY(ms, signal)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS minutes(ms INTEGER NOT NULL, signal INTEGER NOT NULL, min REAL NOT NULL, max REAL NOT NULL, "
    "PRIMARY KEY(ms, signal)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS bands(ps INTEGER NOT NULL, start INTEGER NOT NULL, end INTEGER NOT NULL, "
    "set_v REAL NOT NULL, tolerance_v REAL NOT NULL, PRIMARY KEY(ps, start)) WITHOUT ROWID",
};
}  // namespace

void TrendStore::Loaded::restoreInto(TrendHistory& history, int64_t now) const {
  // Signals count from 0 but supplies from 1, so the bands are indexed by the supply number
  // itself.
  for (int i = 0; i < TrendHistory::kSignalCount; ++i)
    history.restore(i, minutes[std::size_t(i)], seconds[std::size_t(i)], now);
  for (int ps = 1; ps <= kPsCount; ++ps) history.restoreBands(ps, bands[std::size_t(ps)]);
}

// Held by shared_ptr both here and by the thread's function, so it stays valid for the writer even
// if the store goes first. The path is the exception to the mutex: the writer reads it without the
// lock, which works because Open sets it before the thread starts.
struct TrendStore::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // the writer waits for work
  std::condition_variable done;  // Flush and the end wait for the writer
  std::vector<Reading> readings;
  // Keyed by supply and start, so a band handed over again with a later end replaces its waiting
  // entry instead of adding one.
  std::map<BandKey, TrendHistory::Band> bands;
  bool lost = false;  // readings refused for the limit since the last report
  WallClock wallClock;
  std::optional<int64_t> wallNow;  // the wall clock when readings were last handed over, or a Flush
  int64_t lastStamp = 0;           // the time of the reading handed over last
  // Work is due while requested is above completed. A Flush that raises requested from 3 to 4
  // during a pass that took ticket 3 sees completed become 3, keeps waiting, and is answered by
  // the pass that follows at once.
  uint64_t requested = 0, completed = 0;  // flush tickets
  bool stop = false, finished = false;
  bool abandoned = false;  // the owner stopped waiting: the process is ending without Qt's teardown
  Collected collected;
  std::function<void()> notify;
  QString path;
};

namespace {
// The writer thread's side: its own connection, used on that thread only.
class Writer {
 public:
  Writer(QString path, QString connection) : file_(std::move(path), std::move(connection), TrendStore::kBusyMs) {}
  void abandon() { file_.abandon(); }
  bool isOpen() const { return file_.isOpen(); }
  std::optional<QString> open(QStringList& notes) { return file_.open(kSchema, notes); }
  // The earlier runs' history; nullopt with error set when it cannot be read now.
  std::optional<TrendStore::Loaded> load(QString& error);
  // Stores the readings and bands; with wallNow, prunes what has aged out by then.
  std::optional<QString> store(const std::vector<Reading>& readings, const std::map<BandKey, TrendHistory::Band>& bands,
                               std::optional<int64_t> wallNow, bool& damaged);
  QString setAside() { return file_.setAside(); }
  void close() { file_.close(); }

 private:
  std::optional<QSqlError> prune(int64_t wallNow);

  HistoryDatabase file_;
};

// Reads the three tables in time order, so each signal's slots and each supply's bands are
// appended oldest first. A query that fails discards what was read so far, and the writer tries
// the whole load again on its next pass.
std::optional<TrendStore::Loaded> Writer::load(QString& error) {
  TrendStore::Loaded loaded;
  QSqlDatabase db = file_.db();
  const auto readSlots = [&](const QString& table, std::vector<std::vector<TrendHistory::Slot>>& into) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT signal, ms, min, max FROM %1 ORDER BY ms").arg(table))) {
      error = query.lastError().text();
      return false;
    }
    while (query.next()) {
      const int signal = query.value(0).toInt();
      // A number outside the known signals would index past the vectors, so such a row is skipped
      // and stays in the file.
      if (signal < 0 || signal >= TrendHistory::kSignalCount) continue;
      into[std::size_t(signal)].push_back({query.value(1).toLongLong(), FromColumn(query.value(2)), FromColumn(query.value(3))});
    }
    return true;
  };
  if (!readSlots(QStringLiteral("minutes"), loaded.minutes) || !readSlots(QStringLiteral("seconds"), loaded.seconds)) return std::nullopt;
  QSqlQuery bands(db);
  bands.setForwardOnly(true);
  if (!bands.exec(QStringLiteral("SELECT ps, start, end, set_v, tolerance_v FROM bands ORDER BY start"))) {
    error = bands.lastError().text();
    return std::nullopt;
  }
  while (bands.next()) {
      const int ps = bands.value(0).toInt();
      if (ps < 1 || ps > kPsCount) continue;
    loaded.bands[std::size_t(ps)].push_back({bands.value(1).toLongLong(), bands.value(2).toLongLong(),
                                             float(bands.value(3).toDouble()), float(bands.value(4).toDouble())});
  }
  return loaded;
}

// Deletes what has aged out by wallNow: never measured from the readings, so that one stamped
// in the future cannot take the stored days with it.
std::optional<QSqlError> Writer::prune(int64_t wallNow) {
  // Slots are stamped with their start, so the extra minute keeps one that began before the limit
  // but reaches past it. Bands go by their end: a long one still in force stays, however early it
  // began.
  const std::pair<const char*, int64_t> prunes[] = {
      {"DELETE FROM seconds WHERE ms < ?", wallNow - TrendHistory::kRecentMs - TrendHistory::kMinuteMs},
      {"DELETE FROM minutes WHERE ms < ?", wallNow - TrendHistory::kReachMs - TrendHistory::kMinuteMs},
      {"DELETE FROM bands WHERE end < ?", wallNow - TrendHistory::kReachMs}};
  for (const auto& [sql, before] : prunes) {
    QSqlQuery prune(file_.db());
    prune.prepare(QString::fromLatin1(sql));
    prune.addBindValue(qint64(before));
    if (!prune.exec()) return prune.lastError();
  }
  return std::nullopt;
}

// One transaction: each second's and minute's extremes merged with what the file has, the
// bands begun or extended, then what has aged out by the wall clock pruned.
std::optional<QString> Writer::store(const std::vector<Reading>& readings, const std::map<BandKey, TrendHistory::Band>& bands,
                                     std::optional<int64_t> wallNow, bool& damaged) {
  // Grouping first means one upsert per slot and signal however many readings fell into it. The
  // maps are keyed by time and then signal, the order of the tables' primary keys.
  std::map<std::pair<int64_t, int>, Extremes> seconds, minutes;
  for (const Reading& r : readings) {
    seconds[{Floor(r.ms, TrendHistory::kSlotMs), r.signal}].take(r.value);
    // A gap still makes a row in seconds, with NULL extremes, so that it can be shown as one. In
    // minutes it is left out, since those columns are NOT NULL.
    if (!std::isnan(r.value)) minutes[{Floor(r.ms, TrendHistory::kMinuteMs), r.signal}].take(r.value);
  }
  QSqlDatabase db = file_.db();
  // The error was copied from the database before the call, so the rollback can't change the text
  // that is reported. After it nothing of the batch is in the file, and the caller may hand over
  // the same batch again.
  const auto fail = [&](const QSqlError& error) -> std::optional<QString> {
    db.rollback();
    damaged = IsDamage(error);
    return error.text();
  };
  if (const std::optional<QSqlError> error = BeginWriting(db)) return fail(*error);
  const auto upsert = [&](const QString& table, const std::map<std::pair<int64_t, int>, Extremes>& rows) -> std::optional<QSqlError> {
    QSqlQuery query(db);
    // SQLite's two-argument min and max give NULL if either side is NULL; coalesce then takes the
    // side that has a value. Stored NULL with a new 3.5 gives 3.5, and stored 2.0 with a new gap
    // stays 2.0. Merging the same values twice changes nothing.
    query.prepare(QStringLiteral("INSERT INTO %1(ms, signal, min, max) VALUES(?, ?, ?, ?) ON CONFLICT(ms, signal) DO UPDATE SET "
                                 "min = coalesce(min(min, excluded.min), min, excluded.min), "
                                 "max = coalesce(max(max, excluded.max), max, excluded.max)")
                      .arg(table));
    for (const auto& [key, extremes] : rows) {
      // Values are bound by position, so these calls must follow the order of the column list.
      // After exec the positions start again from the first, which lets one prepared statement
      // serve all the rows.
      query.addBindValue(qint64(key.first));
      query.addBindValue(key.second);
      query.addBindValue(Value(extremes.min));
      query.addBindValue(Value(extremes.max));
      if (!query.exec()) return query.lastError();
    }
    return std::nullopt;
  };
  if (auto error = upsert(QStringLiteral("seconds"), seconds)) return fail(*error);
  if (auto error = upsert(QStringLiteral("minutes"), minutes)) return fail(*error);
  QSqlQuery band(db);
  band.prepare(QStringLiteral("INSERT INTO bands(ps, start, end, set_v, tolerance_v) VALUES(?, ?, ?, ?, ?) "
                              "ON CONFLICT(ps, start) DO UPDATE SET end = excluded.end, set_v = excluded.set_v, tolerance_v = excluded.tolerance_v"));
  for (const auto& [key, b] : bands) {
    for (const QVariant& v : {QVariant(key.first), QVariant(qint64(b.start)), QVariant(qint64(b.end)), QVariant(double(b.set)), QVariant(double(b.tolerance))})
      band.addBindValue(v);
    if (!band.exec()) return fail(band.lastError());
  }
  // Pruning belongs to the same transaction: if it fails, the new rows are rolled back too and the
  // whole batch is tried again.
  if (wallNow)
    if (auto error = prune(*wallNow)) return fail(*error);
  if (!db.commit()) return fail(db.lastError());
  return std::nullopt;
}

// Qt keeps database connections by name for the whole process, so a store opened after another
// needs a name of its own.
std::atomic<int> connectionCount{0};

void Run(const std::shared_ptr<TrendStore::Shared>& s);
}  // namespace

namespace {
// The writer's loop. The lock is held while the shared state is read or changed and released for
// the disk work and for notify.
void Run(const std::shared_ptr<TrendStore::Shared>& s) {
  Writer writer(s->path, QStringLiteral("trend-history-%1").arg(++connectionCount));
  bool failing = false, loaded = false;
  std::unique_lock lock(s->mutex);
  for (;;) {
    // A timeout is the normal case and starts a batch; a stop or an unanswered ticket starts one
    // at once.
    s->wake.wait_for(lock, std::chrono::milliseconds(TrendStore::kBatchMs), [&] { return s->stop || s->requested > s->completed; });
    const uint64_t ticket = s->requested;
    const bool stopping = s->stop;
    // The queues are swapped out whole, so new readings can be queued while this batch is on its
    // way to the disk.
    std::vector<Reading> readings = std::exchange(s->readings, {});
    std::map<BandKey, TrendHistory::Band> bands = std::exchange(s->bands, {});
    const bool lost = std::exchange(s->lost, false);
    const std::optional<int64_t> wallNow = s->wallNow;
    lock.unlock();

    QStringList notes;
    std::optional<QString> problem;
    std::optional<TrendStore::Loaded> history;
    if (!writer.isOpen()) problem = writer.open(notes);
    // Loading comes before the first store: otherwise this run's own readings would come back as
    // earlier history. Until it succeeds nothing is written and the batch is kept. The flag stays
    // set when a damaged file is replaced, so the history isn't handed over twice.
    if (writer.isOpen() && !loaded) {
      QString error;
      history = writer.load(error);
      loaded = history.has_value();
      if (!loaded) problem = error;
    }
    if (writer.isOpen() && loaded) {
      bool damaged = false;
      problem = writer.store(readings, bands, wallNow, damaged);
      if (damaged) notes << QStringLiteral("%1 was damaged while written (%2) and was set aside as %3; a new one is begun")
                                .arg(s->path, *problem, writer.setAside());
    }

    lock.lock();
    if (problem) {  // kept for the next try, within the limit
      // The failed batch is older than what was queued meanwhile, so it goes in front, and the
      // excess is cut from the front. With a limit of 100, a batch of 90 and 20 new readings, the
      // 10 oldest are dropped.
      readings.insert(readings.end(), s->readings.begin(), s->readings.end());
      if (readings.size() > TrendStore::kPendingLimit) {
        readings.erase(readings.begin(), readings.end() - std::ptrdiff_t(TrendStore::kPendingLimit));
        s->lost = true;
      }
      s->readings = std::move(readings);
      bands.merge(s->bands);
      s->bands = std::move(bands);
    }
    for (const QString& note : notes) s->collected.problems.push_back(note);
    // Reported on the change from working to failing, not on each retry; a pass that succeeds
    // clears the flag and the next failure is reported again.
    if (problem && !failing) s->collected.problems.push_back(*problem + QStringLiteral("; the trends are kept in memory"));
    if (lost && !problem) s->collected.problems.push_back(QStringLiteral("readings were lost while the file could not be written"));
    failing = problem.has_value();
    if (history) s->collected.loaded = std::move(history);
    // Set after a failure too: a ticket is answered once its pass is over, whether the rows were
    // stored or kept for later.
    s->completed = ticket;
    // Results not yet collected count as well, so the owner is told again after later passes until
    // it collects them.
    const bool tell = !notes.isEmpty() || !s->collected.problems.empty() || s->collected.loaded.has_value();
    if (stopping) break;
    // Copied under the lock: the owner clears it when it ends.
    const std::function<void()> notify = tell ? s->notify : nullptr;
    lock.unlock();
    s->done.notify_all();
    // Called without the lock, because notify may call Collect, which takes the same mutex.
    if (notify) notify();
    lock.lock();
  }
  if (s->abandoned) writer.abandon();
  writer.close();
  // Flush waits for this as well as for its ticket, so one asked for during the last pass doesn't
  // have to sit out its timeout.
  s->finished = true;
  lock.unlock();
  s->done.notify_all();
}
}  // namespace

int64_t ProgramWallClock() { return CurrentClock().Now().toMSecsSinceEpoch(); }

TrendStore::TrendStore(std::function<void()> notify, WallClock wallClock) : shared_(std::make_shared<Shared>()) {
  shared_->notify = std::move(notify);
  shared_->wallClock = std::move(wallClock);
}

TrendStore::~TrendStore() {
  if (writer_) EndHistoryWriter(*writer_, *shared_, kFinishMs);
}

void TrendStore::Open(const QString& path) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->path = path;
    // Above completed, which starts at 0, so the first pass runs without waiting out a batch
    // interval.
    shared_->requested = 1;  // open and read at once
  }
  writer_ = std::make_unique<WorkerThread>([shared = shared_] { Run(shared); }, kFinishMs);
}

// Queues one reading and returns. The wall clock is called with the mutex held, so it must not
// call back into this store. When the queue is full the new reading is refused and those already
// waiting are kept.
void TrendStore::reading(int signal, int64_t ms, float value) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->wallNow || ms != shared_->lastStamp) {  // a cycle's readings share one time: the clock is read once
    shared_->lastStamp = ms;
    shared_->wallNow = shared_->wallClock();
  }
  if (shared_->readings.size() >= kPendingLimit) {
    shared_->lost = true;
    return;
  }
  shared_->readings.push_back({signal, ms, value});
}

void TrendStore::band(int ps, const TrendHistory::Band& band) {
  std::lock_guard lock(shared_->mutex);
  shared_->bands[{ps, band.start}] = band;
}

// True means the writer has finished a pass begun after this call, or has ended; it doesn't mean
// the rows reached the file. False means the time ran out. With no path set no writer is running,
// so there is nothing to wait for.
bool TrendStore::Flush(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->path.isEmpty()) return true;
  shared_->wallNow = shared_->wallClock();
  const uint64_t ticket = ++shared_->requested;
  shared_->wake.notify_all();
  return shared_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared_->completed >= ticket || shared_->finished; });
}

TrendStore::Collected TrendStore::Collect() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->collected, {});
}

namespace {
// Owned by the program between OpenTrendHistoryFile and CloseTrendHistoryFile; a plain pointer,
// so that nothing of it is left to a static destructor.
TrendStore*& ProgramStore() {
  static TrendStore* store = nullptr;
  return store;
}

// Runs on the writer's thread, so it posts the collecting to the application object instead of
// touching the trends here. With no application nothing is posted and the results wait for the
// next Collect.
void PostCollect() {
  if (QCoreApplication* app = QCoreApplication::instance())
    PostTo(app, [] { CollectTrendHistoryFile(); });
}
}  // namespace

// Any earlier store is closed first. The sink is connected last, when the store has its path and
// its writer.
void OpenTrendHistoryFile(const QString& path) {
  CloseTrendHistoryFile();
  ProgramStore() = new TrendStore(PostCollect);
  ProgramStore()->Open(path);
  SetTrendSink(ProgramStore());
}

void CloseTrendHistoryFile() {
  // The sink is cleared before the store is deleted, so that no new reading is directed to an
  // object being destroyed.
  SetTrendSink(nullptr);
  delete std::exchange(ProgramStore(), nullptr);
}

void CollectTrendHistoryFile() {
  // A collect that was posted before the store was closed may run afterwards and then finds none.
  if (!ProgramStore()) return;
  TrendStore::Collected collected = ProgramStore()->Collect();
  if (collected.loaded) collected.loaded->restoreInto(Trends(), CurrentClock().Now().toMSecsSinceEpoch());
  for (const QString& problem : collected.problems) {
    std::fprintf(stderr, "Trend history not written: %s\n", qPrintable(problem));
    RecordEvent(EventKind::TrendHistoryNotWritten, 0, 0, problem);
  }
}

bool FlushTrendHistoryFile(int timeoutMs) {
  if (!ProgramStore()) return true;
  const bool flushed = ProgramStore()->Flush(timeoutMs);
  // Collects here rather than waiting for the posted call, so loaded history and problems are in
  // place on return. The posted call then finds nothing left to do.
  CollectTrendHistoryFile();
  return flushed;
}
