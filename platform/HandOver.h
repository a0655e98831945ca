#pragma once
// Work and values handed from one thread's event loop to another's: supervision publishes, a
// view shows; a view sends a command, supervision carries it out. Qt's event queue orders the
// two threads already, but through atomics that ThreadSanitizer cannot see in the system's
// uninstrumented Qt, so every hand-over also passes a mutex of its own on both sides: the
// order is then plain to it, and a report means a real race in the program.
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Queues work to the event loop of target's thread; dropped if target has gone by then.
void PostTo(QObject* target, std::function<void()> work);
// Runs work on target's thread: at once when called there, otherwise queued as PostTo does.
void RunOn(QObject* target, std::function<void()> work);
// Runs work on target's thread and waits until it is done; at once when called there. An
// exception it throws is thrown here. target must stay until then.
void RunOnAndWait(QObject* target, const std::function<void()>& work);

// Every value, in order, to receiver's thread: handled at once when called there (the tests
// run both sides on one thread), otherwise queued; dropped if receiver has gone meanwhile.
template <typename T>
std::function<void(const T&)> EachOnThreadOf(QObject* receiver, std::function<void(const T&)> handle) {
  return [guard = QPointer<QObject>(receiver), home = receiver->thread(), handle = std::move(handle)](const T& value) {
    if (QThread::currentThread() != home) {
      PostTo(guard.data(), [guard, handle, value] { if (guard) handle(value); });
      return;
    }
    if (guard) handle(value);
  };
}

// Only the latest value: those that come while the receiver is busy replace each other, so a
// slow receiver never builds a queue; one hand-over is pending at most.
template <typename T>
std::function<void(const T&)> LatestOnThreadOf(QObject* receiver, std::function<void(const T&)> handle) {
  struct Slot {
    std::mutex mutex;
    std::optional<T> latest;
  };
  auto slot = std::make_shared<Slot>();
  auto show = [guard = QPointer<QObject>(receiver), slot, handle = std::move(handle)] {
    std::optional<T> taken;
    {
      std::lock_guard lock(slot->mutex);
      taken.swap(slot->latest);
    }
    if (taken && guard) handle(*taken);
  };
  return [target = QPointer<QObject>(receiver), home = receiver->thread(), slot, show](const T& value) {
    bool pending = false;
    {
      std::lock_guard lock(slot->mutex);
      pending = slot->latest.has_value();
      slot->latest = value;
    }
    if (QThread::currentThread() == home) show();
    else if (!pending) PostTo(target.data(), show);
  };
}
