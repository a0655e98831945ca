// The start/stop buttons and the power-up and power-down sequences.
#include "io/AnalogIn.h"
#include "io/AnalogOut.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "zones/SequenceProgress.h"
#include "platform/ErrorHandler.h"
#include "platform/GuardPipe.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "io/SupervisionTimers.h"
#include "zones/SupplyRows.h"
#include "zones/SwitchOffCheck.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr uint32_t kSwitchOffTimeoutMs = 2000;
constexpr double kOffVolts = kSwitchedOffVolts;  // a reading at most this counts as off
constexpr int kLastStep = 5;
// Shortest pause iteration: a monitoring cycle that ends early must not spin on the clock.
constexpr uint32_t kMinPauseIterationMs = 10;

// A supply of a sequence's plan: its enable and its step in that sequence (up or down) as
// they were when the sequence started.
struct PlannedSupply {
  int ps = 0;
  bool enabled = false;
  int32_t step = 0;
};

// Switched off after the last step: supplies that are disabled or have no down step of 1..5
// (a setup file written elsewhere). Every supply of the zone goes to 0 V by the end.
constexpr int kAfterLastStep = kLastStep + 1;

// What a power-up or power-down does, fixed when it starts: the zone's supplies with their
// enables and steps, and the step delay. A change made meanwhile (an Up or Down list, the
// settings' step delay) is stored for the next sequence and does not touch this one; the
// enables and set voltages of a zone in a sequence are not changed until it ends.
struct SequencePlan {
  int zone = 0;
  bool poweringUp = false;
  std::vector<PlannedSupply> supplies;
  uint32_t stepDelayMs = 0;
};

// The step in which the power-down switches the supply off.
int OffStep(const PlannedSupply& s) {
  return s.enabled && s.step >= 1 && s.step <= kLastStep ? s.step : kAfterLastStep;
}

// The plan of the sequence in progress; null when none runs.
const SequencePlan* sequencePlan = nullptr;
// Set when the main window closes during a sequence: no pause goes on and nothing more is
// switched on.
bool sequenceEndedForClose = false;

double Deviation(int n, double volts) { return std::abs(volts - Setup.SetVolts[n]); }

// The step delay in use: a stored delay beyond the bound (a setup file written elsewhere;
// a typed -1 was once stored as 4294967295) would wait for weeks.
uint32_t StepDelayMs() { return std::min(Setup.PowerDelayMs, kMaxPowerDelayMs); }

// Whether the sequence has been ended meanwhile: a reset of the zone being started (also by an
// oven trip's reset of every zone) or the main window's close.
bool SequenceEnded() { return AbortSequence || sequenceEndedForClose; }

// One turn of supervision inside a sequence, shared by its pauses and its waits on a supply:
// the monitoring cycle (the other zones and the oven; the zone being switched is not running),
// then the window's messages, so that the resets, the oven's buttons, V++ and the menus are
// handled (the start/stop buttons refuse while a sequence runs).
void SuperviseDuringSequence() {
  if (Timers.Timer1Timer) Timers.Timer1Timer();
  QCoreApplication::processEvents();
}

// Polls supply n until settled(reading) or ms have passed. Whenever a monitoring cycle is due
// between two polls, supervision takes its turn; the polls themselves stay back to back, each
// whole. The last reading; none when the sequence was ended during the wait.
std::optional<double> PollSupply(int n, uint32_t ms, bool (*settled)(int n, double volts)) {
  const Deadline deadline(ms);
  double volts = ReadPsVoltage(n);
  while (deadline.Pending() && !settled(n, volts)) {
    GiveSignOfLife();
    if (CycleDue()) SuperviseDuringSequence();
    if (SequenceEnded()) return std::nullopt;
    volts = ReadPsVoltage(n);
  }
  return volts;
}

// The wait goes on while the reading is a whole tolerance away or more; the supply fails only
// when it is further than that.
bool WithinTolerance(int n, double volts) { return Deviation(n, volts) < Setup.Tolerance[n]; }

// Supply n's reading once it is within its tolerance or the step delay has passed; none when
// the sequence was ended during the wait.
std::optional<double> SettleReading(int n) { return PollSupply(n, StepDelayMs(), WithinTolerance); }

bool ReadsZero(int, double volts) { return volts == 0.0; }

// Waits up to two seconds for supply n to read exactly 0 V, or until the window's close ends
// the sequence (which switches the zone off at once). The readings at the end of the power-down
// judge the switch-off.
void AwaitFall(int n) { PollSupply(n, kSwitchOffTimeoutMs, ReadsZero); }

enum class PowerUpResult { Up, SupplyFailed, Aborted };

// The supply that did not reach its set voltage, and its reading.
struct UnsettledSupply {
  int ps = 0;
  QString reading;
};

// The power-up ends silently; the reset that asked for it has already switched the zone off.
PowerUpResult Aborted() {
  AbortSequence = false;
  return PowerUpResult::Aborted;
}

PowerUpResult RunPowerUpSteps(const SequencePlan& plan, UnsettledSupply& unsettled) {
  for (int step = 1; step <= kLastStep; ++step) {
    bool stepUsed = false;
    for (const PlannedSupply& s : plan.supplies) {
      if (s.step != step || !s.enabled) continue;
      const int n = s.ps;
      ShowSequenceStep(step, n);
      SetPsVoltage(n, Setup.SetVolts[n]);
      const std::optional<double> volts = SettleReading(n);
      if (!volts) return Aborted();
      if (Deviation(n, *volts) > Setup.Tolerance[n]) {
        unsettled = {n, SupplyReading(n, *volts, Setup.SetVolts[n], Setup.Tolerance[n])};
        return PowerUpResult::SupplyFailed;
      }
      stepUsed = true;
    }
    if (!stepUsed) continue;
    PauseRunningCycle(plan.stepDelayMs);
    if (SequenceEnded()) return Aborted();
  }
  return PowerUpResult::Up;
}

// Switches every output of the zone off at once, as after a failed power-up; rethrows error
// first.
void SwitchZoneOff(int zone, std::exception_ptr error = {}) {
  FirstError errors(std::move(error));
  SwitchOff(ZoneSupplies(zone), errors);
  ExpectSwitchOff(zone, ZoneSupplies(zone));
  errors.RethrowIfAny();
}

SequencePlan PlanSequence(int zone, bool poweringUp) {
  SequencePlan plan{zone, poweringUp, {}, StepDelayMs()};
  for (int n : ZoneSupplies(zone))
    plan.supplies.push_back({n, Setup.PsEnabled[n] == 1, (poweringUp ? Setup.UpOrder : Setup.DownOrder)[n]});
  return plan;
}

// Makes plan the one in force until the scope ends.
class PlanInForce {
 public:
  explicit PlanInForce(const SequencePlan& plan) { sequencePlan = &plan; }
  ~PlanInForce() { sequencePlan = nullptr; }
  PlanInForce(const PlanInForce&) = delete;
  PlanInForce& operator=(const PlanInForce&) = delete;
};

// Writes 0 V to each supply in its step and waits for it to fall; pauses after each step
// that switched a supply. The supplies without a step follow the last one, with no pause of
// their own.
void RunPowerDownSteps(const SequencePlan& plan) {
  for (int step = 1; step <= kAfterLastStep; ++step) {
    bool stepUsed = false;
    for (const PlannedSupply& s : plan.supplies) {
      if (OffStep(s) != step) continue;
      ShowSequenceStep(step <= kLastStep ? step : 0, s.ps);
      SetPsVoltage(s.ps, 0.0);
      AwaitFall(s.ps);
      stepUsed = true;
    }
    if (!stepUsed || step == kAfterLastStep) continue;
    PauseRunningCycle(plan.stepDelayMs);
    if (sequenceEndedForClose) return;
  }
}

struct Reading {
  int ps;
  double volts;
};

// The supplies of the zone that still read above the off threshold.
std::vector<Reading> LiveOutputs(int zone) {
  std::vector<Reading> live;
  for (int n : ZoneSupplies(zone)) {
    const double volts = ReadPsVoltage(n);
    if (volts <= kOffVolts) continue;
    RecordEvent(EventKind::PowerDownFailed, zone, n, QStringLiteral("PS %1 still reads %2 V").arg(n).arg(volts, 0, 'f', 2));
    live.push_back({n, volts});
  }
  return live;
}

// A Stop whose supplies still read live: the zone does not go back to running with its
// outputs written to 0 V. It stays tripped, every live output is written 0 V again (and every
// cycle after), and the alarm is raised until the readings confirm the switch-off.
void TripStillPowered(int zone, const std::vector<Reading>& live) {
  std::vector<int> supplies;
  for (const Reading& r : live) supplies.push_back(r.ps);
  FirstError errors;
  SwitchOff(supplies, errors);
  ExpectSwitchOff(zone, supplies);
  for (const Reading& r : live) NoteSettledReading(r.ps, r.volts);
  ZoneFault[zone] = true;
  const QString details = DeclareStillPowered(zone, supplies);
  EnableTimer(Timers.Timer1);  // the other zones and the oven stay supervised
  HandMessageToWindow(QStringLiteral("Could not shut down a PS. ") + details, QStringLiteral("Error"), MessageIcon::None);
}

// Every supply's set voltage, tolerance, enable and steps, and the step delay, as a start uses them.
QString ZoneStartDetails(int zone) {
  QStringList parts{QStringLiteral("step delay %1 ms").arg(StepDelayMs())};
  for (int n : ZoneSupplies(zone))
    parts << QStringLiteral("PS %1 %2 V +/- %3, %4, up %5, down %6")
                 .arg(n)
                 .arg(Setup.SetVolts[n], 0, 'f', 2)
                 .arg(Setup.Tolerance[n], 0, 'f', 2)
                 .arg(Setup.PsEnabled[n] ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                 .arg(Setup.UpOrder[n])
                 .arg(Setup.DownOrder[n]);
  return parts.join(QStringLiteral("; "));
}

// Refuses the start, recording why and telling the operator.
void RefuseStart(int zone, const QString& reason, const std::function<void(const StartRefusal&)>& tell) {
  RecordEvent(EventKind::ZoneStartRefused, zone, 0, reason);
  if (tell) tell({{}, reason});
}

// Why no zone can be started now, before its entries are even looked at; empty when one can.
QString StartBlockedByOven() {
  if (OverTempFault) return QStringLiteral("Over-temperature: no zone can be started until the oven's Reset has cleared it");
  return {};
}

// Why the zone cannot be started although its entries are good; empty when it can.
QString StartBlockedInZone(int zone) {
  if (ZoneStillPowered[zone])
    return QStringLiteral("%1 is still powered after its switch-off: it cannot be started until its supplies read 0 V.")
        .arg(ZoneLabel(zone));
  return {};
}

// "PS 3: <message>" for each refused entry.
QString RefusalReasons(const std::vector<EntryRefusal>& refused) {
  QStringList reasons;
  for (const EntryRefusal& r : refused) reasons << QStringLiteral("PS %1: %2").arg(r.ps).arg(r.message);
  return reasons.join(QStringLiteral("; "));
}

// Start and Stop are refused while the zone has tripped or a sequence runs.
bool StartStopRefused(int zone) { return zone < 1 || zone > kZoneCount || ZoneFault[zone] || ZoneBeingSwitched() != 0; }

// Why the Start or Stop of zone waits for another zone's sequence; empty when none is in its
// way (the zone's own sequence refuses its own buttons silently: they are disabled).
QString OtherSequenceInTheWay(int zone, const QString& action) {
  const int busy = ZoneBeingSwitched();
  if (busy == 0 || busy == zone || zone < 1 || zone > kZoneCount) return {};
  const QString sequence = sequencePlan && !sequencePlan->poweringUp ? QStringLiteral("powering down")
                                                                     : QStringLiteral("powering up");
  return QStringLiteral("%1 is %2; %3 %4 when it has finished").arg(ZoneLabel(busy), sequence, action, ZoneLabel(zone));
}

// A start that nothing refuses silently: the zone is neither started nor running.
bool StartIgnored(int zone) { return StartStopRefused(zone) || ZoneStarted[zone] || ZoneRunning[zone]; }
}  // namespace

void StartZoneCommand(int zone, const std::vector<SupplyEntry>& entries,
                      const std::function<void(const StartRefusal&)>& tell) {
  if (const QString waits = OtherSequenceInTheWay(zone, QStringLiteral("start")); !waits.isEmpty()) {
    RefuseStart(zone, waits, tell);
    return;
  }
  if (StartIgnored(zone)) return;
  if (const QString blocked = StartBlockedByOven(); !blocked.isEmpty()) {
    RefuseStart(zone, blocked, tell);
    return;
  }
  const std::vector<EntryRefusal> refused = TakeZoneEntries(zone, entries);
  if (!refused.empty() && tell) tell({refused, {}});
  if (!EntriesAllowStart(refused)) {
    RecordEvent(EventKind::ZoneStartRefused, zone, 0, RefusalReasons(refused));
    return;
  }
  // Telling may have pumped events (a box): another start, a reset or a trip may have come.
  if (StartIgnored(zone) || !StartBlockedByOven().isEmpty()) return;
  if (const QString blocked = StartBlockedInZone(zone); !blocked.isEmpty()) {
    RefuseStart(zone, blocked, tell);
    return;
  }
  CommitSetup();  // the entries just stored; a failure is shown while Timer1 still runs
  RecordEvent(EventKind::ZoneStartRequested, zone, 0, ZoneStartDetails(zone));
  ForgetSwitchOff(zone);
  ZoneResetBy[zone].clear();
  Timers.Timer1->stop();
  SequencingZone = zone;
  AbortSequence = false;
  sequenceEndedForClose = false;
  const ScopeExit sequenceDone([] {
    SequencingZone = 0;
    AbortSequence = false;  // also after an error: a later power-down's waits never see it
    EnableTimer(Timers.Timer1);
  });
  if (!PowerUpZone(zone)) return;
  ZoneStarted[zone] = true;
  RecordEvent(EventKind::ZoneStarted, zone, 0);
}

QString StopZoneCommand(int zone) {
  if (const QString waits = OtherSequenceInTheWay(zone, QStringLiteral("stop")); !waits.isEmpty() && ZoneStarted[zone])
    return waits;
  if (StartStopRefused(zone) || !ZoneStarted[zone]) return {};
  if (!PowerDownZone(zone)) return {};
  ZoneStarted[zone] = false;
  RecordEvent(EventKind::ZoneStopped, zone, 0);
  return {};
}

void PauseRunningCycle(uint32_t ms) {
  ShowSequencePause(ms);
  const Deadline deadline(ms);
  while (deadline.Pending() && !sequenceEndedForClose) {
    GiveSignOfLife();
    const uint32_t before = TickCount();
    SuperviseDuringSequence();
    const uint32_t spent = TickCount() - before;
    if (spent < kMinPauseIterationMs) Sleep(kMinPauseIterationMs - spent);
  }
}

bool PowerUpZone(int zone) {
  if (ZoneRunning[zone]) return false;
  const SequenceShown shown(zone, true);
  const SequencePlan plan = PlanSequence(zone, true);
  const PlanInForce inForce(plan);
  PowerUpResult result;
  UnsettledSupply unsettled;
  try {
    result = RunPowerUpSteps(plan, unsettled);
  } catch (...) {
    // A refused set point or a converter that stopped answering: nothing of the zone
    // stays switched on.
    SwitchZoneOff(zone, std::current_exception());
    throw;
  }
  switch (result) {
    case PowerUpResult::Up:
      ZoneRunning[zone] = true;
      return true;
    case PowerUpResult::Aborted:
      return false;
    case PowerUpResult::SupplyFailed:
      break;
  }
  {
    const RecordWhenDone record(EventKind::PowerUpFailed, zone, unsettled.ps, unsettled.reading);
    SwitchZoneOff(zone);
  }
  EnableTimer(Timers.Timer1);  // the other zones and the oven stay supervised
  HandMessageToWindow(QStringLiteral("Unable to get PS to reach set voltage within tolerance"), QStringLiteral("Error"),
              MessageIcon::None);
  return false;
}

bool PowerDownZone(int zone) {
  if (!ZoneRunning[zone]) return false;
  const SequenceShown shown(zone, false);
  ZoneRunning[zone] = false;
  const SequencePlan plan = PlanSequence(zone, false);
  const PlanInForce inForce(plan);
  sequenceEndedForClose = false;
  std::vector<Reading> live;
  try {
    RunPowerDownSteps(plan);
    if (sequenceEndedForClose) return true;  // the zone was switched off at once
    // Whatever the waits saw, the readings now decide, as after a trip.
    live = LiveOutputs(zone);
  } catch (...) {
    // The switch-off cannot be checked any more: finish it at once, without pauses, and
    // leave the zone stopped before the error is shown.
    ZoneStarted[zone] = false;
    SwitchZoneOff(zone, std::current_exception());
  }
  if (live.empty()) return true;
  TripStillPowered(zone, live);
  return false;
}

int ZoneBeingSwitched() {
  if (SequencingZone != 0) return SequencingZone;
  return sequencePlan ? sequencePlan->zone : 0;
}

int StepInForce(int ps, bool powerUp) {
  if (sequencePlan && sequencePlan->poweringUp == powerUp)
    for (const PlannedSupply& s : sequencePlan->supplies)
      if (s.ps == ps) return s.step;
  return (powerUp ? Setup.UpOrder : Setup.DownOrder)[ps];
}

bool EndSequenceForClose() {
  const int zone = ZoneBeingSwitched();
  if (zone == 0) return false;
  sequenceEndedForClose = true;
  ZoneRunning[zone] = false;
  SwitchZoneOff(zone);
  return true;
}
