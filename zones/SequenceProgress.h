#pragma once
// What a power-up or power-down is doing now, for the status line: the zone, the step, the
// supply settling and the end of the current pause. The sequences set it; nothing reads it
// inside the cycle.
#include <cstdint>
#include <functional>

struct SequenceProgress {
  int zone = 0;  // 0: no sequence runs
  bool poweringUp = true;
  int step = 0;
  int supply = 0;           // the supply being switched and settling, 0 while pausing
  uint32_t pauseEnd = 0;    // TickCount() at which the current pause ends, when pausing
  bool pausing = false;
  bool operator==(const SequenceProgress&) const = default;
};

const SequenceProgress& CurrentSequence();
// Called whenever the progress changes, so that whoever shows it is told at once. One observer; an empty function removes it.
void SetSequenceObserver(std::function<void()> observer);
void ShowSequenceStep(int step, int supply);
void ShowSequencePause(uint32_t ms);

// A zone's sequence has begun; and no sequence runs any more.
void ShowSequenceBegun(int zone, bool poweringUp);
void ShowSequenceEnded();
