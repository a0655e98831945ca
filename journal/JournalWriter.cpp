#include "journal/JournalWriter.h"

#include "journal/AliveMarker.h"
#include "journal/Journal.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Named, not anonymous: the shared state below holds a queue of them.
namespace journalwriter {
// Events that were not written, first to last.
struct Tally {
  std::size_t count = 0;
  QDateTime first;
  QDateTime last;
  void Add(std::size_t events, const QDateTime& from, const QDateTime& to) {
    if (count == 0) first = from;
    count += events;
    last = to;
  }
};

struct Command {
  enum class Kind { Open, Append, Lost, Retry, WriteMarker, RemoveMarker, Close, Stop } kind;
  JournalLine line{};  // Append; its time for WriteMarker
  QString journalPath{};
  QString markerPath{};
  std::size_t maxLines = 0;
  Tally lost{};  // Lost: the lines that found the queue full
};

// Lines the disk did not take, oldest first, each written before any later one. At most
// kBacklogLimit lines are kept; the ones beyond are counted in a tally that stands in their
// place and is written as one line.
class Backlog {
 public:
  void Keep(const JournalLine& line) {
    if (entries_.size() < JournalWriter::kBacklogLimit) entries_.push_back({line, {}});
    else Count(1, line.when, line.when);
  }
  void Count(std::size_t events, const QDateTime& first, const QDateTime& last) {
    if (entries_.empty() || entries_.back().lost.count == 0) entries_.push_back({{}, {}});
    entries_.back().lost.Add(events, first, last);
  }
  bool empty() const { return entries_.empty(); }
  // The next line to write: a kept line, or the one that stands for a tally.
  JournalLine Front() const {
    const Entry& e = entries_.front();
    return e.lost.count == 0 ? e.line : JournalWriter::NotWrittenLine(e.lost.count, e.lost.first, e.lost.last);
  }
  void PopFront() { entries_.pop_front(); }
  // The events waiting, kept and counted.
  std::size_t Events() const {
    std::size_t events = 0;
    for (const Entry& e : entries_) events += e.lost.count == 0 ? 1 : e.lost.count;
    return events;
  }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    JournalLine line;
    Tally lost;  // count 0: a kept line
  };
  std::deque<Entry> entries_;
};

// The thread's own state: only the thread touches it.
struct Disk {
  JournalFile file;
  QString journalPath;
  QString markerPath;
  Backlog backlog;
  bool markerWritten = false;
};
}  // namespace journalwriter
using journalwriter::Backlog;
using journalwriter::Command;
using journalwriter::Disk;
using journalwriter::Tally;

// Everything the thread shares with its owner; the thread holds a reference of its own, so
// a thread left running at the end of the process never touches freed memory.
struct JournalWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Command> queue;
  uint64_t handedOver = 0;  // commands queued so far
  uint64_t done = 0;        // commands carried out so far
  Tally refused;            // lines that found the queue full, not yet queued as a count
  std::vector<Result> results;
  Opened opened;
  Left left;
  // Run calls it with the mutex held, so it must not call back into the writer on that thread: the
  // mutex is not recursive and would deadlock.
  std::function<void()> notify;
  bool notifying = false;   // between Open and Close
  bool abandoned = false;   // a Close found the thread stuck in the disk: nobody waits for it again

  // Waits until command number `ticket` is done; false after timeoutMs.
  bool WaitFor(std::unique_lock<std::mutex>& lock, uint64_t ticket, int timeoutMs) {
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done >= ticket; });
  }
  // Queues a command, after the count of the lines refused before it.
  uint64_t Queue(Command command) {
    if (refused.count > 0) Push({Command::Kind::Lost, {}, {}, {}, 0, std::exchange(refused, {})});
    return Push(std::move(command));
  }
  bool QueueIfRoom(Command command) {
    if (queue.size() >= kQueueLimit) return false;
    Queue(std::move(command));
    return true;
  }

 private:
  uint64_t Push(Command command) {
    queue.push_back(std::move(command));
    changed.notify_all();
    return ++handedOver;
  }
};

namespace {
using Result = JournalWriter::Result;

JournalWriter::Opened OpenFiles(Disk& disk, const Command& command) {
  JournalWriter::Opened opened;
  disk.file.Close();
  opened.earlier = ReadJournal(command.journalPath, command.maxLines);
  opened.lastSeen = ReadAliveMarker(command.markerPath);
  opened.result = {disk.file.Open(command.journalPath), disk.file.error()};
  disk.journalPath = command.journalPath;
  disk.markerPath = command.markerPath;
  disk.markerWritten = false;
  return opened;
}

// Writes the lines waiting, oldest first, until one fails. The journal is opened (again)
// first when it is not open or its path no longer names the file open.
Result Drain(Disk& disk) {
  if (disk.backlog.empty()) return {true, {}};
  if (!disk.file.IsCurrent() && !disk.file.Open(disk.journalPath, false)) return {false, disk.file.error()};
  for (; !disk.backlog.empty(); disk.backlog.PopFront())
    if (!disk.file.Append(disk.backlog.Front())) return {false, disk.file.error()};
  return {true, {}};
}

// A line goes after those still waiting: written when they are, kept when they are not.
Result AppendLine(Disk& disk, const JournalLine& line) {
  const Result earlier = Drain(disk);
  disk.backlog.Keep(line);
  return earlier.written ? Drain(disk) : earlier;
}

// The close's last attempt at what waits; what it could not write is told, then let go.
JournalWriter::Left CloseFile(Disk& disk) {
  const Result last = Drain(disk);
  const JournalWriter::Left left{disk.backlog.Events(), last.error};
  disk.backlog.Clear();
  disk.file.Close();
  return left;
}

// Carries out every command but Open, Close and Stop.
Result Carry(Disk& disk, const Command& command) {
  QString error;
  switch (command.kind) {
    case Command::Kind::Append:
      return AppendLine(disk, command.line);
    case Command::Kind::Lost:
      disk.backlog.Count(command.lost.count, command.lost.first, command.lost.last);
      return Drain(disk);
    case Command::Kind::Retry:
      return Drain(disk);
    case Command::Kind::WriteMarker:
      disk.markerWritten = WriteAliveMarker(disk.markerPath, command.line.when, &error) || disk.markerWritten;
      return {error.isEmpty(), error, Result::Of::Marker};
    case Command::Kind::RemoveMarker:
      if (!disk.markerWritten || !disk.backlog.empty() || !disk.file.isOpen()) return {true, {}, Result::Of::Marker};
      disk.markerWritten = !RemoveAliveMarker(disk.markerPath, &error);
      return {!disk.markerWritten, error, Result::Of::Marker};
    case Command::Kind::Open:
    case Command::Kind::Close:
    case Command::Kind::Stop:
      break;
  }
  return {true, {}};
}

bool IsReported(const Command& command, const Result& result) {
  switch (command.kind) {
    case Command::Kind::Append:
    case Command::Kind::Lost:
    case Command::Kind::Retry:
    case Command::Kind::WriteMarker: return true;
    case Command::Kind::RemoveMarker: return !result.written;
    default: return false;
  }
}
}  // namespace

QString JournalWriter::QueueFullText() {
  return QStringLiteral("the disk is not taking the journal's lines; %1 are waiting").arg(kQueueLimit);
}

JournalLine JournalWriter::NotWrittenLine(std::size_t count, const QDateTime& first, const QDateTime& last) {
  const QString text = count == 1 ? QStringLiteral("1 event was not written between %2 and %3")
                                  : QStringLiteral("%1 events were not written between %2 and %3").arg(count);
  return {last, 0, 0, EventName(EventKind::JournalNotWritten), text.arg(first.toString(kAliveMarkerTimeFormat), last.toString(kAliveMarkerTimeFormat))};
}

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
    const bool opening = command.kind == Command::Kind::Open;
    const bool closing = command.kind == Command::Kind::Close || command.kind == Command::Kind::Stop;
    Opened opened;
    Left left;
    Result result;
    if (opening) opened = OpenFiles(disk, command);
    else if (closing) left = CloseFile(disk);
    else result = Carry(disk, command);
    lock.lock();
    const bool reported = IsReported(command, result);
    if (reported && result.of == Result::Of::Journal && result.written && s->refused.count > 0)
      result = {false, QueueFullText()};  // lines wait to be counted: not over yet
    if (reported) s->results.push_back(result);
    if (opening) s->opened = std::move(opened);
    if (closing && left.events > 0) s->left = left;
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
    shared_->Queue({Command::Kind::Stop});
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
  if (shared_->QueueIfRoom({Command::Kind::Append, line})) return true;
  shared_->refused.Add(1, line.when, line.when);
  return false;
}

void JournalWriter::Retry() {
  const std::lock_guard lock(shared_->mutex);
  shared_->QueueIfRoom({Command::Kind::Retry});
}

bool JournalWriter::WriteMarker(const QDateTime& when) {
  const std::lock_guard lock(shared_->mutex);
  return shared_->QueueIfRoom({Command::Kind::WriteMarker, JournalLine{when, 0, 0, {}, {}}});
}

void JournalWriter::RemoveMarkerOnceWritten() {
  const std::lock_guard lock(shared_->mutex);
  shared_->Queue({Command::Kind::RemoveMarker});
}

bool JournalWriter::Close(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  shared_->notifying = false;
  const uint64_t ticket = shared_->Queue({Command::Kind::Close});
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

JournalWriter::Left JournalWriter::LeftUnwritten() {
  const std::lock_guard lock(shared_->mutex);
  return shared_->left;
}
