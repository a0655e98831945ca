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
// Called whenever the progress changes: a settle wait does not pump events, so whoever shows
// the progress repaints at once. One observer; an empty function removes it.
void SetSequenceObserver(std::function<void()> observer);
void ShowSequenceStep(int step, int supply);
void ShowSequencePause(uint32_t ms);

// Marks a zone's sequence for its lifetime.
class SequenceShown {
 public:
  SequenceShown(int zone, bool poweringUp);
  ~SequenceShown();
  SequenceShown(const SequenceShown&) = delete;
  SequenceShown& operator=(const SequenceShown&) = delete;

 private:
  SequenceProgress previous_;
};
