#pragma once
// A power-up or power-down in progress, as supervision's state keeps it: the plan fixed at its
// start and where it stands. The sequences' ticks (zones/ZoneSequences.cpp) advance it.
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A supply of a sequence's plan: its enable and its step in that sequence (up or down) as
// they were when the sequence started.
struct PlannedSupply {
  int ps = 0;
  bool enabled = false;
  int32_t step = 0;
};

// What a power-up or power-down does, fixed when it starts: the zone's supplies with their
// enables and steps, and the step delay. A change made meanwhile (an Up or Down list, the
// settings' step delay) is stored for the next sequence and does not touch this one; the
// enables and set voltages of a zone in a sequence are not changed until it ends.
struct SequencePlan {
  int zone = 0;
  bool poweringUp = false;
  std::vector<PlannedSupply> supplies;
  uint32_t stepDelayMs = 0;
};

// What a sequence does in its current tick.
enum class Phase {
  Switch,  // write the step's next supply, or pause when the step has none left
  Settle,  // read the supply written until it is within its tolerance or the step delay ends
  Fall,    // read the supply switched off until it reads 0 V or two seconds have passed
  Pause,   // run the monitoring cycle until the step delay has passed
};

// A sequence in progress: its plan and where it stands. Supervision's state keeps the one in
// progress (none when no zone is being switched).
struct SequenceRun {
  SequencePlan plan;
  int step = 1;
  std::size_t next = 0;   // the plan's next supply to look at in this step
  bool stepUsed = false;  // the step has switched a supply
  Phase phase = Phase::Switch;
  int ps = 0;             // the supply settling or falling
  Deadline deadline{0};   // of the wait or the pause
  PowerDownDone then;     // a power-down's caller, told how it ended
};
