#pragma once
// Where supervision runs. Until StartSupervisionThread it runs on the thread that made it (the
// tests' own thread, in virtual time); the program then gives it a thread of its own, so that
// nothing the window does (a box, a paint, a hung display) holds up a trip. The window reaches
// supervision only through the functions here and the commands built on them; supervision
// reaches the window only through what it publishes (its status, its replies, its messages).
#include <QObject>
#include <functional>
#include <vector>

class Supervision;

// Moves supervision (with its timers) and the objects that work for it (the guard's keeper,
// the signs of life) onto a thread of their own and starts it; the objects must have no
// parent. Supervision runs on, uninterrupted: the cycle's timer is moved running.
void StartSupervisionThread(Supervision& supervision, const std::vector<QObject*>& helpers = {});
// Stops supervision's timers, brings every moved object back to the calling thread and ends
// the thread, waiting for it. Nothing is supervised afterwards: only for the program's end.
void StopSupervisionThread();
// Whether the caller runs on supervision's thread (always true while it has none).
bool OnSupervisionThread();

// Carries work out in supervision: at once when called on its thread, otherwise queued to it
// (in order, at its next turn: between two cycles, or at a sequence's next pause).
void InSupervision(std::function<void()> work);
// As InSupervision, but waits until the work is done. Supervision never waits for the window,
// so the wait is bounded by one turn of supervision; for the close only.
void InSupervisionAndWait(const std::function<void()>& work);
// Without a thread of its own (the tests' supervision on their own thread, in virtual time),
// runs after each piece of work handed to supervision: what its event loop's timers would do
// next (a sequence's ticks). An empty function for none.
void SetSynchronousTurn(std::function<void()> turn);
// Queued to supervision's thread always, even from that thread: after the current sequence
// or cycle has returned to the event loop.
void LaterInSupervision(std::function<void()> work);
