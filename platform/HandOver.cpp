#include "platform/HandOver.h"

#include <condition_variable>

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
  struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  } completion;
  PostTo(target, [&work, &completion] {
    struct Signal {
      Completion& c;
      ~Signal() {
        std::lock_guard lock(c.mutex);
        c.done = true;
        c.changed.notify_one();
      }
    } signal{completion};
    work();
  });
  std::unique_lock lock(completion.mutex);
  completion.changed.wait(lock, [&completion] { return completion.done; });
}
