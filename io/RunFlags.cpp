/*
 * Holds the run-time state as plain globals and derives two answers from it: whether the alarm
 * line is still needed and whether a monitoring cycle is due. Both are worked out afresh on each
 * call and store nothing, so they follow the variables at once.
 */
#include "io/RunFlags.h"

#include "platform/Clock.h"

#include <algorithm>

ZoneArray<bool> ZoneRunning;
ZoneArray<bool> ZoneFault;
ZoneArray<bool> ZoneStarted;
bool VppOn = false;
int SequencingZone = 0;
bool AbortSequence = false;
bool TempControlOn = false;
bool OverTempFault = false;
bool OvenFault = false;
bool ResettingAll = false;
int ActualTemp = 0;
int UnreadTempCycles = 0;
bool TempSensorFault = false;
std::optional<int> LastTempReading = 0;
PsArray<PsReading> PsReadings;
std::optional<QDateTime> CycleClock;
std::optional<uint32_t> CycleBeganTick;
int CoolingTempLimit = 0;
PsArray<bool> SwitchOffUnconfirmed;
ZoneArray<uint32_t> SwitchOffSince;
ZoneArray<bool> ZoneStillPowered;
QString ResetAllCause;
ZoneArray<QString> ZoneResetBy;
bool Unguarded = false;
bool AlarmListHoldsLine = false;

// OvenFault and ZoneFault do not count by themselves.
bool AlarmNeeded() {
  return OverTempFault || TempSensorFault || Unguarded || AlarmListHoldsLine ||
         std::any_of(ZoneStillPowered.begin(), ZoneStillPowered.end(), [](bool powered) { return powered; });
}

// Unsigned subtraction survives the wrap: begun at 0xFFFFFF00, now 0x000002E8 gives 1000, so the
// cycle is due.
bool CycleDue() { return !CycleBeganTick || TickCount() - *CycleBeganTick >= kCycleIntervalMs; }

// Must list every variable defined above; one left out would keep its old value.
void ResetRunFlags() {
  ZoneRunning.fill(false);
  ZoneFault.fill(false);
  ZoneStarted.fill(false);
  VppOn = false;
  SequencingZone = 0;
  AbortSequence = false;
  TempControlOn = false;
  OverTempFault = false;
  OvenFault = false;
  ResettingAll = false;
  ActualTemp = 0;
  UnreadTempCycles = 0;
  TempSensorFault = false;
  // 0, not empty: empty means a failed reading.
  LastTempReading = 0;
  PsReadings.fill({});
  CycleClock.reset();
  CycleBeganTick.reset();
  CoolingTempLimit = 0;
  SwitchOffUnconfirmed.fill(false);
  SwitchOffSince.fill(0);
  ZoneStillPowered.fill(false);
  ResetAllCause.clear();
  ZoneResetBy.fill(QString());
  Unguarded = false;
  AlarmListHoldsLine = false;
}
