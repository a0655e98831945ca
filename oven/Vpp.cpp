// The V++ switch: one button toggles the auxiliary supply's line.
#include "io/Boards.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "oven/Oven.h"

void vppButtonClick() {
  const bool switchOn = !VppOn;
  SetPortALine(VppLine, switchOn);
  VppOn = switchOn;
  RecordEvent(switchOn ? EventKind::VppOn : EventKind::VppOff, 0, 0);
}
