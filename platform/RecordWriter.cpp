#include "platform/RecordWriter.h"

#include "platform/ErrorHandler.h"
#include "platform/Files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace {
using Monotonic = std::chrono::steady_clock;

RecordWriter* installedWriter = nullptr;

// A failed save's error as the default error handler shows it.
QString ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return UnhandledErrorText(e);
  } catch (...) {
    return UnknownErrorText();
  }
}
}  // namespace

struct RecordWriter::Shared {
  struct Pending {
    QString path;
    std::vector<uint8_t> record;
    bool tried = false;  // failed once at least: waits for its retry
    Monotonic::time_point due;
    bool append = false;  // pieces to add, not a record
    std::vector<std::string> pieces;
    AppendDone done;
    std::function<void()> prepare;
  };

  Report report;
  Write write;
  Appender append;
  std::chrono::milliseconds retry;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Pending> queue;  // in the order asked; one save per file
  std::optional<Pending> writing;
  int untried = 0;            // saves asked for and not yet tried once (queued or being written)
  std::map<QString, QString> failing;  // files whose last save failed (reported), with the error
  bool stopping = false;

  // The next save to try now, in order; none when every one waits for its retry.
  std::optional<std::size_t> NextDue(Monotonic::time_point now) const {
    for (std::size_t i = 0; i < queue.size(); ++i)
      if (queue[i].due <= now) return i;
    return std::nullopt;
  }
  Monotonic::time_point EarliestRetry() const {
    Monotonic::time_point earliest = Monotonic::time_point::max();
    for (const Pending& p : queue) earliest = std::min(earliest, p.due);
    return earliest;
  }
  // The save of path still waiting; end() for none.
  std::deque<Pending>::iterator QueuedSave(const QString& path) {
    return std::find_if(queue.begin(), queue.end(), [&path](const Pending& p) { return !p.append && p.path == path; });
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      const std::optional<std::size_t> next = NextDue(Monotonic::now());
      if (!next) {
        if (stopping && untried == 0) return;  // a failed save's retries end with the writer
        if (queue.empty()) changed.wait(lock);
        else changed.wait_until(lock, EarliestRetry());
        continue;
      }
      writing = std::move(queue[*next]);
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(*next));
      lock.unlock();
      std::exception_ptr error;
      try {
        if (writing->append) {
          if (writing->prepare) writing->prepare();
          append(writing->path, writing->pieces);
        } else {
          write(writing->path, writing->record);
        }
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      Settle(lock, error);
    }
  }

  // After an attempt: a failure keeps the save for its retry (unless a newer one is queued),
  // reported when the file's last save had succeeded; a success after failures is reported too.
  // An append is dropped: how it went is told to its asker, or a failure reported.
  void Settle(std::unique_lock<std::mutex>& lock, const std::exception_ptr& error) {
    Pending done = std::move(*writing);
    writing.reset();
    const QString path = done.path;
    if (!done.tried) --untried;
    std::optional<QString> told;
    AppendDone asker = std::move(done.done);
    if (done.append) {
      if (error || asker) told = error ? ErrorText(error) : QString();
    } else if (error) {
      const QString text = ErrorText(error);
      if (failing.insert_or_assign(done.path, text).second) told = text;
      if (QueuedSave(done.path) == queue.end()) {
        done.tried = true;
        done.due = Monotonic::now() + retry;
        queue.push_back(std::move(done));
      }
    } else if (failing.erase(done.path) != 0) {
      told = QString();
    }
    changed.notify_all();
    if (!told || (!asker && !report)) return;
    lock.unlock();
    if (asker) asker(*told);
    else report(path, *told);
    lock.lock();
  }
};

RecordWriter::RecordWriter(Report report, int retryMs, Write write, Appender append) : shared_(std::make_shared<Shared>()) {
  shared_->report = std::move(report);
  shared_->write = write ? std::move(write) : Write(files::WriteRecord);
  shared_->append = append ? std::move(append) : Appender(files::AppendPieces);
  shared_->retry = std::chrono::milliseconds(std::max(retryMs, 1));
  thread_ = std::make_unique<WorkerThread>([shared = shared_] { shared->Run(); }, kFinishMs);
}

RecordWriter::~RecordWriter() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
  }
  thread_->Finish(kFinishMs);
}

void RecordWriter::Save(const QString& path, std::vector<uint8_t> record) {
  const std::lock_guard lock(shared_->mutex);
  const auto same = shared_->QueuedSave(path);
  if (same == shared_->queue.end()) {
    shared_->queue.push_back({path, std::move(record), false, Monotonic::now(), false, {}, {}, {}});
    ++shared_->untried;
  } else {
    if (same->tried) ++shared_->untried;
    same->record = std::move(record);
    same->tried = false;
    same->due = Monotonic::now();
  }
  shared_->changed.notify_all();
}

void RecordWriter::Append(const QString& path, std::vector<std::string> pieces, AppendDone done,
                          std::function<void()> prepare) {
  const std::lock_guard lock(shared_->mutex);
  Shared::Pending pending{path, {}, false, Monotonic::now(), true, std::move(pieces), std::move(done), std::move(prepare)};
  shared_->queue.push_back(std::move(pending));
  ++shared_->untried;
  shared_->changed.notify_all();
}

std::vector<RecordWriter::Unsaved> RecordWriter::Flush(int timeoutMs) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                            [this] { return shared_->untried == 0; });
  std::vector<Unsaved> unsaved;
  const auto note = [this, &unsaved](const QString& path) {
    if (std::ranges::any_of(unsaved, [&path](const Unsaved& u) { return u.path == path; })) return;
    const auto failed = shared_->failing.find(path);
    unsaved.push_back({path, failed == shared_->failing.end() ? QString() : failed->second});
  };
  if (shared_->writing) note(shared_->writing->path);
  for (const Shared::Pending& p : shared_->queue) note(p.path);
  return unsaved;
}

void SetRecordWriter(RecordWriter* writer) { installedWriter = writer; }

void SaveRecordSoon(const QString& path, std::vector<uint8_t> record) {
  if (installedWriter) installedWriter->Save(path, std::move(record));
  else files::WriteRecord(path, record);
}

void AppendSoon(const QString& path, std::vector<std::string> pieces, RecordWriter::AppendDone done,
                std::function<void()> prepare) {
  if (installedWriter) {
    installedWriter->Append(path, std::move(pieces), std::move(done), std::move(prepare));
    return;
  }
  const auto append = [&] {
    if (prepare) prepare();
    files::AppendPieces(path, pieces);
  };
  if (!done) return append();
  std::exception_ptr error;
  try {
    append();
  } catch (...) {
    error = std::current_exception();
  }
  done(error ? ErrorText(error) : QString());
}

std::vector<RecordWriter::Unsaved> FlushRecords(int timeoutMs) {
  return installedWriter ? installedWriter->Flush(timeoutMs) : std::vector<RecordWriter::Unsaved>();
}
