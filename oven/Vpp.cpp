// The V++ switch: one button toggles the auxiliary supply's line.
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"

void vppButtonClick() {
  const bool switchOn = !Sv().VppOn;
  SetPortALine(Sv().Boards, VppLine, switchOn);
  Sv().VppOn = switchOn;
  RecordEvent(switchOn ? EventKind::VppOn : EventKind::VppOff, 0, 0);
}
