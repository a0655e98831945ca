#include "zones/SwitchOffCheck.h"

#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "platform/Clock.h"
#include "setup/SupplyNames.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QStringList>
#include <cmath>

namespace {
// The last reading of each supply whose switch-off is watched; NaN while not measured.
PsArray<double> lastReading = [] {
  PsArray<double> readings;
  readings.fill(std::nan(""));
  return readings;
}();
// When 0 V was last written to each supply by a switch-off.
PsArray<uint32_t> switchedOffAt{};

std::vector<int> Unconfirmed(int zone) {
  std::vector<int> supplies;
  for (int n : ZoneSupplies(zone))
    if (Sv().SwitchOffUnconfirmed[n]) supplies.push_back(n);
  return supplies;
}

// The supplies to write 0 V again: those read live once their switch-off had time to show, or
// all of a zone declared still powered.
std::vector<int> ReadLive(int zone, const std::vector<int>& unconfirmed) {
  if (Sv().ZoneStillPowered[zone]) return unconfirmed;
  std::vector<int> supplies;
  for (int n : unconfirmed)
    if (!std::isnan(lastReading[n])) supplies.push_back(n);
  return supplies;
}

QString BoardOf(int ps) {
  if (PsOutputChannel(ps) == 0) return QStringLiteral("PCI-A12-16A");
  return Sv().Boards.Dac16 ? QStringLiteral("PCI-DA12-16") : QStringLiteral("PCI-DA12-8");
}

// "reads 3.05 V"; a reading that two decimals would round onto the limit gets three ("reads
// 0.503 V", not "0.50 V" beside a limit of 0.5 V).
QString ReadingText(int n) {
  const double volts = lastReading[n];
  if (std::isnan(volts)) return QStringLiteral("not measured");
  const int decimals = std::abs(volts - kSwitchedOffVolts) < 0.005 ? 3 : 2;
  return QStringLiteral("reads %1 V").arg(volts, 0, 'f', decimals);
}

// "PS 8 reads 3.05 V; PS 9 not measured", for the journal.
QString JournalDetails(const std::vector<int>& supplies) {
  QStringList parts;
  for (int n : supplies) parts << QStringLiteral("PS %1 %2").arg(n).arg(ReadingText(n));
  return parts.join(QStringLiteral("; "));
}

QString OperatorMessage(int zone, const std::vector<int>& supplies) {
  QStringList live;
  QStringList boards;
  for (int n : supplies) {
    live << QStringLiteral("%1 %2").arg(SupplyLabel(n), ReadingText(n));
    if (!boards.contains(BoardOf(n))) boards << BoardOf(n);
  }
  const QString what = supplies.size() == 1
                           ? QStringLiteral("Its output on the %1 was set to 0 V and is written again every monitoring "
                                            "cycle; the alarm is raised until it reads 0 V. Switch this supply off by hand")
                           : QStringLiteral("Their outputs on the %1 were set to 0 V and are written again every "
                                            "monitoring cycle; the alarm is raised until they read 0 V. Switch these "
                                            "supplies off by hand");
  return QStringLiteral("%1 is still powered after its switch-off: %2. %3, then check the output board and the wiring.")
      .arg(ZoneLabel(zone), live.join(QStringLiteral("; ")), what.arg(boards.join(QStringLiteral(" and "))));
}

void RaiseAlarm() {
  FirstError errors;
  errors.Run([] { SetPortALine(Sv().Boards, AlarmLine, true); });
}

// The alarm goes back only when nothing else of the program holds it.
void ReleaseAlarmIfUnheld() {
  if (AlarmNeeded()) return;
  FirstError errors;
  errors.Run([] { SetPortALine(Sv().Boards, AlarmLine, false); });
}

void Confirmed(int zone) {
  if (!Sv().ZoneStillPowered[zone]) return;
  Sv().ZoneStillPowered[zone] = false;
  RecordEvent(EventKind::SwitchOffConfirmed, zone, 0, QStringLiteral("every supply reads 0 V"));
  ReleaseAlarmIfUnheld();
}

// Writes 0 V again; a write that fails is tried again next cycle.
void RewriteZero(const std::vector<int>& supplies) {
  FirstError errors;
  SwitchOff(supplies, errors);
}
}  // namespace

void ExpectSwitchOff(int zone, const std::vector<int>& supplies) {
  for (int n : supplies) {
    Sv().SwitchOffUnconfirmed[n] = true;
    lastReading[n] = std::nan("");
    switchedOffAt[n] = TickCount();
  }
  if (!supplies.empty()) Sv().SwitchOffSince[zone] = TickCount();
}

void ForgetSwitchOff(int zone) {
  for (int n : ZoneSupplies(zone)) Sv().SwitchOffUnconfirmed[n] = false;
  Confirmed(zone);
}

void NoteSupplyReading(int n, double volts) {
  if (TickCount() - switchedOffAt[n] >= kSwitchOffSettleMs) NoteSettledReading(n, volts);
}

void NoteSettledReading(int n, double volts) {
  if (!Sv().SwitchOffUnconfirmed[n]) return;
  lastReading[n] = volts;
  if (volts <= kSwitchedOffVolts) Sv().SwitchOffUnconfirmed[n] = false;
}

std::vector<QString> EndSwitchOffCycle() {
  std::vector<QString> messages;
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    const std::vector<int> live = Unconfirmed(zone);
    if (live.empty()) {
      Confirmed(zone);
      continue;
    }
    RewriteZero(ReadLive(zone, live));
    if (TickCount() - Sv().SwitchOffSince[zone] >= kSwitchOffConfirmMs && !Sv().ZoneStillPowered[zone])
      messages.push_back(DeclareStillPowered(zone, live));
  }
  return messages;
}

QString DeclareStillPowered(int zone, const std::vector<int>& supplies) {
  for (int n : supplies) Sv().SwitchOffUnconfirmed[n] = true;
  Sv().ZoneStillPowered[zone] = true;
  RecordEvent(EventKind::SwitchOffNotConfirmed, zone, 0, JournalDetails(supplies));
  RaiseAlarm();
  return OperatorMessage(zone, supplies);
}
