/*
 * Holds one shared progress record, which a SequenceShown replaces for its scope and then puts
 * back.
 */
#include "journal/SequenceProgress.h"

#include "platform/Clock.h"

namespace {
SequenceProgress progress;
}

const SequenceProgress& CurrentSequence() { return progress; }

void ShowSequenceStep(int step, int supply) {
  progress.step = step;
  progress.supply = supply;
  progress.pausing = false;
}

void ShowSequencePause(uint32_t ms) {
  if (progress.zone == 0) return;
  progress.supply = 0;
  progress.pausing = true;
  progress.pauseEnd = TickCount() + ms;
}

// previous_ is set before the body overwrites progress; the destructor relies on that order.
SequenceShown::SequenceShown(int zone, bool poweringUp) : previous_(progress) {
  progress = SequenceProgress{zone, poweringUp};
}

SequenceShown::~SequenceShown() { progress = previous_; }
