/*
 * Passes the journal's disk work to one thread through a queue of commands guarded by one mutex.
 * Run takes the front command, does its disk work with the mutex released, then locks again to
 * leave the result, count the command as done and wake whoever waits. Open and Close take a ticket
 * number from Queue and wait until the done count reaches it; lines and markers are only queued,
 * and their results wait for TakeResults. With one thread and a first-in, first-out queue, a
 * finished command means that those queued before it are finished too.
 */
#include "journal/JournalWriter.h"

#include "journal/AliveMarker.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Named, not anonymous: the shared state below holds a queue of them.
namespace journalwriter {
struct Command {
  enum class Kind { Open, Append, WriteMarker, RemoveMarker, Close, Stop } kind;
  JournalLine line;  // Append; its time for WriteMarker
  QString journalPath;
  QString markerPath;
  std::size_t maxLines = 0;
};

// The thread's own state: only the thread touches it.
struct Disk {
  JournalFile file;
  QString markerPath;
  // Whether this run has put its own marker on the disk; until then a removal leaves the file
  // alone, since it may be an earlier run's.
  bool markerWritten = false;
  // The outcome of the latest append only: A failed and B written gives true, A written and B
  // failed gives false and keeps the marker.
  bool lastLineWritten = false;
};
}  // namespace journalwriter
using journalwriter::Command;
using journalwriter::Disk;

// Everything the thread shares with its owner; the thread holds a reference of its own, so
// a thread left running at the end of the process never touches freed memory.
struct JournalWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Command> queue;
  uint64_t handedOver = 0;  // commands queued so far
  uint64_t done = 0;        // commands carried out so far
  std::vector<Result> results;
  Opened opened;
  // Run calls it with the mutex held, so it must not call back into the writer on that thread: the
  // mutex is not recursive and would deadlock.
  std::function<void()> notify;
  bool notifying = false;   // between Open and Close
  bool abandoned = false;   // a Close found the thread stuck in the disk: nobody waits for it again

  // Waits until command number `ticket` is done; false after timeoutMs.
  bool WaitFor(std::unique_lock<std::mutex>& lock, uint64_t ticket, int timeoutMs) {
    // Tickets are running counts: when 3 commands were handed over and 1 is done, a Close gets
    // ticket 4 and waits until done reaches 4.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done >= ticket; });
  }
  uint64_t Queue(Command command) {
    queue.push_back(std::move(command));
    changed.notify_all();
    return ++handedOver;
  }
  bool QueueIfRoom(Command command) {
    // The command being carried out has already left the queue and does not count. Open,
    // RemoveMarker, Close and Stop go through Queue instead, so a full queue cannot keep the
    // journal from closing.
    if (queue.size() >= kQueueLimit) return false;
    Queue(std::move(command));
    return true;
  }
};

namespace {
using Result = JournalWriter::Result;

JournalWriter::Opened OpenFiles(Disk& disk, const Command& command) {
  JournalWriter::Opened opened;
  disk.file.Close();
  // Both reads come before this run writes anything here: opening may create the journal or cut
  // its last line, and a later WriteMarker could replace what the earlier run left.
  opened.earlier = ReadJournal(command.journalPath, command.maxLines);
  opened.lastSeen = ReadAliveMarker(command.markerPath);
  opened.result = {disk.file.Open(command.journalPath), disk.file.error()};
  disk.markerPath = command.markerPath;
  disk.markerWritten = false;
  return opened;
}

// Carries out every command but Open.
Result Carry(Disk& disk, const Command& command) {
  QString error;
  switch (command.kind) {
    case Command::Kind::Append:
      if (!disk.file.isOpen()) disk.lastLineWritten = false;
      else disk.lastLineWritten = disk.file.Append(command.line);
      return {disk.lastLineWritten, disk.file.isOpen() ? disk.file.error() : QStringLiteral("the journal is not open")};
    case Command::Kind::WriteMarker:
      // The write stands first in the ||, so it is tried each time; a failed renewal still leaves
      // an earlier marker counted as this run's.
      disk.markerWritten = WriteAliveMarker(disk.markerPath, command.line.when, &error) || disk.markerWritten;
      return {error.isEmpty(), error, Result::Of::Marker};
    case Command::Kind::RemoveMarker:
      // Keeping the marker on purpose counts as success, so Run reports nothing for it.
      if (!disk.markerWritten || !disk.lastLineWritten) return {true, {}, Result::Of::Marker};
      disk.markerWritten = !RemoveAliveMarker(disk.markerPath, &error);
      return {!disk.markerWritten, error, Result::Of::Marker};
    case Command::Kind::Open:  // carried out by OpenFiles
    case Command::Kind::Close:
    case Command::Kind::Stop:
      disk.file.Close();
      return {true, {}};
  }
  return {};
}
}  // namespace

JournalWriter::JournalWriter(std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  shared_->notify = std::move(notify);
  thread_ = std::make_unique<WorkerThread>([s = shared_] { Run(s); }, kFinishMs);
}

void JournalWriter::Run(const std::shared_ptr<Shared>& s) {
  Disk disk;
  std::unique_lock lock(s->mutex);
  for (bool stop = false; !stop;) {
    s->changed.wait(lock, [&] { return !s->queue.empty(); });
    const Command command = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    Opened opened;
    Result result;
    if (command.kind == Command::Kind::Open) opened = OpenFiles(disk, command);
    else result = Carry(disk, command);
    lock.lock();
    const bool reported = command.kind == Command::Kind::Append || command.kind == Command::Kind::WriteMarker ||
                          (command.kind == Command::Kind::RemoveMarker && !result.written);
    if (reported) s->results.push_back(result);
    if (command.kind == Command::Kind::Open) s->opened = std::move(opened);
    stop = command.kind == Command::Kind::Stop;
    ++s->done;
    s->changed.notify_all();
    // Under the lock: once Close has returned, no call can still be on its way.
    if (reported && s->notifying && s->notify) s->notify();
  }
}

JournalWriter::~JournalWriter() {
  bool abandoned = false;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->notifying = false;
    shared_->Queue({Command::Kind::Stop, {}, {}, {}, 0});
    abandoned = shared_->abandoned;
  }
  thread_->Finish(abandoned ? 0 : kFinishMs);
}

JournalWriter::Opened JournalWriter::Open(const QString& journalPath, const QString& markerPath, std::size_t maxLines,
                                          int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  shared_->abandoned = false;
  shared_->notifying = true;
  const uint64_t ticket = shared_->Queue({Command::Kind::Open, {}, journalPath, markerPath, maxLines});
  if (!shared_->WaitFor(lock, ticket, timeoutMs)) {
    Opened late;
    late.result = {false, QStringLiteral("cannot open %1: the disk did not answer within %2 s").arg(journalPath).arg(timeoutMs / 1000)};
    return late;
  }
  return std::exchange(shared_->opened, {});
}

bool JournalWriter::Append(const JournalLine& line) {
  const std::lock_guard lock(shared_->mutex);
  return shared_->QueueIfRoom({Command::Kind::Append, line, {}, {}, 0});
}

bool JournalWriter::WriteMarker(const QDateTime& when) {
  const std::lock_guard lock(shared_->mutex);
  return shared_->QueueIfRoom({Command::Kind::WriteMarker, JournalLine{when, 0, 0, {}, {}}, {}, {}, 0});
}

void JournalWriter::RemoveMarkerOnceWritten() {
  const std::lock_guard lock(shared_->mutex);
  shared_->Queue({Command::Kind::RemoveMarker, {}, {}, {}, 0});
}

bool JournalWriter::Close(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  shared_->notifying = false;
  const uint64_t ticket = shared_->Queue({Command::Kind::Close, {}, {}, {}, 0});
  // Once abandoned is set, the || skips the wait and a second Close returns false at once; a new
  // Open clears the flag.
  shared_->abandoned = shared_->abandoned || !shared_->WaitFor(lock, ticket, timeoutMs);
  return !shared_->abandoned;
}

bool JournalWriter::WaitUntilWritten(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  // handedOver is read once, under the lock, so commands queued during the wait do not prolong it.
  return shared_->WaitFor(lock, shared_->handedOver, timeoutMs);
}

std::vector<JournalWriter::Result> JournalWriter::TakeResults() {
  const std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->results, {});
}
