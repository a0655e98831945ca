#pragma once
// Run-time flags shared by every subsystem; false or 0 at process start, cleared with the
// channel map at start-up.
#include "platform/IndexedArray.h"

#include <QDateTime>
#include <optional>
#include <QString>
#include <cstdint>

extern ZoneArray<bool> ZoneRunning;  // the zone is up and supervised
extern ZoneArray<bool> ZoneFault;    // the zone has tripped and waits for its reset
extern ZoneArray<bool> ZoneStarted;  // started and neither stopped nor reset since: its button offers Stop
extern bool VppOn;                   // the auxiliary V++ supply is switched on
extern int SequencingZone;           // zone whose power-up is in progress, 0 = none
extern bool AbortSequence;           // a zone reset asked the running power-up to stop
extern bool TempControlOn;           // temperature control is on
extern bool OverTempFault;           // over-temperature latched until the operator's reset
extern bool OvenFault;               // the oven fault input tripped and has not returned
extern bool ResettingAll;            // ResetAll is pressing the reset buttons
extern int ActualTemp;               // last measured oven temperature, whole degrees Celsius
extern int UnreadTempCycles;         // monitoring cycles in a row whose temperature reading failed
extern int CoolingTempLimit;          // over-temperature limit while the chamber cools to a lowered set point, 0 = none
extern bool TempSensorFault;         // control stopped for an unreadable temperature, until the oven's Reset
extern std::optional<int> LastTempReading;  // the oven step's last reading (none: it failed); 0 before the first

// A supply's reading in the last monitoring cycle; missing when it could not be measured.
struct PsReading {
  double volts = 0;
  double amps = 0;
  bool missing = false;
};
extern PsArray<PsReading> PsReadings;
extern std::optional<QDateTime> CycleClock;  // the clock as the last cycle read it
extern std::optional<uint32_t> CycleBeganTick;  // TickCount() when the last monitoring cycle began
inline constexpr uint32_t kCycleIntervalMs = 1000;  // Timer1's: the cycle runs once a second
// Switch-offs checked by measurement: 0 V written to the supply and not yet read back as off.
extern PsArray<bool> SwitchOffUnconfirmed;
extern ZoneArray<uint32_t> SwitchOffSince;  // TickCount() of the zone's latest 0 V writes
extern ZoneArray<bool> ZoneStillPowered;   // the zone's switch-off failed: alarm raised, 0 V rewritten
extern QString ResetAllCause;              // what ResetAll is resetting everything for ("over-temperature")
extern ZoneArray<QString> ZoneResetBy;     // the cause that reset the live zone, until it starts again
extern bool Unguarded;               // the guard process has ended and no new one could be started
extern bool AlarmListHoldsLine;      // an alarm chosen to drive the line is active and not acknowledged

// Whether anything still needs the alarm line: a latched over-temperature, an unread
// temperature, a missing guard, a zone whose switch-off is not confirmed, or an alarm of a
// kind the operator chose to drive the line.
bool AlarmNeeded();

// Whether a monitoring cycle is due: a second has passed since the last one began (also across
// the tick count's wrap-around), or none has run yet. Waits that poll the ports run one when it is.
bool CycleDue();

// Back to the process-start state of every flag (used when a program instance is rebuilt).
void ResetRunFlags();
