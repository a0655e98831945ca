/*
 * Assembles a complete snapshot of the supervision state, numbers it and hands it to a single
 * sink. PublishStatus sets the order: the window is judged, the alarms are updated, then the
 * status is built, stored and delivered. The receiver answers through NoteStatusTaken, and the
 * next publication compares that number with the last one sent to tell whether the window still
 * keeps up. That number crosses threads, which is why it is atomic.
 */
#include "supervision/StatusPublisher.h"

#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "logging/DataLog.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "setup/SetupRecord.h"
#include "supervision/BurnInRun.h"
#include "zones/Zones.h"

#include <algorithm>
#include <atomic>

namespace {
// Its number doubles as the publication counter.
OvenStatus last;
bool guarded = false;
std::function<void(const OvenStatus&)> sink;

// The number of the last status the window took; written on the window's thread.
std::atomic<uint64_t> takenNumber{0};

// Supervision's watch on the window: when what it took last changed, and whether it has been
// told silent.
struct WindowWatch {
  // While false, the first check starts the clock instead of measuring from tick 0.
  bool begun = false;
  uint64_t taken = 0;
  uint32_t sinceTick = 0;
  bool silent = false;
};
WindowWatch window;

// Records a window that has taken no status for kWindowSilenceMs while newer ones waited (a
// hung display, a window thread stuck), and its return. Supervision goes on either way.
void WatchWindow() {
  const uint64_t taken = takenNumber.load();
  const uint32_t now = RealTickCount();
  // Any change of number counts as a sign of life, even if the window is still behind the newest
  // status.
  if (!window.begun || taken != window.taken) {
    // The silent flag is carried over so that the next test can tell a return from ordinary
    // progress and journal it once.
    window = {true, taken, now, window.silent};
    if (window.silent) {
      window.silent = false;
      RecordEvent(EventKind::WindowAnswering, 0, 0);
    }
    return;
  }
  // A window that took the newest status is idle, not silent. With 7 taken, 8 published and the
  // clock started at 1000, tick 11000 gives 10000, which is no longer below the limit. The
  // unsigned subtraction stays right when the tick count wraps.
  if (window.silent || taken >= last.number || now - window.sinceTick < kWindowSilenceMs) return;
  window.silent = true;
  RecordEvent(EventKind::WindowNotAnswering, 0, 0,
              QStringLiteral("the window has taken no status for %1 s; supervision goes on").arg((now - window.sinceTick) / 1000));
}

// The order decides: a fault hides a sequence, and a sequence hides the running flag. Zone 0,
// meaning no sequence, matches none of the zones, which count from 1.
ZoneState StateOf(int zone, const SequenceProgress& sequence) {
  if (Sv().ZoneFault[zone]) return ZoneState::Tripped;
  if (sequence.zone == zone) return sequence.poweringUp ? ZoneState::PoweringUp : ZoneState::PoweringDown;
  return Sv().ZoneRunning[zone] ? ZoneState::Running : ZoneState::Stopped;
}

SupplyStatus SupplyOf(int n) {
  SupplyStatus supply;
  const std::vector<int> zoneSupplies = ZoneSupplies(ZoneOfSupply(n));
  supply.fitted = std::find(zoneSupplies.begin(), zoneSupplies.end(), n) != zoneSupplies.end();
  supply.name = FromCp1252(Sv().Setup.PsNames[n]);
  supply.enabled = Sv().Setup.PsEnabled[n] != 0;
  supply.setVolts = Sv().Setup.SetVolts[n];
  supply.tolerance = Sv().Setup.Tolerance[n];
  supply.upStep = StepInForce(n, true);
  supply.downStep = StepInForce(n, false);
  // A missing reading leaves both values empty, so an old number is not passed on as current.
  if (!Sv().PsReadings[n].missing) {
    supply.readVolts = Sv().PsReadings[n].volts;
    supply.readAmps = Sv().PsReadings[n].amps;
  }
  return supply;
}
}  // namespace

QString ZoneStateName(ZoneState state) {
  switch (state) {
    case ZoneState::PoweringUp: return QStringLiteral("powering up");
    case ZoneState::Running: return QStringLiteral("running");
    case ZoneState::PoweringDown: return QStringLiteral("powering down");
    case ZoneState::Tripped: return QStringLiteral("tripped");
    // Stopped leaves the switch for the final return, which also gives any value outside the
    // enumeration a name.
    case ZoneState::Stopped: break;
  }
  return QStringLiteral("stopped");
}

OvenStatus BuildOvenStatus() {
  OvenStatus status;
  status.number = last.number;
  status.cycleClock = Sv().CycleClock;
  // Read once, so that all zones are judged against the same sequence.
  status.sequence = CurrentSequence();
  for (int n = 1; n <= kPsCount; ++n) status.supplies[n] = SupplyOf(n);
  for (int z = 1; z <= kZoneCount; ++z)
    status.zones[z] = {FromCp1252(Sv().Setup.ZoneNames[z]), StateOf(z, status.sequence), Sv().ZoneStarted[z], Sv().ZoneStillPowered[z],
                       Sv().ZoneResetBy[z]};
  status.actualTemp = Sv().LastTempReading;
  status.setTemp = Sv().Setup.SetTemp;
  status.cooling = CoolingText();
  status.tempControlOn = Sv().TempControlOn;
  status.overTempFault = Sv().OverTempFault;
  status.ovenFault = Sv().OvenFault;
  status.tempSensorFault = Sv().TempSensorFault;
  status.vppOn = Sv().VppOn;
  status.setup = Sv().Setup;
  status.logSetup = Sv().LogSetup;
  if (const std::optional<LoggingState> logging = CurrentLogging()) {
    status.logging = true;
    status.logFile = logging->file;
    status.nextLogLine = logging->nextLine;
    status.logFailure = logging->failure;
    status.logFailingSince = logging->failingSince;
  }
  // A lost guard overrides the earlier SetGuarded(true), so guarded and unguarded are not both
  // true.
  status.guarded = guarded && !Sv().Unguarded;
  status.unguarded = Sv().Unguarded;
  status.windowAnswering = !window.silent;
  status.alarms = CurrentAlarms();
  status.run = CurrentRunStatus();
  return status;
}

void SetGuarded(bool isGuarded) { guarded = isGuarded; }

void SetStatusSink(std::function<void(const OvenStatus&)> newSink) {
  sink = std::move(newSink);
  // A new sink starts with a fresh watch, and an earlier silence is dropped without journaling a
  // return. The publication count goes on, so its first status need not be number 1.
  window = {};
  takenNumber.store(0);
}

void NoteStatusTaken(uint64_t number) { takenNumber.store(number); }

void PublishStatus() {
  if (FaultLatched() && Sv().Timers.AlarmTimer) EnableTimer(Sv().Timers.AlarmTimer);  // its release waits for the next tick
  // Done before the status is built, so a silence found now already shows in this status; last
  // still holds the previous publication here.
  if (sink) WatchWindow();
  UpdateAlarms();
  OvenStatus status = BuildOvenStatus();
  status.number = last.number + 1;
  // Stored before delivery, so LastPublishedStatus called from within the sink gives the status
  // being delivered. The count advances without a sink too.
  last = status;
  if (sink) sink(last);
}

const OvenStatus& LastPublishedStatus() { return last; }

// Lists in ascending supply number; empty when the zone has no fitted supply.
std::vector<int> FittedSupplies(const OvenStatus& status, int zone) {
  std::vector<int> fitted;
  for (int n = 1; n <= kPsCount; ++n)
    if (ZoneOfSupply(n) == zone && status.supplies[n].fitted) fitted.push_back(n);
  return fitted;
}
