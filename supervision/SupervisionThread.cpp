#include "supervision/SupervisionThread.h"

#include "platform/HandOver.h"
#include "supervision/Supervision.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {
struct Running {
  std::unique_ptr<QThread> thread;
  Supervision* supervision = nullptr;
  std::vector<QObject*> moved;
};
Running running;
std::function<void()> synchronousTurn;

// Work handed to supervision, and then what the tests' event loop stands in for.
void CarryThenTurn(const std::function<void()>& work) {
  work();
  if (!running.thread && synchronousTurn) synchronousTurn();
}
// The object queued work runs with: supervision on its thread, else the application.
QObject* Target() { return running.supervision ? static_cast<QObject*>(running.supervision) : QCoreApplication::instance(); }
}  // namespace

void StartSupervisionThread(Supervision& supervision, const std::vector<QObject*>& helpers) {
  if (running.thread) return;
  running.thread = std::make_unique<QThread>();
  running.thread->setObjectName(QStringLiteral("supervision"));
  running.supervision = &supervision;
  running.moved = helpers;
  running.moved.insert(running.moved.begin(), &supervision);
  for (QObject* object : running.moved) object->moveToThread(running.thread.get());
  supervision.ownedState().HandTo(running.thread.get());
  running.thread->start(QThread::HighPriority);
}

void StopSupervisionThread() {
  if (!running.thread) return;
  QThread* home = QThread::currentThread();
  InSupervisionAndWait([home] {
    // Every timer of the moved objects stops here: a timer that moved running would be
    // re-registered on the calling thread by an event that its loop, ending, never takes.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (QObject* object : running.moved) {
      for (QTimer* timer : object->findChildren<QTimer*>()) timer->stop();
      if (dispatcher) dispatcher->unregisterTimers(object);  // its own (startTimer)
      object->moveToThread(home);
    }
    QThread::currentThread()->quit();  // its event loop ends once this returns
  });
  running.thread->wait();
  running.supervision->ownedState().HandTo(home);  // its thread has ended
  running = Running{};
}

bool OnSupervisionThread() { return !running.thread || QThread::currentThread() == running.thread.get(); }

void InSupervision(std::function<void()> work) {
  if (OnSupervisionThread()) CarryThenTurn(work);
  else PostTo(Target(), std::move(work));
}

void InSupervisionAndWait(const std::function<void()>& work) {
  if (OnSupervisionThread()) CarryThenTurn(work);
  else RunOnAndWait(Target(), work);
}

void LaterInSupervision(std::function<void()> work) {
  PostTo(Target(), [work = std::move(work)] { CarryThenTurn(work); });
}

void SetSynchronousTurn(std::function<void()> turn) { synchronousTurn = std::move(turn); }
