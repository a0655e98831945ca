// What the supply rows of the zone panels change in Setup: a zone's entries taken and checked
// at its start, the enable boxes and the step lists.
#include "zones/SupplyRows.h"

#include "state/SupervisionState.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "zones/Zones.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kInPanel = QStringLiteral("(the zone's row in the panel)");
const QString kInSettings = QStringLiteral("(Settings > Power Supplies)");

// A voltage as the operator typed or stored it: two decimals, more when two would round it.
QString VoltsText(double volts) {
  const QString two = QString::number(volts, 'f', 2);
  return two.toDouble() == volts ? two : QString::number(volts, 'g', 12);
}

QString MaxVoltsText(int n) { return QString::number(Sv().Setup.MaxVoltsTenths[n] / 10.0, 'f', 1); }

// What is wrong with supply n's stored set voltage and where to change it.
QString SetVoltsDetail(int n) {
  const double volts = Sv().Setup.SetVolts[n];
  if (std::isnan(volts)) return QStringLiteral("%1: the set voltage is not a number %2").arg(SupplyLabel(n), kInPanel);
  if (volts < 0.0) return QStringLiteral("%1: %2 V is below 0 V %3").arg(SupplyLabel(n), VoltsText(volts), kInPanel);
  return QStringLiteral("%1: %2 V is above Max V %3 V %4").arg(SupplyLabel(n), VoltsText(volts), MaxVoltsText(n), kInSettings);
}

// The same for its stored tolerance.
QString ToleranceDetail(int n) {
  const double tolerance = Sv().Setup.Tolerance[n];
  if (std::isnan(tolerance)) return QStringLiteral("%1: the tolerance is not a number %2").arg(SupplyLabel(n), kInPanel);
  if (tolerance < 0.0) return QStringLiteral("%1: tolerance %2 V is negative %3").arg(SupplyLabel(n), VoltsText(tolerance), kInPanel);
  return QStringLiteral("%1: tolerance %2 V is above Max V %3 V %4").arg(SupplyLabel(n), VoltsText(tolerance), MaxVoltsText(n), kInSettings);
}

// A tolerance typed that is not a number only informs: the stored one is used.
QString UntypedToleranceDetail(int n) {
  const QString stays = std::isfinite(Sv().Setup.Tolerance[n]) ? QStringLiteral("; the start keeps %1 V").arg(VoltsText(Sv().Setup.Tolerance[n]))
                                                          : QString();
  return QStringLiteral("%1: the tolerance typed is not a number%2 %3").arg(SupplyLabel(n), stays, kInPanel);
}

// Stores what converts of supply n's entry and checks the values then stored; its refusals
// in check order.
std::vector<EntryRefusal> TakeSupplyEntry(int n, const SupplyEntry& entry) {
  std::vector<EntryRefusal> refused;
  Sv().Setup.PsEnabled[n] = entry.enabled ? 1 : 0;
  if (entry.volts) Sv().Setup.SetVolts[n] = *entry.volts;
  else
    refused.push_back({n, false, QStringLiteral("Error in PS set point format"), true,
                       QStringLiteral("%1: the set voltage typed is not a number %2").arg(SupplyLabel(n), kInPanel)});
  if (entry.tolerance) Sv().Setup.Tolerance[n] = *entry.tolerance;
  else refused.push_back({n, true, QStringLiteral("Error in PS Tolerance format"), false, UntypedToleranceDetail(n)});
  // Written as "not within" so that a value that is not a number (from a damaged setup
  // file) is refused too.
  const double maxVolts = Sv().Setup.MaxVoltsTenths[n] / 10.0;
  if (!(Sv().Setup.SetVolts[n] >= 0.0 && Sv().Setup.SetVolts[n] <= maxVolts))
    refused.push_back({n, false, QStringLiteral("PS set Voltage out of range"), true, SetVoltsDetail(n)});
  if (!(Sv().Setup.Tolerance[n] >= 0.0)) {
    refused.push_back({n, true, QStringLiteral("PS tolerance is negative."), true, ToleranceDetail(n)});
  } else if (!(Sv().Setup.Tolerance[n] <= maxVolts)) {
    // A tolerance wider than anything the supply can produce would never trip its zone.
    refused.push_back({n, true, QStringLiteral("PS %1 tolerance above its maximum voltage").arg(n), true, ToleranceDetail(n)});
  }
  return refused;
}

// The entry of supply n, or one that keeps what is stored.
SupplyEntry EntryOf(int n, const std::vector<SupplyEntry>& entries) {
  const auto found = std::find_if(entries.begin(), entries.end(), [n](const SupplyEntry& e) { return e.ps == n; });
  if (found != entries.end()) return *found;
  return {n, Sv().Setup.PsEnabled[n] != 0, Sv().Setup.SetVolts[n], Sv().Setup.Tolerance[n]};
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
  Sv().Setup.PsEnabled[n] = enabled ? 1 : 0;
}

void ApplySupplyStep(int n, bool powerUp, int step) {
  if (n < 1 || n > kPsCount) return;
  (powerUp ? Sv().Setup.UpOrder : Sv().Setup.DownOrder)[n] = step;
}
