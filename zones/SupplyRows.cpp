// What the supply rows of the zone panels change in Setup: a zone's entries taken and checked
// at its start, the enable boxes and the step lists.
#include "zones/SupplyRows.h"

#include "io/RunFlags.h"
#include "setup/SetupRecord.h"
#include "zones/Zones.h"

#include <algorithm>

namespace {
// Stores what converts of supply n's entry and checks the values then stored; its refusals
// in check order.
std::vector<EntryRefusal> TakeSupplyEntry(int n, const SupplyEntry& entry) {
  std::vector<EntryRefusal> refused;
  Setup.PsEnabled[n] = entry.enabled ? 1 : 0;
  if (entry.volts) Setup.SetVolts[n] = *entry.volts;
  else refused.push_back({n, false, QStringLiteral("Error in PS set point format"), true});
  if (entry.tolerance) Setup.Tolerance[n] = *entry.tolerance;
  else refused.push_back({n, true, QStringLiteral("Error in PS Tolerance format"), false});
  // Written as "not within" so that a value that is not a number (from a damaged setup
  // file) is refused too.
  const double maxVolts = Setup.MaxVoltsTenths[n] / 10.0;
  if (!(Setup.SetVolts[n] >= 0.0 && Setup.SetVolts[n] <= maxVolts))
    refused.push_back({n, false, QStringLiteral("PS set Voltage out of range"), true});
  if (!(Setup.Tolerance[n] >= 0.0)) {
    refused.push_back({n, true, QStringLiteral("PS tolerance is negative."), true});
  } else if (!(Setup.Tolerance[n] <= maxVolts)) {
    // A tolerance wider than anything the supply can produce would never trip its zone.
    refused.push_back({n, true, QStringLiteral("PS %1 tolerance above its maximum voltage").arg(n), true});
  }
  return refused;
}

// The entry of supply n, or one that keeps what is stored.
SupplyEntry EntryOf(int n, const std::vector<SupplyEntry>& entries) {
  const auto found = std::find_if(entries.begin(), entries.end(), [n](const SupplyEntry& e) { return e.ps == n; });
  if (found != entries.end()) return *found;
  return {n, Setup.PsEnabled[n] != 0, Setup.SetVolts[n], Setup.Tolerance[n]};
}
}  // namespace

std::vector<EntryRefusal> TakeZoneEntries(int zone, const std::vector<SupplyEntry>& entries) {
  std::vector<EntryRefusal> refused;
  for (int n : ZoneSupplies(zone)) {
    const std::vector<EntryRefusal> supply = TakeSupplyEntry(n, EntryOf(n, entries));
    refused.insert(refused.end(), supply.begin(), supply.end());
  }
  return refused;
}

bool EntriesAllowStart(const std::vector<EntryRefusal>& refused) {
  return std::none_of(refused.begin(), refused.end(), [](const EntryRefusal& r) { return r.stopsStart; });
}

// A supply's enable decides how its zone is supervised and switched off: while the zone is
// live a change waits for its next start, whose entries carry it.
void ApplySupplyEnabled(int n, bool enabled) {
  if (n < 1 || n > kPsCount || ZoneLive(ZoneOfSupply(n))) return;
  Setup.PsEnabled[n] = enabled ? 1 : 0;
}

void ApplySupplyStep(int n, bool powerUp, int step) {
  if (n < 1 || n > kPsCount) return;
  (powerUp ? Setup.UpOrder : Setup.DownOrder)[n] = step;
}
