#pragma once
// Supervision's run-time flags: false or 0 at the start of a program instance.
#include "platform/IndexedArray.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// A supply's reading in the last monitoring cycle; missing when it could not be measured.
struct PsReading {
  double volts = 0;
  double amps = 0;
  bool missing = false;
};

inline constexpr uint32_t kCycleIntervalMs = 1000;  // Timer1's: the cycle runs once a second

struct RunFlags {
  ZoneArray<bool> ZoneRunning{};  // the zone is up and supervised
  ZoneArray<bool> ZoneFault{};    // the zone has tripped and waits for its reset
  ZoneArray<bool> ZoneStarted{};  // started and neither stopped nor reset since: its button offers Stop
  bool VppOn = false;             // the auxiliary V++ supply is switched on
  int SequencingZone = 0;         // zone whose power-up is in progress, 0 = none
  bool AbortSequence = false;     // a zone reset asked the running power-up to stop
  bool TempControlOn = false;     // temperature control is on
  bool OverTempFault = false;     // over-temperature latched until the operator's reset
  bool OvenFault = false;         // the oven fault input tripped and has not returned
  bool ResettingAll = false;      // ResetAll is pressing the reset buttons
  int ActualTemp = 0;             // last measured oven temperature, whole degrees Celsius
  int UnreadTempCycles = 0;       // monitoring cycles in a row whose temperature reading failed
  int CoolingTempLimit = 0;       // over-temperature limit while the chamber cools to a lowered set point, 0 = none
  bool TempSensorFault = false;   // control stopped for an unreadable temperature, until the oven's Reset
  std::optional<int> LastTempReading = 0;  // the oven step's last reading (none: it failed); 0 before the first

  PsArray<PsReading> PsReadings{};
  std::optional<QDateTime> CycleClock;      // the clock as the last cycle read it
  std::optional<uint32_t> CycleBeganTick;   // TickCount() when the last monitoring cycle began
  // Switch-offs checked by measurement: 0 V written to the supply and not yet read back as off.
  PsArray<bool> SwitchOffUnconfirmed{};
  ZoneArray<uint32_t> SwitchOffSince{};     // TickCount() of the zone's latest 0 V writes
  ZoneArray<bool> ZoneStillPowered{};       // the zone's switch-off failed: alarm raised, 0 V rewritten
  QString ResetAllCause;                    // what ResetAll is resetting everything for ("over-temperature")
  ZoneArray<QString> ZoneResetBy{};         // the cause that reset the live zone, until it starts again
  bool Unguarded = false;                   // the guard process has ended and no new one could be started
  bool AlarmListHoldsLine = false;          // an alarm chosen to drive the line is active and not acknowledged
};
