// The V++ switch: one button toggles the auxiliary supply's line; its caption names the
// action a click performs and is the only record of the state.
#include "io/Boards.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "ui/MainControls.h"

#include <QPushButton>

void vppButtonClick(QObject*) {
  QPushButton* button = Controls.vppButton;
  const bool switchOn = button->text() == QStringLiteral("On");
  SetPortALine(VppLine, switchOn);
  button->setText(switchOn ? QStringLiteral("Off") : QStringLiteral("On"));
  RecordEvent(switchOn ? EventKind::VppOn : EventKind::VppOff, 0, 0);
}
