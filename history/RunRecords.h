#pragma once
// The burn-in runs' records, kept in data/history.sqlite beside the trend history (WAL, a
// connection of their own): each run's definition, its newest progress, its events, trips,
// chamber temperatures and the supplies' running totals. Written by the RunRecorder on a
// thread of its own; read back synchronously for the resume at start-up and for the report.
//
// Tables (at_ms: the program's wall clock, ms since the epoch; run_ms: the run's clock, time
// since its start less pauses and less the time the program was not running):
//   run(id, name UNIQUE, profile_name, profile_file, profile_text, zones (bit z-1: zone z
//       powered), lot1..3, zone_name1..3, supply_names ('\n'-separated, PS1..PS15),
//       start_temp, started_ms, ended_ms (NULL in progress), outcome (NULL in progress;
//       "completed", "aborted", "ended after restart"))
//   run_progress(run_id PRIMARY KEY, phase, run_ms, profile_ms, held_ms, segment, updated_ms)
//   run_event(run_id, at_ms, run_ms, kind, zone, ps, text)       -- in the order recorded
//   run_trip(run_id, zone, ps, at_ms, run_ms, reason, reading)   -- ps 0: the zone's own trip
//   run_temp(run_id, run_ms, at_ms, set_point, actual NULL, held)
//   run_supply(run_id, ps, zone, powered_ms, samples, v_min, v_max, v_sum, a_min, a_max, a_sum)
#include "platform/IndexedArray.h"
#include "runs/Profile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WorkerThread;

// The outcomes a run ends with.
inline const QString kRunCompleted = QStringLiteral("completed");
inline const QString kRunAborted = QStringLiteral("aborted");
inline const QString kRunEndedAfterRestart = QStringLiteral("ended after restart");

// What the run table holds of a run.
struct RunDefinition {
  QString name, profileFile, profileText;  // profileText: ProfileFileText() of the profile as run
  TempProfile profile;
  ZoneArray<bool> powered{};
  ZoneArray<QString> lots, zoneNames;
  PsArray<QString> supplyNames;
  int startTemp = 0;  // °C: the chamber at the start, the first ramp's origin
  int64_t startedMs = 0;
  bool operator==(const RunDefinition&) const = default;
};
struct RunProgressRow {
  QString phase;  // RunPhaseName()
  int64_t runMs = 0, profileMs = 0, heldMs = 0;
  int segment = 0;
  int64_t updatedMs = 0;
  bool operator==(const RunProgressRow&) const = default;
};
// kind: start, zones_up, segment, holdback, holdback_over, pause, resume, abort, end,
// zone_off, trip, interrupted, resumed, ended_after_restart, note
struct RunEventRow {
  int64_t atMs = 0, runMs = 0;
  QString kind;
  int zone = 0, ps = 0;
  QString text;
  bool operator==(const RunEventRow&) const = default;
};
struct RunTripRow {
  int zone = 0, ps = 0;  // ps 0: the zone's trip not owed to one supply (an oven fault...)
  int64_t atMs = 0, runMs = 0;
  QString reason, reading;
  bool operator==(const RunTripRow&) const = default;
};
// One every 10 s of run time and at every segment change.
struct RunTempRow {
  int64_t runMs = 0, atMs = 0;
  int setPoint = 0;
  std::optional<int> actual;  // none: not measured
  bool held = false;          // outside the holdback band: the segment's clock held
  bool operator==(const RunTempRow&) const = default;
};
// A supply's running totals over the run (replaced, not added to).
struct RunSupplyRow {
  int ps = 0, zone = 0;
  int64_t poweredMs = 0;
  int64_t samples = 0;
  double vMin = 0, vMax = 0, vSum = 0, aMin = 0, aMax = 0, aSum = 0;
  bool operator==(const RunSupplyRow&) const = default;
};

// Writes the run's rows on a thread of its own (WorkerThread), in the order given, and never
// blocks the caller on the disk. The rows of one run go to the run named by the last Begin or
// Continue. A file that cannot be written (locked by another program, read-only, a disk that
// fails) keeps the rows in memory and is tried again every kRetryMs; the failure is reported
// once per run of failures (TakeProblem, with notify called on the writer's thread when there
// is one to take). A damaged file is set aside as the trend history does, a new one begun and
// the run's definition written into it again, so the rows that follow are kept.
class RunRecorder {
 public:
  static constexpr int kRetryMs = 2000;   // between the tries of a file that failed
  static constexpr int kBusyMs = 1000;    // how long a write waits for another program's lock
  static constexpr int kFinishMs = 3000;  // the end waits this long for what waits to be stored
  static constexpr std::size_t kPendingTempLimit = 100000;  // temperature rows kept while failing

  explicit RunRecorder(std::function<void()> notify = {});
  // Stores what waits if that takes no longer than kFinishMs and ends the writer's thread.
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  void Open(const QString& path);  // data/history.sqlite
  // A new run. Its name must be new (NameTaken); one already recorded gets " (2)", " (3)"...
  // and the problem says so, so that no earlier run is overwritten.
  void Begin(const RunDefinition& run);
  // The rows that follow go to the run of that name already recorded (a run resumed or ended
  // after a restart).
  void Continue(const QString& name);
  void Progress(const RunProgressRow& row);  // the newest wins
  void Event(const RunEventRow& row);
  void Trip(const RunTripRow& row);
  void Temp(const RunTempRow& row);
  void Supplies(const std::vector<RunSupplyRow>& rows);  // replace the supplies' totals
  void End(int64_t endedMs, const QString& outcome);

  // Stores what waits now and waits up to timeoutMs until it is stored or refused (tests, the
  // report of a run in progress).
  bool Flush(int timeoutMs);
  // The first problem of each run of failures, oldest first; on the caller's thread.
  std::optional<QString> TakeProblem();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<WorkerThread> writer_;
};

// The read side: synchronous, for start-up and the report (never on supervision's thread).
// A missing file, a file that is not a database or is damaged, or no such run: none, with
// the problem's text in *problem.
struct RunRecord {
  RunDefinition definition;
  std::optional<RunProgressRow> progress;
  std::optional<int64_t> endedMs;  // none: in progress
  QString outcome;                 // empty in progress
  std::vector<RunEventRow> events;  // in the order recorded
  std::vector<RunTripRow> trips;
  std::vector<RunTempRow> temps;   // by run time
  std::vector<RunSupplyRow> supplies;  // by supply
};
std::optional<RunRecord> ReadRun(const QString& dbPath, const QString& name, QString* problem);
// The newest run still in progress (outcome NULL): one the program did not end.
std::optional<RunRecord> ReadInterruptedRun(const QString& dbPath, QString* problem);
QStringList RunNames(const QString& dbPath, QString* problem);  // newest first
bool NameTaken(const QString& dbPath, const QString& name);
