#pragma once
// The journal file's writer: lines are written and synced on a thread of its own, one after the
// other in the order they were handed over, so that a slow or hung disk never holds up the
// monitoring cycle. Handing a line over never blocks; what became of each write is collected
// on the caller's thread with TakeResults.
#include "journal/JournalFile.h"

#include <functional>
#include <memory>
#include <vector>

class JournalWriter {
 public:
  struct Result {
    bool written = false;
    QString error;  // why not, when not written
  };

  // Lines handed over and not yet written, at most; beyond it a line is not written.
  static constexpr std::size_t kQueueLimit = 5000;

  // notify is called on the writer thread after each write, to make the caller collect.
  explicit JournalWriter(std::function<void()> notify = {});
  // Writes what is queued if that takes no longer than kFinishMs; otherwise the thread is
  // left to the end of the process (a disk that does not answer cannot hold up the exit).
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  static constexpr int kFinishMs = 3000;

  // Opens path after what is queued and waits up to timeoutMs for the answer.
  Result Open(const QString& path, int timeoutMs);
  // Queues a line; false (not queued) when kQueueLimit lines are already waiting.
  bool Append(const JournalLine& line);
  // Closes the file after what is queued; waits up to timeoutMs.
  void Close(int timeoutMs);
  // Waits until every line handed over has been written or refused; false after timeoutMs.
  bool WaitUntilWritten(int timeoutMs);
  // The results of the writes since the last call, in order.
  std::vector<Result> TakeResults();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
