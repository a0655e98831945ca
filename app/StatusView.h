#pragma once
// The main window's rendering of what supervision publishes: the readings, the oven
// temperature and the clock of the last monitoring cycle, the captions of the switches, and
// the fault pictures (a latched fault's flashes on the flash timer).
#include "supervision/OvenStatus.h"

// The clock box's text: the locale's short date and, unless it is midnight, its long time.
QString ClockText(const QDateTime& now);
// Running, being switched or tripped, as the status shows the zone: its supply limits and
// entries stay as they are until it stops.
inline bool ZoneLiveIn(const OvenStatus& status, int zone) { return status.zones[zone].state != ZoneState::Stopped; }
// Shows status on the main window's controls and keeps it as the status shown.
void RenderStatus(const OvenStatus& status);
// The status last handed to the window (number 0 before the first): what the window's own
// decisions go by (a click, a dialog's record, the close question), never supervision's state.
const OvenStatus& ShownStatus();
// The flash timer flashes the pictures of the faults latched in the last status rendered, in
// turn, and stops once none is.
inline constexpr int kFlashIntervalMs = 250;
void ConnectFlashTimer();
