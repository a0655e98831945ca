/*
 * Stores runs and their rows in a SQLite file through a background thread, and reads them back.
 * Recording calls append under a mutex to a queue of segments, one run's rows each, and never wait
 * for the disk themselves. The writer thread takes the whole queue, writes it in a single
 * transaction and, if that fails, puts it back ahead of newer rows for another try. Open starts
 * that thread, and Begin or Continue must name a run before rows are accepted. The read functions
 * share no queue with the writer: they open a short-lived connection of their own and collect one
 * run table by table.
 */
#include "history/RunRecords.h"

#include "history/HistoryDatabase.h"
#include "platform/WorkerThread.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

// Named, not anonymous: the shared state below holds a list of them.
namespace runrecords {
// What waits to be written to one run, in the order given.
struct Segment {
  std::optional<RunDefinition> begin;  // a new run, else one recorded already
  // May differ from the name in the file: when a new run's name is taken, the writer records it
  // under a numbered one and keeps the mapping in recordedAs.
  QString name;                        // as the caller named it
  std::vector<RunEventRow> events;
  std::vector<RunTripRow> trips;
  std::vector<RunTempRow> temps;
  // Keyed by supply number, so a newer row for the same supply replaces the waiting one and one
  // row per supply is written.
  std::map<int, RunSupplyRow> supplies;
  std::optional<RunProgressRow> progress;
  std::optional<std::pair<int64_t, QString>> end;
};

}  // namespace runrecords
using runrecords::Segment;

namespace {
// Run at each opening of the file and again when an opening step is retried as locked, so the
// statements must stay harmless on a file that has the tables already. A column added here does
// not reach a table that exists.
const std::vector<const char*> kRunSchema = {
    "CREATE TABLE IF NOT EXISTS run(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, profile_name TEXT, "
    "profile_file TEXT, profile_text TEXT, zones INTEGER, lot1 TEXT, lot2 TEXT, lot3 TEXT, zone_name1 TEXT, "
    "zone_name2 TEXT, zone_name3 TEXT, supply_names TEXT, start_temp INTEGER, started_ms INTEGER, ended_ms INTEGER, "
    "outcome TEXT)",
    "CREATE TABLE IF NOT EXISTS run_progress(run_id INTEGER PRIMARY KEY, phase TEXT, run_ms INTEGER, "
    "profile_ms INTEGER, held_ms INTEGER, segment INTEGER, updated_ms INTEGER)",
    "CREATE TABLE IF NOT EXISTS run_event(run_id INTEGER NOT NULL, at_ms INTEGER, run_ms INTEGER, kind TEXT, "
    "zone INTEGER, ps INTEGER, text TEXT)",
    "CREATE INDEX IF NOT EXISTS run_event_run ON run_event(run_id)",
    "CREATE TABLE IF NOT EXISTS run_trip(run_id INTEGER NOT NULL, zone INTEGER, ps INTEGER, at_ms INTEGER, "
    "run_ms INTEGER, reason TEXT, reading TEXT)",
    "CREATE INDEX IF NOT EXISTS run_trip_run ON run_trip(run_id)",
    "CREATE TABLE IF NOT EXISTS run_temp(run_id INTEGER NOT NULL, run_ms INTEGER, at_ms INTEGER, "
    "set_point INTEGER, actual INTEGER, held INTEGER)",
    "CREATE INDEX IF NOT EXISTS run_temp_run ON run_temp(run_id, run_ms)",
    "CREATE TABLE IF NOT EXISTS run_supply(run_id INTEGER NOT NULL, ps INTEGER NOT NULL, zone INTEGER, "
    "powered_ms INTEGER, samples INTEGER, v_min REAL, v_max REAL, v_sum REAL, a_min REAL, a_max REAL, "
    "a_sum REAL, PRIMARY KEY(run_id, ps))",
};

// The order is a contract: DefinitionOf and ReadSelected read these columns by position, from id
// at 0 to ended_ms at 15 and outcome at 16. Inserting a column in the middle shifts the indexes in
// both.
const char* const kRunColumns =
    "id, name, profile_name, profile_file, profile_text, zones, lot1, lot2, lot3, zone_name1, zone_name2, "
    "zone_name3, supply_names, start_temp, started_ms, ended_ms, outcome";

// Packs the powered zones into one integer, zone 1 in the lowest bit: zones 1 and 3 powered give 1
// + 4 = 5. DefinitionOf unpacks it with the same shift.
int ZoneBits(const ZoneArray<bool>& powered) {
  int bits = 0;
  for (int z = 1; z <= kZoneCount; ++z)
    if (powered[z]) bits |= 1 << (z - 1);
  return bits;
}

// One line each: the names are kept '\n'-separated.
QString SupplyNamesText(const PsArray<QString>& names) {
  // A newline inside a name would split it in two on reading and move the names after it to the
  // wrong supplies, so it becomes a space.
  QStringList lines;
  for (const QString& name : names) lines << QString(name).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return lines.join(QLatin1Char('\n'));
}

// Binds the run table's columns after id, in kRunColumns' order, for name.
void BindDefinition(QSqlQuery& query, const RunDefinition& run, const QString& name) {
  query.addBindValue(name);
  query.addBindValue(run.profile.name);
  query.addBindValue(run.profileFile);
  query.addBindValue(run.profileText);
  query.addBindValue(ZoneBits(run.powered));
  // The loops bind one value per zone, while the table has exactly three lot and three zone_name
  // columns. With three zones the binds come to the 14 placeholders of insertRun; another zone
  // count needs the schema, kRunColumns and that statement changed together.
  for (int z = 1; z <= kZoneCount; ++z) query.addBindValue(run.lots[z]);
  for (int z = 1; z <= kZoneCount; ++z) query.addBindValue(run.zoneNames[z]);
  query.addBindValue(SupplyNamesText(run.supplyNames));
  query.addBindValue(run.startTemp);
  query.addBindValue(qint64(run.startedMs));
}

// The definition in a row selected with kRunColumns.
RunDefinition DefinitionOf(const QSqlQuery& query) {
  RunDefinition run;
  run.name = query.value(1).toString();
  run.profileFile = query.value(3).toString();
  run.profileText = query.value(4).toString();
  // The profile is not stored in parsed form but parsed again from its text. If the text no longer
  // parses, the run still loads with its text and name, and the rest of the profile stays at its
  // defaults.
  const ProfileRead read = ParseProfile(run.profileText.toUtf8(), QStringLiteral("the profile of run %1").arg(run.name));
  if (read.profile) run.profile = *read.profile;
  // Set after the parsed profile is assigned, which would otherwise overwrite the recorded name.
  run.profile.name = query.value(2).toString();
  const int zones = query.value(5).toInt();
  for (int z = 1; z <= kZoneCount; ++z) {
    run.powered[z] = (zones >> (z - 1)) & 1;
    // Zone numbers start at 1, so zone 1 reads lot1 at column 6 and zone_name1 at column 9.
    run.lots[z] = query.value(5 + z).toString();
    run.zoneNames[z] = query.value(8 + z).toString();
  }
  const QStringList names = query.value(12).toString().split(QLatin1Char('\n'));
  // A stored list shorter than the supply count leaves the remaining names at their defaults, and
  // surplus lines are ignored.
  for (int ps = 1; ps <= kPsCount && ps <= names.size(); ++ps) run.supplyNames[ps] = names[ps - 1];
  run.startTemp = query.value(13).toInt();
  run.startedMs = query.value(14).toLongLong();
  return run;
}

// Makes connection names unique. Qt keeps connections in a table for the whole process, and adding
// one under a name in use would replace the other; readers on several threads and the writer
// therefore draw from the same atomic counter.
std::atomic<int> runConnections{0};

// The entry of key in staged, else in kept; none in either.
template <typename Value>
const Value* Lookup(const std::map<QString, Value>& staged, const std::map<QString, Value>& kept, const QString& key) {
  // What the running transaction has learnt comes first, as it is newer than what earlier
  // transactions left.
  if (auto it = staged.find(key); it != staged.end()) return &it->second;
  if (auto it = kept.find(key); it != kept.end()) return &it->second;
  return nullptr;
}

// An absent value is bound as SQL NULL, which ReadRows turns back into an absent value rather than
// a temperature of 0.
QVariant Optional(const std::optional<int>& value) { return value ? QVariant(*value) : QVariant(); }

// Keeps the newest temperature rows within the limit; whether any were dropped.
bool TrimTemps(std::deque<Segment>& segments) {
  // Counts across all segments, then drops from the front, where the oldest rows are. If the total
  // is 30 over and the first segment has 20, all 20 go and 10 more from the next. Emptied segments
  // stay in the queue, since they may still carry a run's begin, events or end.
  std::size_t count = 0;
  for (const Segment& s : segments) count += s.temps.size();
  bool dropped = false;
  for (Segment& s : segments) {
    if (count <= RunRecorder::kPendingTempLimit) break;
    // The subtraction cannot wrap below zero, because the loop has already stopped once the count
    // is within the limit.
    const std::size_t drop = std::min(s.temps.size(), count - RunRecorder::kPendingTempLimit);
    s.temps.erase(s.temps.begin(), s.temps.begin() + std::ptrdiff_t(drop));
    count -= drop;
    dropped = dropped || drop > 0;
  }
  return dropped;
}
}  // namespace

// Owned jointly by the recorder and the writer thread, so a writer stuck in the disk can outlive
// the recorder without losing the state it uses. The mutex guards the fields once the thread runs.
// EndHistoryWriter works on stop, notify, wake, abandoned and mutex by these names.
struct RunRecorder::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // the writer waits for work
  std::condition_variable done;  // Flush and the end wait for the writer
  std::deque<Segment> pending;
  QString current;     // the run the caller records to
  bool noRun = false;  // rows came before any Begin or Continue (told once)
  bool lost = false;   // temperature rows dropped for the limit
  // Flush raises requested and waits until completed has reached its number. The writer copies the
  // requested value it saw when it took the queue, so one pass can answer several waiting callers.
  uint64_t requested = 0, completed = 0;  // flush tickets
  bool stop = false, finished = false, abandoned = false;
  std::deque<QString> problems;
  std::function<void()> notify;
  QString path;

  // The segment the caller's next row joins.
  Segment* tail() {
    // Call with the mutex held, and use the pointer only until it is released: the writer may take
    // the queue straight after. A null result means that the row is dropped.
    if (current.isEmpty()) {
      noRun = true;
      return nullptr;
    }
    // Once the writer has taken the queue, the next row finds it empty and starts a segment
    // without a definition. The writer then finds the run by its name.
    if (pending.empty() || pending.back().name != current) pending.push_back(Segment{{}, current, {}, {}, {}, {}, {}, {}});
    return &pending.back();
  }
  // Adds a segment even if the last one has the same name, so beginning two runs named alike
  // yields two runs, and later rows go to the second.
  void add(Segment segment) {
    current = segment.name;
    pending.push_back(std::move(segment));
    wake.notify_all();
  }
};

namespace {
// The writer thread's side: its connection and what it knows of the runs it writes to.
class RunWriter {
 public:
  explicit RunWriter(const QString& path, QString connection) : file_(path, std::move(connection), RunRecorder::kBusyMs) {}
  void abandon() { file_.abandon(); }
  void close() { file_.close(); }

  // Writes the segments in one transaction; the problem's text when it failed (nothing
  // written), notes for what was written otherwise than asked.
  std::optional<QString> write(const std::deque<Segment>& segments, QStringList& notes);

 private:
  // Kept apart from the members because a rollback removes the inserted runs from the file:
  // remembering their names or definitions then would mislead the next try.
  struct Staged {  // learnt in the transaction, kept once it is committed
    std::map<QString, QString> recordedAs;
    std::map<QString, RunDefinition> known;
    QStringList notes;
  };
  std::optional<QSqlError> writeSegment(const Segment& segment, Staged& staged);
  std::optional<QSqlError> insertRun(const RunDefinition& run, const QString& name, int64_t& id);
  std::optional<QSqlError> findRun(const QString& name, Staged& staged, std::optional<int64_t>& id);
  std::optional<QSqlError> freeName(const QString& wanted, QString& name);
  std::optional<QSqlError> writeRows(int64_t id, const Segment& segment);

  HistoryDatabase file_;
  std::map<QString, QString> recordedAs_;   // a run's name as given -> as recorded
  // Grows by each run begun or found, and is what lets recording go on in a fresh file after a
  // damaged one was set aside.
  std::map<QString, RunDefinition> known_;  // by the name recorded: written again into a new file
};

std::optional<QSqlError> Exec(QSqlQuery& query) {
  if (query.exec()) return std::nullopt;
  return query.lastError();
}

// Leaves ended_ms and outcome NULL, which marks the run as not ended until a segment with an end
// updates it. The name is passed separately since it may differ from the one in the definition.
std::optional<QSqlError> RunWriter::insertRun(const RunDefinition& run, const QString& name, int64_t& id) {
  QSqlQuery insert(file_.db());
  insert.prepare(QStringLiteral("INSERT INTO run(name, profile_name, profile_file, profile_text, zones, lot1, lot2, lot3, "
                                "zone_name1, zone_name2, zone_name3, supply_names, start_temp, started_ms) "
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  BindDefinition(insert, run, name);
  if (auto error = Exec(insert)) return error;
  id = insert.lastInsertId().toLongLong();
  return std::nullopt;
}

// wanted, or wanted with " (2)", " (3)"... when a run of that name is recorded already.
std::optional<QSqlError> RunWriter::freeName(const QString& wanted, QString& name) {
  // With "A" and "A (2)" recorded, wanting "A" gives "A (3)". This runs inside the write
  // transaction, so no other connection can take the name between this search and the insert.
  QSqlQuery find(file_.db());
  find.prepare(QStringLiteral("SELECT 1 FROM run WHERE name = ?"));
  for (int n = 1;; ++n) {
    name = n == 1 ? wanted : QStringLiteral("%1 (%2)").arg(wanted).arg(n);
    find.addBindValue(name);
    if (auto error = Exec(find)) return error;
    if (!find.next()) return std::nullopt;
    // Releases the found row before the statement is run again. Executing also resets Qt's bind
    // position, so the next addBindValue fills the first placeholder again.
    find.finish();
  }
}

// The id of the run recorded for name; a run known but missing from the file (one begun anew
// after a damaged one was set aside) is written into it again.
std::optional<QSqlError> RunWriter::findRun(const QString& name, Staged& staged, std::optional<int64_t>& id) {
  // Rows arrive under the caller's name: if "A" was recorded as "A (2)", this leads to "A (2)". A
  // run continued from an earlier process has no mapping and is looked up as given.
  const QString* recorded = Lookup(staged.recordedAs, recordedAs_, name);
  const QString actual = recorded ? *recorded : name;
  QSqlQuery find(file_.db());
  find.prepare(QStringLiteral("SELECT %1 FROM run WHERE name = ?").arg(QLatin1String(kRunColumns)));
  find.addBindValue(actual);
  if (auto error = Exec(find)) return error;
  if (find.next()) {
    id = find.value(0).toLongLong();
    // Remembers the definition of a run found in the file, so that it too can be written again
    // should the file be replaced later.
    if (!known_.count(actual)) staged.known[actual] = DefinitionOf(find);
    return std::nullopt;
  }
  const RunDefinition* definition = Lookup(staged.known, known_, actual);
  // No error but an id left empty: writeSegment reports the unknown run and drops its rows.
  if (!definition) return std::nullopt;
  int64_t inserted = 0;
  if (auto error = insertRun(*definition, actual, inserted)) return error;
  staged.notes << QStringLiteral("run %1 was missing from %2: its definition was written again").arg(actual, file_.path());
  id = inserted;
  return std::nullopt;
}

// Events, trips and temperatures are added as new rows, while supplies and progress replace the
// row stored for their key. A failure midway leaves partial rows for the caller to roll back;
// without that, the retry would store the added ones twice.
std::optional<QSqlError> RunWriter::writeRows(int64_t id, const Segment& segment) {
  QSqlDatabase db = file_.db();
  QSqlQuery event(db);
  event.prepare(QStringLiteral("INSERT INTO run_event(run_id, at_ms, run_ms, kind, zone, ps, text) VALUES(?, ?, ?, ?, ?, ?, ?)"));
  for (const RunEventRow& e : segment.events) {
    for (const QVariant& v : {QVariant(qint64(id)), QVariant(qint64(e.atMs)), QVariant(qint64(e.runMs)), QVariant(e.kind),
                              QVariant(e.zone), QVariant(e.ps), QVariant(e.text)})
      event.addBindValue(v);
    if (auto error = Exec(event)) return error;
  }
  QSqlQuery trip(db);
  trip.prepare(QStringLiteral("INSERT INTO run_trip(run_id, zone, ps, at_ms, run_ms, reason, reading) VALUES(?, ?, ?, ?, ?, ?, ?)"));
  for (const RunTripRow& t : segment.trips) {
    for (const QVariant& v : {QVariant(qint64(id)), QVariant(t.zone), QVariant(t.ps), QVariant(qint64(t.atMs)),
                              QVariant(qint64(t.runMs)), QVariant(t.reason), QVariant(t.reading)})
      trip.addBindValue(v);
    if (auto error = Exec(trip)) return error;
  }
  QSqlQuery temp(db);
  temp.prepare(QStringLiteral("INSERT INTO run_temp(run_id, run_ms, at_ms, set_point, actual, held) VALUES(?, ?, ?, ?, ?, ?)"));
  for (const RunTempRow& t : segment.temps) {
    for (const QVariant& v : {QVariant(qint64(id)), QVariant(qint64(t.runMs)), QVariant(qint64(t.atMs)), QVariant(t.setPoint),
                              Optional(t.actual), QVariant(int(t.held))})
      temp.addBindValue(v);
    if (auto error = Exec(temp)) return error;
  }
  QSqlQuery supply(db);
  // The key is run and supply, so a new row replaces the stored figures and does not add to them.
  supply.prepare(QStringLiteral("INSERT OR REPLACE INTO run_supply(run_id, ps, zone, powered_ms, samples, v_min, v_max, v_sum, "
                                "a_min, a_max, a_sum) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (const auto& [ps, s] : segment.supplies) {
    for (const QVariant& v : {QVariant(qint64(id)), QVariant(s.ps), QVariant(s.zone), QVariant(qint64(s.poweredMs)),
                              QVariant(qint64(s.samples)), QVariant(s.vMin), QVariant(s.vMax), QVariant(s.vSum), QVariant(s.aMin),
                              QVariant(s.aMax), QVariant(s.aSum)})
      supply.addBindValue(v);
    if (auto error = Exec(supply)) return error;
  }
  if (const auto& p = segment.progress) {
    QSqlQuery progress(db);
    progress.prepare(QStringLiteral("INSERT OR REPLACE INTO run_progress(run_id, phase, run_ms, profile_ms, held_ms, segment, "
                                    "updated_ms) VALUES(?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant& v : {QVariant(qint64(id)), QVariant(p->phase), QVariant(qint64(p->runMs)), QVariant(qint64(p->profileMs)),
                              QVariant(qint64(p->heldMs)), QVariant(p->segment), QVariant(qint64(p->updatedMs))})
      progress.addBindValue(v);
    if (auto error = Exec(progress)) return error;
  }
  if (const auto& end = segment.end) {
    QSqlQuery ended(db);
    // Setting the outcome takes the run out of what ReadInterruptedRun looks for.
    ended.prepare(QStringLiteral("UPDATE run SET ended_ms = ?, outcome = ? WHERE id = ?"));
    ended.addBindValue(qint64(end->first));
    ended.addBindValue(end->second);
    ended.addBindValue(qint64(id));
    if (auto error = Exec(ended)) return error;
  }
  return std::nullopt;
}

// Handles one segment in two ways: with a definition it inserts a new run, otherwise it finds the
// recorded one. Both lead to the row id under which the segment's rows are stored.
std::optional<QSqlError> RunWriter::writeSegment(const Segment& segment, Staged& staged) {
  std::optional<int64_t> id;
  if (segment.begin) {
    QString name;
    if (auto error = freeName(segment.name, name)) return error;
    int64_t inserted = 0;
    if (auto error = insertRun(*segment.begin, name, inserted)) return error;
    id = inserted;
    // Staged at once, so that later segments of the same queue given under this name reach the new
    // run and not an older one of that name.
    staged.recordedAs[segment.name] = name;
    RunDefinition run = *segment.begin;
    // The remembered definition carries the recorded name, as that is the name it would be written
    // under again.
    run.name = name;
    staged.known[name] = std::move(run);
    if (name != segment.name)
      staged.notes << QStringLiteral("a run named %1 is recorded already: this one is recorded as %2").arg(segment.name, name);
  } else {
    if (auto error = findRun(segment.name, staged, id)) return error;
    if (!id) {
      staged.notes << QStringLiteral("no run named %1 is recorded in %2: its rows were not kept").arg(segment.name, file_.path());
      // Returns success on purpose for the queue's sake: an error would roll back the whole
      // transaction and put this segment back, to fail again on each retry and hold up the other
      // runs.
      return std::nullopt;
    }
  }
  return writeRows(*id, segment);
}

// All or nothing: either the whole queue is committed and the staged knowledge kept, or the
// transaction is rolled back and the caller still has its segments to try again.
std::optional<QString> RunWriter::write(const std::deque<Segment>& segments, QStringList& notes) {
  // True on the first call, after a failed opening, and after a damaged file was set aside, so the
  // next try begins the new file here.
  if (!file_.isOpen())
    if (auto problem = file_.open(kRunSchema, notes)) return problem;
  // An empty queue is a valid request: it opens and checks the file without starting a
  // transaction.
  if (segments.empty()) return std::nullopt;
  QSqlDatabase db = file_.db();
  Staged staged;
  // Rolls back first, since setting the file aside closes the connection. The segments are not
  // written into the new file here; the writer's next try does that, and findRun restores the
  // missing runs.
  const auto fail = [&](const QSqlError& error) -> std::optional<QString> {
    db.rollback();
    if (IsDamage(error))
      notes << QStringLiteral("%1 was damaged while written (%2) and was set aside as %3; a new one is begun")
                   .arg(file_.path(), error.text(), file_.setAside());
    return error.text();
  };
  if (const std::optional<QSqlError> error = BeginWriting(db)) return fail(*error);
  for (const Segment& segment : segments)
    if (auto error = writeSegment(segment, staged)) return fail(*error);
  if (!db.commit()) return fail(db.lastError());
  // merge moves over just the keys the target lacks, so staged entries win. With "A" mapped to "A"
  // before and to "A (2)" now, the result is "A (2)". The known definitions are merged the same
  // way.
  staged.recordedAs.merge(recordedAs_);
  recordedAs_ = std::move(staged.recordedAs);
  staged.known.merge(known_);
  known_ = std::move(staged.known);
  // Passed on after the commit, because a failed try is repeated and would report the same notes
  // again.
  notes << staged.notes;
  return std::nullopt;
}


// The writer thread's loop: wait, take the queue, write without the lock, then publish the
// outcome. The RunWriter lives here because a Qt SQL connection may be used just on the thread
// that made it.
void WriteRuns(const std::shared_ptr<RunRecorder::Shared>& s) {
  RunWriter writer(s->path, QStringLiteral("run-records-%1").arg(++runConnections));
  bool failing = false;
  std::unique_lock lock(s->mutex);
  for (;;) {
    // After a failure, waiting rows no longer end the wait, or the loop would hammer a file that
    // cannot be written. The next try comes after kRetryMs, or sooner for a Flush or the stop.
    const auto wait = failing ? std::chrono::milliseconds(RunRecorder::kRetryMs) : std::chrono::milliseconds(60000);
    const bool woken = s->wake.wait_for(lock, wait, [&] { return s->stop || s->requested > s->completed || (!failing && !s->pending.empty()); });
    if (!woken && !failing && s->pending.empty()) continue;
    // Read under the same lock hold that takes the queue, so the rows added before a Flush with
    // this ticket are in the batch. The stop flag is read here too: a stop arriving during the
    // write still gets a final pass of its own.
    const uint64_t ticket = s->requested;
    const bool stopping = s->stop;
    std::deque<Segment> segments = std::exchange(s->pending, {});
    // Callers must be able to add rows while the disk is slow, so the write runs unlocked on a
    // queue this thread alone holds.
    lock.unlock();

    QStringList notes;
    const std::optional<QString> problem = writer.write(segments, notes);

    lock.lock();
    if (problem) {  // kept before what came meanwhile, for the next try
      // The failed segments stay in front: a run's begin has to be written before the rows that
      // came after it.
      for (Segment& later : s->pending) segments.push_back(std::move(later));
      s->pending = std::move(segments);
      if (TrimTemps(s->pending)) s->lost = true;
    }
    for (const QString& note : notes) s->problems.push_back(note);
    // Told at the first failure of a series; the retries that follow stay silent until one has
    // succeeded.
    if (problem && !failing) s->problems.push_back(*problem + QStringLiteral("; the run's records are kept in memory until the file can be written"));
    // Loss is reported once a write has succeeded, so one message covers all drops during the
    // failure.
    if (!problem && std::exchange(s->lost, false))
      s->problems.push_back(QStringLiteral("temperature rows of the run were lost while the file could not be written"));
    if (std::exchange(s->noRun, false)) s->problems.push_back(QStringLiteral("rows were recorded before a run was begun and were not kept"));
    failing = problem.has_value();
    // Set after a failed write as well, so Flush returning true means that the rows were tried,
    // not that they are in the file.
    s->completed = ticket;
    if (stopping) break;
    // Copied under the mutex, since the ending recorder clears it there, and called after
    // unlocking, so that the callback may call TakeProblem without a deadlock.
    const std::function<void()> notify = s->problems.empty() ? nullptr : s->notify;
    lock.unlock();
    s->done.notify_all();
    if (notify) notify();
    lock.lock();
  }
  // Must come before close, which then leaves Qt SQL alone. The mutex is held again here, as
  // EndHistoryWriter sets the flag under it.
  if (s->abandoned) writer.abandon();
  writer.close();
  s->finished = true;
  lock.unlock();
  s->done.notify_all();
}
}  // namespace

RunRecorder::RunRecorder(std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  shared_->notify = std::move(notify);
}

RunRecorder::~RunRecorder() {
  // No writer exists if Open was not called, and rows still waiting are then discarded. Otherwise
  // the thread gets up to kFinishMs for a last write.
  if (writer_) EndHistoryWriter(*writer_, *shared_, kFinishMs);
}

void RunRecorder::Open(const QString& path) {
  {
    const std::lock_guard lock(shared_->mutex);
    // The path must be in place before the thread starts, because WriteRuns reads it before taking
    // the mutex.
    shared_->path = path;
    // Counts as a flush request, so the first pass runs with an empty queue too and a file that
    // cannot be opened is reported early.
    shared_->requested = 1;  // open at once
  }
  writer_ = std::make_unique<WorkerThread>([shared = shared_] { WriteRuns(shared); }, kFinishMs);
}

void RunRecorder::Begin(const RunDefinition& run) {
  const std::lock_guard lock(shared_->mutex);
  shared_->add(Segment{run, run.name, {}, {}, {}, {}, {}, {}});
}

void RunRecorder::Continue(const QString& name) {
  const std::lock_guard lock(shared_->mutex);
  // The name is not checked here. If the file has no such run, that comes out at the write, as a
  // problem to take.
  shared_->add(Segment{{}, name, {}, {}, {}, {}, {}, {}});
}

void RunRecorder::Progress(const RunProgressRow& row) {
  const std::lock_guard lock(shared_->mutex);
  // Only the newest progress of a segment survives: several calls between two writes cost one row.
  if (Segment* segment = shared_->tail()) segment->progress = row;
  shared_->wake.notify_all();
}

void RunRecorder::Event(const RunEventRow& row) {
  const std::lock_guard lock(shared_->mutex);
  if (Segment* segment = shared_->tail()) segment->events.push_back(row);
  shared_->wake.notify_all();
}

void RunRecorder::Trip(const RunTripRow& row) {
  const std::lock_guard lock(shared_->mutex);
  if (Segment* segment = shared_->tail()) segment->trips.push_back(row);
  shared_->wake.notify_all();
}

void RunRecorder::Temp(const RunTempRow& row) {
  const std::lock_guard lock(shared_->mutex);
  if (Segment* segment = shared_->tail()) {
    segment->temps.push_back(row);
    // The test on this segment's own size spares summing the whole queue for each row. Rows spread
    // over several segments are trimmed by the writer when it puts a failed batch back.
    if (segment->temps.size() > kPendingTempLimit && TrimTemps(shared_->pending)) shared_->lost = true;
  }
  shared_->wake.notify_all();
}

void RunRecorder::Supplies(const std::vector<RunSupplyRow>& rows) {
  const std::lock_guard lock(shared_->mutex);
  if (Segment* segment = shared_->tail())
    for (const RunSupplyRow& row : rows) segment->supplies[row.ps] = row;
  shared_->wake.notify_all();
}

void RunRecorder::End(int64_t endedMs, const QString& outcome) {
  const std::lock_guard lock(shared_->mutex);
  // The run stays current after its end, so rows that follow are still recorded to it until Begin
  // or Continue names another.
  if (Segment* segment = shared_->tail()) segment->end = {endedMs, outcome};
  shared_->wake.notify_all();
}

bool RunRecorder::Flush(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  // Without Open there is no writer to answer, and waiting would just use up the time-out.
  if (shared_->path.isEmpty()) return true;
  const uint64_t ticket = ++shared_->requested;
  shared_->wake.notify_all();
  // False when the time runs out first. A writer that has finished ends the wait too, as it will
  // complete no more tickets.
  return shared_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared_->completed >= ticket || shared_->finished; });
}

// Gives the oldest problem first and removes it. One notify can stand for several problems, so
// call this until it returns nothing.
std::optional<QString> RunRecorder::TakeProblem() {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->problems.empty()) return std::nullopt;
  QString problem = std::move(shared_->problems.front());
  shared_->problems.pop_front();
  return problem;
}

// ---- The read side ----

namespace {
// A connection of its own for one read, removed when done; the file is never created.
class RunReader {
 public:
  explicit RunReader(const QString& path) : connection_(QStringLiteral("run-records-read-%1").arg(++runConnections)) {
    // Checked before opening because SQLite would create a missing file.
    if (!QFileInfo(path).isFile()) {
      problem_ = QStringLiteral("%1 does not exist").arg(path);
      return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
      problem_ = QStringLiteral("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)");
      return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(RunRecorder::kBusyMs));
    if (!db.open()) {
      problem_ = QStringLiteral("%1 cannot be read: %2").arg(path, db.lastError().text());
      return;
    }
    path_ = path;
    // A file of the trend history only, or one no run was recorded in yet: no runs.
    QSqlQuery tables(db);
    // Retried while locked, as the writer may be switching a new file to WAL at this moment.
    if (const std::optional<QSqlError> error =
            ExecWhileLocked(tables, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'run'"), RunRecorder::kBusyMs)) {
      fail(*error);
      return;
    }
    // Says that the run table exists, not that it has a row.
    hasRuns_ = tables.next();
  }
  // Queries on the connection must be gone before it is removed. The read functions declare the
  // reader ahead of their queries, so those are destroyed first.
  ~RunReader() {
    if (QSqlDatabase::contains(connection_)) {
      QSqlDatabase::database(connection_, false).close();
      QSqlDatabase::removeDatabase(connection_);
    }
  }
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  bool ok() const { return problem_.isEmpty(); }
  bool hasRuns() const { return ok() && hasRuns_; }
  const QString& problem() const { return problem_; }
  // The query run with the values bound; none (the problem kept) when it failed.
  std::optional<QSqlQuery> select(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Rows are fetched one by one and not cached, so results can only be walked with next.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    if (!query.exec()) {
      fail(query.lastError());
      return std::nullopt;
    }
    return query;
  }

 private:
  void fail(const QSqlError& error) {
    problem_ = IsDamage(error) ? QStringLiteral("%1 is damaged: %2").arg(path_, error.text())
                               : QStringLiteral("%1 cannot be read: %2").arg(path_, error.text());
    // The problem is never cleared again, so a reader that has failed once stays failed and
    // hasRuns turns false with it.
    hasRuns_ = false;
  }
  QString connection_;
  QString path_;
  QString problem_;
  bool hasRuns_ = false;
};

void Tell(QString* problem, const QString& text) {
  if (problem) *problem = text;
}

// Nothing is returned both for a run without progress and for a failed read; the caller tells them
// apart with the reader's ok.
std::optional<RunProgressRow> ReadProgress(RunReader& reader, const QVariant& id) {
  auto q = reader.select(QStringLiteral("SELECT phase, run_ms, profile_ms, held_ms, segment, updated_ms FROM run_progress WHERE run_id = ?"), {id});
  if (!q || !q->next()) return std::nullopt;
  return RunProgressRow{q->value(0).toString(), q->value(1).toLongLong(), q->value(2).toLongLong(), q->value(3).toLongLong(),
                        q->value(4).toInt(), q->value(5).toLongLong()};
}

// The rows of the run's tables into record; false when one could not be read.
bool ReadRows(RunReader& reader, const QVariant& id, RunRecord& record) {
  record.progress = ReadProgress(reader, id);
  if (!reader.ok()) return false;
  // Events come back in the order they were written. Trips and temperatures are sorted by run
  // time, with the order of writing deciding between equal times.
  if (auto q = reader.select(QStringLiteral("SELECT at_ms, run_ms, kind, zone, ps, text FROM run_event WHERE run_id = ? ORDER BY rowid"), {id}))
    while (q->next())
      record.events.push_back({q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toString(), q->value(3).toInt(),
                               q->value(4).toInt(), q->value(5).toString()});
  if (auto q = reader.select(QStringLiteral("SELECT zone, ps, at_ms, run_ms, reason, reading FROM run_trip WHERE run_id = ? ORDER BY run_ms, rowid"), {id}))
    while (q->next())
      record.trips.push_back({q->value(0).toInt(), q->value(1).toInt(), q->value(2).toLongLong(), q->value(3).toLongLong(),
                              q->value(4).toString(), q->value(5).toString()});
  if (auto q = reader.select(QStringLiteral("SELECT run_ms, at_ms, set_point, actual, held FROM run_temp WHERE run_id = ? ORDER BY run_ms, rowid"), {id}))
    while (q->next())
      record.temps.push_back({q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toInt(),
                              q->value(3).isNull() ? std::nullopt : std::optional<int>(q->value(3).toInt()), q->value(4).toInt() != 0});
  if (auto q = reader.select(QStringLiteral("SELECT ps, zone, powered_ms, samples, v_min, v_max, v_sum, a_min, a_max, a_sum FROM run_supply "
                                            "WHERE run_id = ? ORDER BY ps"), {id}))
    while (q->next())
      record.supplies.push_back({q->value(0).toInt(), q->value(1).toInt(), q->value(2).toLongLong(), q->value(3).toLongLong(),
                                 q->value(4).toDouble(), q->value(5).toDouble(), q->value(6).toDouble(), q->value(7).toDouble(),
                                 q->value(8).toDouble(), q->value(9).toDouble()});
  // One check serves the four reads above, since a failure in an earlier one is still remembered
  // here.
  return reader.ok();
}

// The run whose row the query (with kRunColumns) selects, or none with the problem told.
std::optional<RunRecord> ReadSelected(RunReader& reader, const QString& where, const QVariantList& values, const QString& none,
                                      QString* problem) {
  // A file without the run table gives the caller's text for nothing found; a reader that failed
  // gives its own problem.
  if (!reader.hasRuns()) {
    Tell(problem, reader.ok() ? none : reader.problem());
    return std::nullopt;
  }
  // Only fixed clauses from this code are put into the SQL text; names go in as bound values.
  auto q = reader.select(QStringLiteral("SELECT %1 FROM run %2").arg(QLatin1String(kRunColumns), where), values);
  if (!q || !q->next()) {
    Tell(problem, reader.ok() ? none : reader.problem());
    return std::nullopt;
  }
  RunRecord record;
  record.definition = DefinitionOf(*q);
  // NULL leaves endedMs unset, so a run still going or cut off differs from one that ended at time
  // 0.
  if (!q->value(15).isNull()) record.endedMs = q->value(15).toLongLong();
  record.outcome = q->value(16).toString();
  const QVariant id = q->value(0);
  // Ends this statement before the run's other tables are queried. The id is copied first because
  // it cannot be read afterwards.
  q.reset();
  if (!ReadRows(reader, id, record)) {
    Tell(problem, reader.problem());
    return std::nullopt;
  }
  return record;
}
}  // namespace

// Takes the name as recorded, so a run renamed to "A (2)" at writing is found under that name.
std::optional<RunRecord> ReadRun(const QString& dbPath, const QString& name, QString* problem) {
  RunReader reader(dbPath);
  return ReadSelected(reader, QStringLiteral("WHERE name = ?"), {name}, QStringLiteral("no run named %1 is recorded in %2").arg(name, dbPath),
                      problem);
}

std::optional<RunRecord> ReadInterruptedRun(const QString& dbPath, QString* problem) {
  RunReader reader(dbPath);
  if (!reader.ok() && !QFileInfo(dbPath).isFile()) {  // no file yet: nothing was interrupted
    Tell(problem, {});
    return std::nullopt;
  }
  const QString none;  // no run in progress is no problem
  // Picks the latest start among the runs without an outcome, and the higher id if two started in
  // the same millisecond. A run being recorded right now matches as well.
  std::optional<RunRecord> run = ReadSelected(reader, QStringLiteral("WHERE outcome IS NULL ORDER BY started_ms DESC, id DESC LIMIT 1"), {},
                                              none, problem);
  return run;
}

QStringList RunNames(const QString& dbPath, QString* problem) {
  RunReader reader(dbPath);
  QStringList names;
  // Told before the early return, which also clears an old text in the caller's string when
  // nothing is wrong. It is told again below because the query itself can fail.
  Tell(problem, reader.problem());
  if (!reader.hasRuns()) return names;
  if (auto q = reader.select(QStringLiteral("SELECT name FROM run ORDER BY started_ms DESC, id DESC")))
    while (q->next()) names << q->value(0).toString();
  Tell(problem, reader.problem());
  return names;
}

bool NameTaken(const QString& dbPath, const QString& name) {
  RunReader reader(dbPath);
  // False also when the file is missing or cannot be read, so false does not prove a name free.
  // The writer settles that in freeName when it records the run.
  if (!reader.hasRuns()) return false;
  auto q = reader.select(QStringLiteral("SELECT 1 FROM run WHERE name = ?"), {name});
  return q && q->next();
}
