#include "zones/SequenceProgress.h"

#include "platform/Clock.h"

namespace {
SequenceProgress progress;
std::function<void()> observer;

void Changed() {
  if (observer) observer();
}
}  // namespace

const SequenceProgress& CurrentSequence() { return progress; }

void SetSequenceObserver(std::function<void()> newObserver) { observer = std::move(newObserver); }

void ShowSequenceStep(int step, int supply) {
  progress.step = step;
  progress.supply = supply;
  progress.pausing = false;
  Changed();
}

void ShowSequencePause(uint32_t ms) {
  if (progress.zone == 0) return;
  progress.supply = 0;
  progress.pausing = true;
  progress.pauseEnd = TickCount() + ms;
  Changed();
}

void ShowSequenceBegun(int zone, bool poweringUp) {
  progress = SequenceProgress{zone, poweringUp};
  Changed();
}

void ShowSequenceEnded() {
  progress = SequenceProgress{};
  Changed();
}
