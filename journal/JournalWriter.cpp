#include "journal/JournalWriter.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
struct Command {
  enum class Kind { Open, Append, Close, Stop } kind;
  QString path;
  JournalLine line;
};
}  // namespace

// Everything the thread shares with its owner; the thread holds a reference of its own, so
// a thread left running at the end of the process never touches freed memory.
struct JournalWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Command> queue;
  uint64_t handedOver = 0;  // commands queued so far
  uint64_t done = 0;        // commands carried out so far
  std::vector<Result> results;
  Result openResult;
  std::function<void()> notify;
  JournalFile file;  // the thread's alone

  // Waits until command number `ticket` is done; false after timeoutMs.
  bool WaitFor(std::unique_lock<std::mutex>& lock, uint64_t ticket, int timeoutMs) {
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done >= ticket; });
  }
  uint64_t Queue(Command command) {
    queue.push_back(std::move(command));
    changed.notify_all();
    return ++handedOver;
  }
};

namespace {
JournalWriter::Result Carry(JournalFile& file, const Command& command) {
  switch (command.kind) {
    case Command::Kind::Open:
      return {file.Open(command.path), file.error()};
    case Command::Kind::Append:
      if (!file.isOpen()) return {false, QStringLiteral("the journal is not open")};
      return {file.Append(command.line), file.error()};
    case Command::Kind::Close:
    case Command::Kind::Stop:
      file.Close();
      return {true, {}};
  }
  return {};
}
}  // namespace

JournalWriter::JournalWriter(std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  shared_->notify = std::move(notify);
  std::thread([s = shared_] {
    std::unique_lock lock(s->mutex);
    for (bool stop = false; !stop;) {
      s->changed.wait(lock, [&] { return !s->queue.empty(); });
      const Command command = std::move(s->queue.front());
      s->queue.pop_front();
      lock.unlock();
      const Result result = Carry(s->file, command);
      lock.lock();
      if (command.kind == Command::Kind::Append) s->results.push_back(result);
      if (command.kind == Command::Kind::Open) s->openResult = result;
      stop = command.kind == Command::Kind::Stop;
      ++s->done;
      s->changed.notify_all();
      if (command.kind == Command::Kind::Append && s->notify) {
        const std::function<void()> notify = s->notify;
        lock.unlock();
        notify();
        lock.lock();
      }
    }
  }).detach();
}

JournalWriter::~JournalWriter() {
  std::unique_lock lock(shared_->mutex);
  shared_->notify = {};
  shared_->WaitFor(lock, shared_->Queue({Command::Kind::Stop, {}, {}}), kFinishMs);
}

JournalWriter::Result JournalWriter::Open(const QString& path, int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->WaitFor(lock, shared_->Queue({Command::Kind::Open, path, {}}), timeoutMs))
    return {false, QStringLiteral("cannot open %1: the disk did not answer within %2 s").arg(path).arg(timeoutMs / 1000)};
  return shared_->openResult;
}

bool JournalWriter::Append(const JournalLine& line) {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->queue.size() >= kQueueLimit) return false;
  shared_->Queue({Command::Kind::Append, {}, line});
  return true;
}

void JournalWriter::Close(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  shared_->WaitFor(lock, shared_->Queue({Command::Kind::Close, {}, {}}), timeoutMs);
}

bool JournalWriter::WaitUntilWritten(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  return shared_->WaitFor(lock, shared_->handedOver, timeoutMs);
}

std::vector<JournalWriter::Result> JournalWriter::TakeResults() {
  const std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->results, {});
}
