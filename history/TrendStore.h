#pragma once
// The trend history's file, data/history.sqlite (SQLite in WAL mode, through Qt SQL): the
// seconds of the last hour, the minutes of the days kept and the supplies' run periods, so
// that a restart keeps the week's curves. One writer, a thread of its own: the recording
// thread hands readings over under a short lock and never waits for the disk; every few
// seconds the writer stores them in one transaction and prunes what has aged out by the wall
// clock (never by the readings' own times: one stamped in the future erases nothing).
//
// A file that is not a database or is damaged is set aside (renamed *.damaged-<time>, SQLite's
// whole check of it beside it as *.damaged-<time>.check.txt) and a new one begun; a file that
// cannot be opened or written (locked by another program, a disk that fails) leaves the
// program with its history in memory. Either is reported once per run of failures, as a
// problem text of one line collected on the program's thread.
#include "trends/TrendHistory.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WorkerThread;

// The program's clock (CurrentClock()) in ms since the epoch.
int64_t ProgramWallClock();

class TrendStore final : public TrendSink {
 public:
  static constexpr int kBatchMs = 5000;          // the writer stores what waits at least this often
  static constexpr std::size_t kPendingLimit = 200000;  // readings waiting for the disk, at most
  static constexpr int kBusyMs = 1000;           // how long a write waits for another program's lock

  // The earlier runs' history, as read when the file was opened; each list oldest first.
  struct Loaded {
    std::vector<std::vector<TrendHistory::Slot>> minutes{TrendHistory::kSignalCount};
    std::vector<std::vector<TrendHistory::Slot>> seconds{TrendHistory::kSignalCount};
    std::vector<std::vector<TrendHistory::Band>> bands{kPsCount + 1};
    // Puts it before what history has recorded since (now: the time of the restore).
    void restoreInto(TrendHistory& history, int64_t now) const;
  };

  // The wall clock, ms since the epoch, that says what has aged out. Read on the threads that
  // hand readings over (once per reading time) and call Flush, never on the writer's, so a
  // clock that one thread owns (a test's) serves.
  using WallClock = std::function<int64_t()>;

  // notify is called on the writer thread when there is something to collect.
  explicit TrendStore(std::function<void()> notify = {}, WallClock wallClock = ProgramWallClock);
  // Stores what waits if that takes no longer than kFinishMs and ends the writer's thread; a
  // disk that does not answer does not hold up the end of the program (WorkerThread).
  ~TrendStore() override;
  TrendStore(const TrendStore&) = delete;
  TrendStore& operator=(const TrendStore&) = delete;
  static constexpr int kFinishMs = 3000;

  // Starts the writer on path: it opens the file (created 0666 less the umask) and reads the
  // earlier runs' history; Collect() gives it once read.
  void Open(const QString& path);

  // TrendSink: called on the recording thread; never blocks on the disk.
  void reading(int signal, int64_t ms, float value) override;
  void band(int ps, const TrendHistory::Band& band) override;

  // Stores what waits now and waits up to timeoutMs until it is stored or refused.
  bool Flush(int timeoutMs);

  struct Collected {
    std::optional<Loaded> loaded;  // once, after the file was opened
    std::vector<QString> problems;  // the first of each run of failures
  };
  Collected Collect();

  struct Shared;  // what the writer thread and the callers share

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<WorkerThread> writer_;
};

// The program's trend history file: opened at start with the readings going to it, the
// earlier runs' history put into Trends() as soon as it is read, problems recorded in the
// event journal ("Trend history not written"). Called on the program's thread.
void OpenTrendHistoryFile(const QString& path = QStringLiteral("data/history.sqlite"));
// Stores what waits (up to a few seconds) and lets go of the file.
void CloseTrendHistoryFile();
// Applies what the writer has for the program now (tests; otherwise posted to the event loop).
void CollectTrendHistoryFile();
// Waits until what was recorded so far is stored; false after timeoutMs (tests, bench).
bool FlushTrendHistoryFile(int timeoutMs = 5000);
