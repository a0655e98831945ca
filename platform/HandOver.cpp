/*
 * Queues a callable on a target object's event loop, passing one mutex on the sending and the
 * receiving side; the waiting variant builds on this and carries an exception back to the caller.
 */
#include "platform/HandOver.h"

#include <condition_variable>
#include <exception>

namespace {
// Held by the sender while it queues and by the receiver before it runs what was queued.
std::mutex handOver;
}  // namespace

void PostTo(QObject* target, std::function<void()> work) {
  if (!target) return;
  std::lock_guard lock(handOver);
  QMetaObject::invokeMethod(
      target,
      [work = std::move(work)] {
        { std::lock_guard received(handOver); }
        // Runs with the mutex released, so work may call PostTo itself without deadlocking.
        work();
      },
      Qt::QueuedConnection);
}

void RunOn(QObject* target, std::function<void()> work) {
  if (QThread::currentThread() == target->thread()) work();
  else PostTo(target, std::move(work));
}

void RunOnAndWait(QObject* target, const std::function<void()>& work) {
  if (QThread::currentThread() == target->thread()) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::exception_ptr error;
  PostTo(target, [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Notifying under the lock keeps the waiter from returning, and destroying these locals,
    // before notify_one has finished.
    std::lock_guard lock(mutex);
    done = true;
    doneChanged.notify_one();
  });
  std::unique_lock lock(mutex);
  doneChanged.wait(lock, [&done] { return done; });
  if (error) std::rethrow_exception(error);
}
