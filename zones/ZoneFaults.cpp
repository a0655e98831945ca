// Zone trips, zone resets and the Reset buttons.
#include "io/AnalogOut.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"
#include "zones/SwitchOffCheck.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

namespace {
QString ResetDetails() {
  if (!Sv().ResettingAll) return QStringLiteral("by the operator");
  QString details = QStringLiteral("by a reset of everything");
  if (!Sv().ResetAllCause.isEmpty()) details += QStringLiteral(": ") + Sv().ResetAllCause;
  return details;
}
}  // namespace

bool ZoneLive(int zone) { return Sv().ZoneRunning[zone] || Sv().ZoneFault[zone] || ZoneBeingSwitched() == zone; }

void SwitchOff(const std::vector<int>& supplies, FirstError& errors) {
  // Each write runs on its own, so one that throws does not keep the remaining supplies from
  // getting their 0 V; the caller rethrows the error.
  for (int n : supplies) errors.Run([n] { SetPsVoltage(Sv().Boards, n, RangeOf(n), 0.0); });
}

void TripZoneFault(int zone) {
  std::vector<int> enabled;
  for (int n : ZoneSupplies(zone))
    if (Sv().Setup.PsEnabled[n] != 0) enabled.push_back(n);
  FirstError errors;
  SwitchOff(enabled, errors);
  // Comes after the writes, so the settling time counts from them, and includes supplies whose
  // write failed, so their readings are still watched.
  ExpectSwitchOff(zone, enabled);
  Sv().ZoneFault[zone] = true;
  Sv().ZoneRunning[zone] = false;
  // Rethrown last: the zone is marked tripped and not running even when a write failed.
  errors.RethrowIfAny();
}

void ResetZoneOutputs(int zone) {
  FirstError errors;
  // Unlike a trip, this writes 0 V to the zone's disabled supplies too.
  SwitchOff(ZoneSupplies(zone), errors);
  ExpectSwitchOff(zone, ZoneSupplies(zone));
  Sv().ZoneFault[zone] = false;
  errors.RethrowIfAny();
}

void ZoneResetBtnClick(int zone) {
  if (zone < 1 || zone > kZoneCount) return;
  // A reset of a zone that was stopped changes nothing worth recording or showing.
  std::optional<RecordWhenDone> record;
  if (ZoneLive(zone)) {
    record.emplace(EventKind::ZoneReset, zone, 0, ResetDetails());
    if (Sv().ResettingAll && !Sv().ResetAllCause.isEmpty()) Sv().ZoneResetBy[zone] = Sv().ResetAllCause;
  }
  FirstError errors;
  if (Sv().ZoneFault[zone]) {
    errors.Run([zone] { ResetZoneOutputs(zone); });
  } else {
    Sv().ZoneRunning[zone] = false;
    SwitchOff(ZoneSupplies(zone), errors);
    ExpectSwitchOff(zone, ZoneSupplies(zone));
    // SequencingZone is set by a power-up only; its next tick sees the flag and ends without
    // switching on another supply. A power-down in progress runs on to its last step.
    if (Sv().SequencingZone == zone) Sv().AbortSequence = true;
  }
  // Cleared before any rethrow, so a failed write does not leave the zone counted as started.
  Sv().ZoneStarted[zone] = false;
  errors.RethrowIfAny();
}
