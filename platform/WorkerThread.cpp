/*
 * Runs a body on its own thread and gives its owner a wait with a time limit, which std::thread's
 * join lacks. The thread sets done under the mutex as its last act; Finish waits for that, then
 * joins, or detaches and adds to the process-wide count that EndProcess reads.
 */
#include "platform/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> leftRunning{0};
}  // namespace

WorkerThread::WorkerThread(std::function<void()> body, int finishMs)
    : state_(std::make_shared<State>()), finishMs_(finishMs) {
  // The thread holds its own share of the state, so a detached one can still lock and notify after
  // the WorkerThread is gone.
  thread_ = std::thread([state = state_, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what it holds goes before the owner is told
    const std::lock_guard lock(state->mutex);
    state->done = true;
    state->returned.notify_all();
  });
}

WorkerThread::~WorkerThread() { Finish(finishMs_); }

bool WorkerThread::Finish(int timeoutMs) {
  if (joined_ || leftRunning_) return joined_;
  bool done = false;
  {
    std::unique_lock lock(state_->mutex);
    done = state_->returned.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return state_->done; });
  }
  if (done) {
    // Join is short here: the body has already returned.
    thread_.join();
    joined_ = true;
    return true;
  }
  thread_.detach();
  leftRunning_ = true;
  ++leftRunning;
  return false;
}

bool WorkerThread::finished() const {
  const std::lock_guard lock(state_->mutex);
  return state_->done;
}

int WorkersLeftRunning() { return leftRunning.load(); }

int EndProcess(int code) {
  if (WorkersLeftRunning() == 0) return code;
  std::fprintf(stderr, "%d worker thread(s) did not finish in time; the process ends without waiting for them\n",
               WorkersLeftRunning());
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}
