// Zone trips, zone resets and the Reset buttons.
#include "io/AnalogOut.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

void SwitchOff(const std::vector<int>& supplies, FirstError& errors) {
  for (int n : supplies) errors.Run([n] { SetPsVoltage(n, 0.0); });
}

void TripZoneFault(int zone) {
  std::vector<int> enabled;
  for (int n : ZoneSupplies(zone))
    if (Setup.PsEnabled[n] != 0) enabled.push_back(n);
  FirstError errors;
  SwitchOff(enabled, errors);
  ZoneFault[zone] = true;
  ZoneRunning[zone] = false;
  errors.RethrowIfAny();
}

void ResetZoneOutputs(int zone) {
  FirstError errors;
  SwitchOff(ZoneSupplies(zone), errors);
  ZoneFault[zone] = false;
  errors.RethrowIfAny();
}

void ZoneResetBtnClick(int zone) {
  if (zone < 1 || zone > kZoneCount) return;
  const RecordWhenDone record(EventKind::ZoneReset, zone, 0,
                              ResettingAll ? QStringLiteral("by a reset of everything") : QStringLiteral("by the operator"));
  FirstError errors;
  if (ZoneFault[zone]) {
    errors.Run([zone] { ResetZoneOutputs(zone); });
  } else {
    ZoneRunning[zone] = false;
    SwitchOff(ZoneSupplies(zone), errors);
    if (SequencingZone == zone) AbortSequence = true;
  }
  ZoneStarted[zone] = false;
  errors.RethrowIfAny();
}
