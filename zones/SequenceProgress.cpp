/*
 * Keeps the progress of the running sequence in supervision's state and calls the one observer
 * after each write, even when the values are the same.
 */
#include "zones/SequenceProgress.h"

#include "platform/Clock.h"
#include "state/SupervisionState.h"

namespace {
std::function<void()> observer;

SequenceProgress& Progress() { return Sv().Sequence; }

void Changed() {
  if (observer) observer();
}
}  // namespace

const SequenceProgress& CurrentSequence() { return Progress(); }

void SetSequenceObserver(std::function<void()> newObserver) { observer = std::move(newObserver); }

void ShowSequenceStep(int step, int supply) {
  Progress().step = step;
  Progress().supply = supply;
  Progress().pausing = false;
  Changed();
}

void ShowSequencePause(uint32_t ms) {
  // With no sequence running, the state stays idle and the observer is not called.
  if (Progress().zone == 0) return;
  Progress().supply = 0;
  Progress().pausing = true;
  Progress().pauseEnd = TickCount() + ms;
  Changed();
}

void ShowSequenceBegun(int zone, bool poweringUp) {
  // Step, supply and pause return to their defaults, so nothing of the previous sequence shows.
  Progress() = SequenceProgress{zone, poweringUp};
  Changed();
}

void ShowSequenceEnded() {
  Progress() = SequenceProgress{};
  Changed();
}
