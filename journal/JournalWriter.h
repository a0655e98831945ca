#pragma once
// The journal's disk work on a thread of its own: the start-up reads, the lines (written and
// synced one after the other in the order they were handed over) and the alive marker, so
// that a slow or hung disk never holds up the monitoring cycle. Handing work over never
// blocks; what became of each write is collected on the caller's thread with TakeResults.
//
// Nothing is lost without a trace: a line the disk does not take (full, failing, the journal
// not open) waits on the thread and is written, in order, before any later one, at the next
// line or Retry; the journal is opened again first when it is not open or its path names
// another file now (rotated or replaced). Past kBacklogLimit waiting lines, and for lines
// that find the queue full, one line takes the place of those not kept:
// "N events were not written between T1 and T2".
#include "journal/JournalFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WorkerThread;

class JournalWriter {
 public:
  struct Result {
    enum class Of { Journal, Marker };
    bool written = false;  // of the journal's: every line handed over so far is on the disk
    QString error;         // why not, when not written
    Of of = Of::Journal;
  };
  // What the close could not write: the events (kept or counted) and why.
  struct Left {
    std::size_t events = 0;
    QString error;
  };
  // What opening found and how it went.
  struct Opened {
    Result result;
    std::vector<JournalLine> earlier;  // the journal's last lines, oldest first
    std::optional<QString> lastSeen;   // the time in an earlier run's marker, if it left one
  };

  // Commands handed over and not yet carried out, at most; a line beyond it is counted.
  static constexpr std::size_t kQueueLimit = 5000;
  // Lines the disk did not take, kept on the thread to be written later, at most; the
  // ones beyond are counted.
  static constexpr std::size_t kBacklogLimit = 1000;
  // The longest a writer left without Close waits for its thread when it goes.
  static constexpr int kFinishMs = 3000;

  // notify is called on the writer thread after each line or marker write between Open and
  // Close, to make the caller collect the results.
  explicit JournalWriter(std::function<void()> notify = {});
  // Ends the thread: joined when it has finished what was handed over within kFinishMs; a
  // thread stuck in the disk (also one that a Close found stuck) is left running with nothing
  // to call back, and the process ends without Qt's teardown (WorkerThread).
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Reads the last maxLines lines of the journal and what an earlier run left in the marker,
  // then opens the journal for appending; waits up to timeoutMs for all of it.
  Opened Open(const QString& journalPath, const QString& markerPath, std::size_t maxLines, int timeoutMs);
  // Queues a line; false when kQueueLimit commands are already waiting: the line is then
  // counted, and the count written in its place once there is room.
  bool Append(const JournalLine& line);
  // Queues another attempt at the lines waiting for the disk; nothing when the queue is full.
  void Retry();
  // Queues a write of the marker; false when the queue is full.
  bool WriteMarker(const QDateTime& when);
  // Queues the marker's removal, carried out only when the marker was written and the last
  // line handed over before it is on the disk.
  void RemoveMarkerOnceWritten();
  // Closes the journal after what is queued, waiting up to timeoutMs; no notify comes after
  // it returns. False when the thread did not get there in time.
  bool Close(int timeoutMs);
  // Waits until everything handed over has been carried out; false after timeoutMs.
  bool WaitUntilWritten(int timeoutMs);
  // The results of the line and marker writes since the last call, in order.
  std::vector<Result> TakeResults();
  // After Close: what it could not write.
  Left LeftUnwritten();

  // Why a line found the queue full.
  static QString QueueFullText();
  // The line that stands for count events not written, the first at first, the last at last.
  static JournalLine NotWrittenLine(std::size_t count, const QDateTime& first, const QDateTime& last);

 private:
  struct Shared;
  // The thread: carries out the commands in order until Stop.
  static void Run(const std::shared_ptr<Shared>& s);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<WorkerThread> thread_;
};
