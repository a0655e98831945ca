#include "history/TrendStore.h"
#include "platform/HandOver.h"
#include "platform/WorkerThread.h"

#include "journal/Journal.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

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

int64_t Floor(int64_t ms, int64_t unit) { return ms - ((ms % unit) + unit) % unit; }

// Lowest and highest of a slot; a gap only when it holds no reading.
struct Extremes {
  float min = NAN;
  float max = NAN;
  void take(float value) {
    if (std::isnan(value)) return;
    min = std::isnan(min) ? value : std::min(min, value);
    max = std::isnan(max) ? value : std::max(max, value);
  }
};

QVariant Value(float v) { return std::isnan(v) ? QVariant() : QVariant(double(v)); }
float FromColumn(const QVariant& v) { return v.isNull() ? NAN : float(v.toDouble()); }

// Problems SQLite's check lists at most (its own default is 100).
constexpr int kCheckLimit = 10000;

bool IsDamage(const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  return code == QLatin1String("11") || code == QLatin1String("26") ||
         error.text().contains(QLatin1String("malformed")) || error.text().contains(QLatin1String("not a database"));
}

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS seconds(ms INTEGER NOT NULL, signal INTEGER NOT NULL, min REAL, max REAL, "
    "PRIMARY KEY(ms, signal)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS minutes(ms INTEGER NOT NULL, signal INTEGER NOT NULL, min REAL NOT NULL, max REAL NOT NULL, "
    "PRIMARY KEY(ms, signal)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS bands(ps INTEGER NOT NULL, start INTEGER NOT NULL, end INTEGER NOT NULL, "
    "set_v REAL NOT NULL, tolerance_v REAL NOT NULL, PRIMARY KEY(ps, start)) WITHOUT ROWID",
};
}  // namespace

void TrendStore::Loaded::restoreInto(TrendHistory& history, int64_t now) const {
  for (int i = 0; i < TrendHistory::kSignalCount; ++i)
    history.restore(i, minutes[std::size_t(i)], seconds[std::size_t(i)], now);
  for (int ps = 1; ps <= kPsCount; ++ps) history.restoreBands(ps, bands[std::size_t(ps)]);
}

struct TrendStore::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // the writer waits for work
  std::condition_variable done;  // Flush and the end wait for the writer
  std::vector<Reading> readings;
  std::map<BandKey, TrendHistory::Band> bands;
  bool lost = false;  // readings refused for the limit since the last report
  WallClock wallClock;
  std::optional<int64_t> wallNow;  // the wall clock when readings were last handed over, or a Flush
  int64_t lastStamp = 0;           // the time of the reading handed over last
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
  Writer(QString path, QString connection) : path_(std::move(path)), connection_(std::move(connection)) {}
  ~Writer() { close(); }
  // The program no longer waits for this thread and may be tearing Qt down: the connection is
  // left as it is (SQLite's journal keeps the file whole) and Qt SQL is not called again.
  void abandon() { abandoned_ = true; }

  bool isOpen() const { return open_; }
  // Opens the file, setting a damaged one aside; the problem text when it cannot.
  std::optional<QString> open(QStringList& notes);
  // The earlier runs' history; nullopt with error set when it cannot be read now.
  std::optional<TrendStore::Loaded> load(QString& error);
  // Stores the readings and bands; with wallNow, prunes what has aged out by then.
  std::optional<QString> store(const std::vector<Reading>& readings, const std::map<BandKey, TrendHistory::Band>& bands,
                               std::optional<int64_t> wallNow, bool& damaged);
  QString setAside();
  void close();

 private:
  std::optional<QSqlError> exec(const QString& sql);
  std::optional<QString> prepare();
  std::optional<QSqlError> check(QStringList& problems);
  std::optional<QSqlError> prune(int64_t wallNow);

  QString path_;
  QString connection_;
  bool open_ = false;
  bool abandoned_ = false;
};

void Writer::close() {
  if (abandoned_ || !QSqlDatabase::contains(connection_)) return;
  QSqlDatabase::database(connection_, false).close();
  QSqlDatabase::removeDatabase(connection_);
  open_ = false;
}

std::optional<QSqlError> Writer::exec(const QString& sql) {
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  if (query.exec(sql)) return std::nullopt;
  return query.lastError();
}

// The file's mode is 0666 less the umask, as every file of the shared data folder.
void CreateShared(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

std::optional<QString> Writer::prepare() {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
    return QStringLiteral("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)");
  CreateShared(path_);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(path_);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(TrendStore::kBusyMs));
  if (!db.open()) return db.lastError().text();
  return std::nullopt;
}

// The first of the problems and how many there are, on one line.
QString CheckSummary(const QStringList& problems) {
  if (problems.size() == 1) return problems.front();
  const QString count = problems.size() >= kCheckLimit ? QStringLiteral("%1 problems or more").arg(problems.size())
                                                       : QStringLiteral("%1 problems in all").arg(problems.size());
  return problems.front() + QStringLiteral("; ") + count;
}

// Keeps the whole check beside the damaged file set aside as aside; what the note adds.
QString KeepCheck(const QString& aside, const QStringList& problems) {
  const QString path = aside + QStringLiteral(".check.txt");
  const QString text = QStringLiteral("SQLite's quick_check of %1 found:\n%2\n").arg(aside, problems.join(QLatin1Char('\n')));
  try {
    if (files::CreateTextFileIfMissing(path, text.toStdString())) return QStringLiteral("; the whole check is in %1").arg(path);
    return QStringLiteral("; the whole check was not kept: %1 exists").arg(path);
  } catch (const std::exception& error) {
    return QStringLiteral("; the whole check was not kept in %1: %2").arg(path, QString::fromLocal8Bit(error.what()));
  }
}

// SQLite's quick check of the open file: nothing when it is whole, else an error whose text
// is CheckSummary's, with every problem (one a line) in problems.
std::optional<QSqlError> Writer::check(QStringList& problems) {
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  if (!query.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(kCheckLimit))) return query.lastError();
  bool answered = false;
  while (query.next()) {
    answered = true;
    for (const QString& line : query.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** "))) problems << line;
  }
  if (!answered) return query.lastError();
  if (problems.isEmpty()) return std::nullopt;
  return QSqlError(CheckSummary(problems), {}, QSqlError::StatementError, QStringLiteral("11"));
}

std::optional<QString> Writer::open(QStringList& notes) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::optional<QString> problem = prepare()) {
      close();
      return problem;
    }
    QStringList problems;
    std::optional<QSqlError> error = exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!error) error = check(problems);
    for (const char* sql : kSchema)
      if (!error) error = exec(QString::fromLatin1(sql));
    if (!error) {
      open_ = true;
      return std::nullopt;
    }
    if (!IsDamage(*error) || attempt > 0) {
      close();
      return error->text();
    }
    const QString aside = setAside();
    notes << QStringLiteral("%1 was damaged (%2) and was set aside as %3; a new one was begun").arg(path_, error->text(), aside) +
                 (problems.isEmpty() ? QString() : KeepCheck(aside, problems));
  }
  return std::nullopt;
}

QString Writer::setAside() {
  close();
  const QString aside = path_ + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QFile::rename(path_, aside);
  QFile::rename(path_ + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
  QFile::remove(path_ + QStringLiteral("-shm"));
  return aside;
}

std::optional<TrendStore::Loaded> Writer::load(QString& error) {
  TrendStore::Loaded loaded;
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  const auto readSlots = [&](const QString& table, std::vector<std::vector<TrendHistory::Slot>>& into) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT signal, ms, min, max FROM %1 ORDER BY ms").arg(table))) {
      error = query.lastError().text();
      return false;
    }
    while (query.next()) {
      const int signal = query.value(0).toInt();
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
  const std::pair<const char*, int64_t> prunes[] = {
      {"DELETE FROM seconds WHERE ms < ?", wallNow - TrendHistory::kRecentMs - TrendHistory::kMinuteMs},
      {"DELETE FROM minutes WHERE ms < ?", wallNow - TrendHistory::kReachMs - TrendHistory::kMinuteMs},
      {"DELETE FROM bands WHERE end < ?", wallNow - TrendHistory::kReachMs}};
  for (const auto& [sql, before] : prunes) {
    QSqlQuery prune(QSqlDatabase::database(connection_, false));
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
  std::map<std::pair<int64_t, int>, Extremes> seconds, minutes;
  for (const Reading& r : readings) {
    seconds[{Floor(r.ms, TrendHistory::kSlotMs), r.signal}].take(r.value);
    if (!std::isnan(r.value)) minutes[{Floor(r.ms, TrendHistory::kMinuteMs), r.signal}].take(r.value);
  }
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  const auto fail = [&](const QSqlError& error) -> std::optional<QString> {
    db.rollback();
    damaged = IsDamage(error);
    return error.text();
  };
  if (!db.transaction()) return fail(db.lastError());
  const auto upsert = [&](const QString& table, const std::map<std::pair<int64_t, int>, Extremes>& rows) -> std::optional<QSqlError> {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO %1(ms, signal, min, max) VALUES(?, ?, ?, ?) ON CONFLICT(ms, signal) DO UPDATE SET "
                                 "min = coalesce(min(min, excluded.min), min, excluded.min), "
                                 "max = coalesce(max(max, excluded.max), max, excluded.max)")
                      .arg(table));
    for (const auto& [key, extremes] : rows) {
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
  if (wallNow)
    if (auto error = prune(*wallNow)) return fail(*error);
  if (!db.commit()) return fail(db.lastError());
  return std::nullopt;
}

std::atomic<int> connectionCount{0};

void Run(const std::shared_ptr<TrendStore::Shared>& s);
}  // namespace

namespace {
void Run(const std::shared_ptr<TrendStore::Shared>& s) {
  Writer writer(s->path, QStringLiteral("trend-history-%1").arg(++connectionCount));
  bool failing = false, loaded = false;
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->wake.wait_for(lock, std::chrono::milliseconds(TrendStore::kBatchMs), [&] { return s->stop || s->requested > s->completed; });
    const uint64_t ticket = s->requested;
    const bool stopping = s->stop;
    std::vector<Reading> readings = std::exchange(s->readings, {});
    std::map<BandKey, TrendHistory::Band> bands = std::exchange(s->bands, {});
    const bool lost = std::exchange(s->lost, false);
    const std::optional<int64_t> wallNow = s->wallNow;
    lock.unlock();

    QStringList notes;
    std::optional<QString> problem;
    std::optional<TrendStore::Loaded> history;
    if (!writer.isOpen()) problem = writer.open(notes);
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
    if (problem && !failing) s->collected.problems.push_back(*problem + QStringLiteral("; the trends are kept in memory"));
    if (lost && !problem) s->collected.problems.push_back(QStringLiteral("readings were lost while the file could not be written"));
    failing = problem.has_value();
    if (history) s->collected.loaded = std::move(history);
    s->completed = ticket;
    const bool tell = !notes.isEmpty() || !s->collected.problems.empty() || s->collected.loaded.has_value();
    if (stopping) break;
    // Copied under the lock: the owner clears it when it ends.
    const std::function<void()> notify = tell ? s->notify : nullptr;
    lock.unlock();
    s->done.notify_all();
    if (notify) notify();
    lock.lock();
  }
  if (s->abandoned) writer.abandon();
  writer.close();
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
  if (!writer_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->notify = nullptr;
    shared_->wake.notify_all();
  }
  if (writer_->Finish(kFinishMs)) return;
  // Stuck in the disk: once it comes back it lets the file be and calls Qt SQL no more.
  const std::lock_guard lock(shared_->mutex);
  shared_->abandoned = true;
}

void TrendStore::Open(const QString& path) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->path = path;
    shared_->requested = 1;  // open and read at once
  }
  writer_ = std::make_unique<WorkerThread>([shared = shared_] { Run(shared); }, kFinishMs);
}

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

void PostCollect() {
  if (QCoreApplication* app = QCoreApplication::instance())
    PostTo(app, [] { CollectTrendHistoryFile(); });
}
}  // namespace

void OpenTrendHistoryFile(const QString& path) {
  CloseTrendHistoryFile();
  ProgramStore() = new TrendStore(PostCollect);
  ProgramStore()->Open(path);
  SetTrendSink(ProgramStore());
}

void CloseTrendHistoryFile() {
  SetTrendSink(nullptr);
  delete std::exchange(ProgramStore(), nullptr);
}

void CollectTrendHistoryFile() {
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
  CollectTrendHistoryFile();
  return flushed;
}
