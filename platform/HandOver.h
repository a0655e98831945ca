#pragma once
// Values handed from supervision's thread to the window's: supervision publishes, a view
// shows. Called on the window's thread the value is handled at once (the tests run both sides
// on one thread); from another thread it is queued to the window's event loop and dropped if
// the receiving view has gone meanwhile. The sender never waits for the view.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Every value, in order. receiver lives on the application's (the window's) thread.
template <typename T>
std::function<void(const T&)> EachOnThreadOf(QObject* receiver, std::function<void(const T&)> handle) {
  return [guard = QPointer<QObject>(receiver), home = receiver->thread(), handle = std::move(handle)](const T& value) {
    if (QThread::currentThread() == home) {
      if (guard) handle(value);
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, handle, value] { if (guard) handle(value); }, Qt::QueuedConnection);
  };
}

// Only the latest value: those that come while the view is busy replace each other, so a slow
// view never builds a queue; one hand-over is pending at most.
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
  return [home = receiver->thread(), slot, show](const T& value) {
    bool pending = false;
    {
      std::lock_guard lock(slot->mutex);
      pending = slot->latest.has_value();
      slot->latest = value;
    }
    if (QThread::currentThread() == home) show();
    else if (!pending) QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
  };
}
