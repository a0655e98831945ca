// The start/stop buttons and the power-up and power-down sequences. A sequence is a value (its
// plan, fixed at its start, and where it stands: step, supply, phase, deadline) that the
// sequence timer's ticks advance by one bounded piece of work each: a supply's write and first
// reading, one more reading of a settle or fall wait, one iteration of a pause. Between two
// ticks supervision's event loop runs: the commands, the other timers. Nothing here pumps events.
#include "io/AnalogIn.h"
#include "io/AnalogOut.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "zones/SequenceProgress.h"
#include "zones/SequenceRun.h"
#include "platform/ErrorHandler.h"
#include "platform/GuardPipe.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "state/SupervisionTimers.h"
#include "zones/SupplyRows.h"
#include "zones/SwitchOffCheck.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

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

// Switched off after the last step: supplies that are disabled or have no down step of 1..5
// (a setup file written elsewhere). Every supply of the zone goes to 0 V by the end.
constexpr int kAfterLastStep = kLastStep + 1;

// The step in which the power-down switches the supply off.
int OffStep(const PlannedSupply& s) {
  return s.enabled && s.step >= 1 && s.step <= kLastStep ? s.step : kAfterLastStep;
}

// The step in which the sequence switches the supply; 0 for a power-up's disabled supply.
int SwitchStep(const SequencePlan& plan, const PlannedSupply& s) {
  if (!plan.poweringUp) return OffStep(s);
  return s.enabled ? s.step : 0;
}


std::shared_ptr<SequenceRun>& Running() { return Sv().RunningSequence; }

double Deviation(int n, double volts) { return std::abs(volts - Sv().Setup.SetVolts[n]); }

// The step delay in use: a stored delay beyond the bound (a setup file written elsewhere;
// a typed -1 was once stored as 4294967295) would wait for weeks.
uint32_t StepDelayMs() { return std::min(Sv().Setup.PowerDelayMs, kMaxPowerDelayMs); }

// The wait goes on while the reading is a whole tolerance away or more; the supply fails only
// when it is further than that.
bool WithinTolerance(int n, double volts) { return Deviation(n, volts) < Sv().Setup.Tolerance[n]; }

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
    plan.supplies.push_back({n, Sv().Setup.PsEnabled[n] == 1, (poweringUp ? Sv().Setup.UpOrder : Sv().Setup.DownOrder)[n]});
  return plan;
}

struct Reading {
  int ps;
  double volts;
};

// The supplies of the zone that still read above the off threshold.
std::vector<Reading> LiveOutputs(int zone) {
  std::vector<Reading> live;
  for (int n : ZoneSupplies(zone)) {
    const double volts = ReadPsVoltage(Sv().Boards, n, RangeOf(n));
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
  Sv().ZoneFault[zone] = true;
  const QString details = DeclareStillPowered(zone, supplies);
  EnableTimer(Sv().Timers.Timer1);  // the other zones and the oven stay supervised
  HandMessageToWindow(QStringLiteral("Could not shut down a PS. ") + details, QStringLiteral("Error"), MessageIcon::None);
}

// --- Beginning and ending a sequence ---

void BeginSequence(int zone, bool poweringUp, PowerDownDone then = {}) {
  Running() = std::make_shared<SequenceRun>();
  Running()->plan = PlanSequence(zone, poweringUp);
  Running()->then = std::move(then);
  ShowSequenceBegun(zone, poweringUp);
  Sv().Timers.SequenceTimer->start(0);
}

// Ends the sequence in progress: no zone is being switched any more and the monitoring cycle
// has its timer again. Returns the power-down's caller, to be told how it ended.
PowerDownDone EndSequence() {
  PowerDownDone then = std::move(Running()->then);
  if (Running()->plan.poweringUp) {
    Sv().SequencingZone = 0;
    Sv().AbortSequence = false;  // also after an error: a later power-down's waits never see it
  }
  Running().reset();
  Sv().Timers.SequenceTimer->stop();
  EnableTimer(Sv().Timers.Timer1);
  ShowSequenceEnded();
  return then;
}

// Tells the power-down's caller, if any, how it ended.
void Tell(const PowerDownDone& then, PowerDownEnd end) {
  if (then) then(end);
}

// The work that waited for the sequence to end.
void RunIdleWork() {
  std::vector<std::function<void()>> waiting;
  waiting.swap(Sv().WhenNoSequence);
  for (const auto& work : waiting) work();
}

// The power-up has brought every enabled supply to its set voltage.
void PowerUpDone(int zone) {
  Sv().ZoneRunning[zone] = true;
  Sv().ZoneStarted[zone] = true;
  RecordEvent(EventKind::ZoneStarted, zone, 0);
  EndSequence();
}

// Supply n did not reach its set voltage within its tolerance: the zone is switched off.
void PowerUpFailed(int zone, int n, double volts) {
  EndSequence();
  {
    const RecordWhenDone record(EventKind::PowerUpFailed, zone, n,
                                SupplyReading(n, volts, Sv().Setup.SetVolts[n], Sv().Setup.Tolerance[n]));
    SwitchZoneOff(zone);
  }
  HandMessageToWindow(QStringLiteral("Unable to get PS to reach set voltage within tolerance"), QStringLiteral("Error"),
                      MessageIcon::None);
}

// After the power-down's last step: whatever the waits saw, the readings now decide, as after
// a trip.
void PowerDownDoneChecking(int zone) {
  const std::vector<Reading> live = LiveOutputs(zone);
  if (!live.empty()) TripStillPowered(zone, live);
  Tell(EndSequence(), live.empty() ? PowerDownEnd::Off : PowerDownEnd::StillPowered);
}

// A refused set point or a converter that stopped answering: nothing of the zone stays
// switched on. Returns the error to show, once the zone is off.
std::exception_ptr SequenceFailed(std::exception_ptr error) {
  const int zone = Running()->plan.zone;
  if (!Running()->plan.poweringUp) Sv().ZoneStarted[zone] = false;  // the power-down's switch-off is finished at once
  const PowerDownDone then = EndSequence();
  FirstError errors(std::move(error));
  errors.Run([zone] { SwitchZoneOff(zone); });
  Tell(then, PowerDownEnd::Failed);
  return errors.First();
}

// --- One tick of a sequence ---

// What a tick tells the timer: the milliseconds to its next tick, none when the sequence ended.
using NextTick = std::optional<uint32_t>;

// The last step of the plan: a power-down switches the supplies without a valid step after
// its fifth.
int LastStep(const SequencePlan& plan) { return plan.poweringUp ? kLastStep : kAfterLastStep; }

// A reset of the zone being started (also by an oven trip's reset of every zone) ends the
// power-up where it notices it: before a reading of a settle wait and at the end of a pause.
// A power-down goes on to its end.
bool EndedByReset(const SequenceRun& run) { return run.plan.poweringUp && Sv().AbortSequence; }

void NextStep(SequenceRun& run) {
  ++run.step;
  run.next = 0;
  run.stepUsed = false;
  run.phase = Phase::Switch;
}

// Writes the step's next supply and starts its wait; false when the step has none left.
bool SwitchNext(SequenceRun& run) {
  for (; run.next < run.plan.supplies.size(); ++run.next) {
    const PlannedSupply& s = run.plan.supplies[run.next];
    if (SwitchStep(run.plan, s) != run.step) continue;
    const bool up = run.plan.poweringUp;
    run.ps = s.ps;
    ShowSequenceStep(run.step <= kLastStep ? run.step : 0, s.ps);
    SetPsVoltage(Sv().Boards, s.ps, RangeOf(s.ps), up ? Sv().Setup.SetVolts[s.ps] : 0.0);
    run.deadline = Deadline(up ? StepDelayMs() : kSwitchOffTimeoutMs);
    run.phase = up ? Phase::Settle : Phase::Fall;
    return true;
  }
  return false;
}

void BeginPause(SequenceRun& run) {
  ShowSequencePause(run.plan.stepDelayMs);
  run.deadline = Deadline(run.plan.stepDelayMs);
  run.phase = Phase::Pause;
}

enum class Wait { Goes, Over, SupplyFailed };

// One reading of the supply settling or falling. A power-up's supply fails when its wait ended
// further than its tolerance from its set voltage; a power-down's readings judge nothing (the
// check after its last step does).
Wait ReadWaitingSupply(const SequenceRun& run, double& volts) {
  volts = ReadPsVoltage(Sv().Boards, run.ps, RangeOf(run.ps));
  if (!run.plan.poweringUp) return volts == 0.0 || !run.deadline.Pending() ? Wait::Over : Wait::Goes;
  if (WithinTolerance(run.ps, volts)) return Wait::Over;
  if (run.deadline.Pending()) return Wait::Goes;
  return Deviation(run.ps, volts) > Sv().Setup.Tolerance[run.ps] ? Wait::SupplyFailed : Wait::Over;
}

// Between two readings of a wait: the monitoring cycle when one is due (the other zones and the
// oven; the zone being switched is not Running()). The commands come after the tick.
NextTick KeepWaiting() {
  if (CycleDue() && Sv().Timers.Timer1Timer) Sv().Timers.Timer1Timer();
  return 0;
}

// One iteration of a pause: the monitoring cycle; the next one at least 10 ms after this one
// began.
NextTick PauseIteration() {
  const uint32_t before = TickCount();
  if (Sv().Timers.Timer1Timer) Sv().Timers.Timer1Timer();
  const uint32_t spent = TickCount() - before;
  return spent < kMinPauseIterationMs ? kMinPauseIterationMs - spent : 0;
}

// Advances the sequence until it has done a piece of work that takes time (a reading that
// leaves its wait going, an iteration of a pause) or has ended. A supply's write is followed by
// its first reading in the same tick, a wait that is over by the next supply's write, a pause
// that is over by the next step: no command comes between them.
NextTick Advance(SequenceRun& run) {
  const int zone = run.plan.zone;
  for (;;) {
    switch (run.phase) {
      case Phase::Switch:
        if (run.step > LastStep(run.plan)) {
          if (run.plan.poweringUp) PowerUpDone(zone);
          else PowerDownDoneChecking(zone);
          return std::nullopt;
        }
        if (SwitchNext(run)) break;  // its first reading follows at once
        if (!run.stepUsed || run.step == kAfterLastStep) {
          NextStep(run);
          break;
        }
        BeginPause(run);
        return PauseIteration();
      case Phase::Settle:
      case Phase::Fall: {
        double volts = 0;
        switch (ReadWaitingSupply(run, volts)) {
          case Wait::Goes:
            return KeepWaiting();
          case Wait::SupplyFailed:
            PowerUpFailed(zone, run.ps, volts);
            return std::nullopt;
          case Wait::Over:
            run.stepUsed = true;
            ++run.next;
            run.phase = Phase::Switch;
            break;
        }
        break;
      }
      case Phase::Pause:
        if (run.deadline.Pending()) return PauseIteration();
        if (EndedByReset(run)) {
          EndSequence();  // silently: the reset has already switched the zone off
          return std::nullopt;
        }
        NextStep(run);
        break;
    }
  }
}

// A tick begins where the last one left off: a wait's next reading (unless a reset has ended
// the power-up meanwhile) or a pause's next iteration.
NextTick Tick(SequenceRun& run) {
  if (run.phase != Phase::Pause && EndedByReset(run)) {
    EndSequence();  // silently: the reset has already switched the zone off
    return std::nullopt;
  }
  return Advance(run);
}

// Every supply's set voltage, tolerance, enable and steps, and the step delay, as a start uses them.
QString ZoneStartDetails(int zone) {
  QStringList parts{QStringLiteral("step delay %1 ms").arg(StepDelayMs())};
  for (int n : ZoneSupplies(zone))
    parts << QStringLiteral("PS %1 %2 V +/- %3, %4, up %5, down %6")
                 .arg(n)
                 .arg(Sv().Setup.SetVolts[n], 0, 'f', 2)
                 .arg(Sv().Setup.Tolerance[n], 0, 'f', 2)
                 .arg(Sv().Setup.PsEnabled[n] ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                 .arg(Sv().Setup.UpOrder[n])
                 .arg(Sv().Setup.DownOrder[n]);
  return parts.join(QStringLiteral("; "));
}

// Refuses the start, recording why and telling the operator.
void RefuseStart(int zone, const QString& reason, const std::function<void(const StartRefusal&)>& tell) {
  RecordEvent(EventKind::ZoneStartRefused, zone, 0, reason);
  if (tell) tell({{}, reason});
}

// Why no zone can be started now, before its entries are even looked at; empty when one can.
QString StartBlockedByOven() {
  if (Sv().OverTempFault) return QStringLiteral("Over-temperature: no zone can be started until the oven's Reset has cleared it");
  return {};
}

// Why the zone cannot be started although its entries are good; empty when it can.
QString StartBlockedInZone(int zone) {
  if (Sv().ZoneStillPowered[zone])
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
bool StartStopRefused(int zone) { return zone < 1 || zone > kZoneCount || Sv().ZoneFault[zone] || ZoneBeingSwitched() != 0; }

// Why the Start or Stop of zone waits for another zone's sequence; empty when none is in its
// way (the zone's own sequence refuses its own buttons silently: they are disabled).
QString OtherSequenceInTheWay(int zone, const QString& action) {
  const int busy = ZoneBeingSwitched();
  if (busy == 0 || busy == zone || zone < 1 || zone > kZoneCount) return {};
  const QString sequence = Running() && !Running()->plan.poweringUp ? QStringLiteral("powering down")
                                                                : QStringLiteral("powering up");
  return QStringLiteral("%1 is %2; %3 %4 when it has finished").arg(ZoneLabel(busy), sequence, action, ZoneLabel(zone));
}

// A start that nothing refuses silently: the zone is neither started nor running.
bool StartIgnored(int zone) { return StartStopRefused(zone) || Sv().ZoneStarted[zone] || Sv().ZoneRunning[zone]; }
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
  // Telling may have shown a box: another start, a reset or a trip may have come meanwhile.
  if (StartIgnored(zone) || !StartBlockedByOven().isEmpty()) return;
  if (const QString blocked = StartBlockedInZone(zone); !blocked.isEmpty()) {
    RefuseStart(zone, blocked, tell);
    return;
  }
  CommitSetup();  // the entries just stored; a failure is shown while Timer1 still runs
  RecordEvent(EventKind::ZoneStartRequested, zone, 0, ZoneStartDetails(zone));
  ForgetSwitchOff(zone);
  Sv().ZoneResetBy[zone].clear();
  PowerUpZone(zone);
}

QString StopZoneCommand(int zone, PowerDownDone then) {
  if (const QString waits = OtherSequenceInTheWay(zone, QStringLiteral("stop")); !waits.isEmpty() && Sv().ZoneStarted[zone])
    return waits;
  if (StartStopRefused(zone) || !Sv().ZoneStarted[zone]) return {};
  PowerDownZone(zone, [zone, then = std::move(then)](PowerDownEnd end) {
    if (end == PowerDownEnd::Off || end == PowerDownEnd::EndedForClose) {
      Sv().ZoneStarted[zone] = false;
      RecordEvent(EventKind::ZoneStopped, zone, 0);
    }
    Tell(then, end);
  });
  return {};
}

bool PowerUpZone(int zone) {
  if (Sv().ZoneRunning[zone] || Running()) return false;
  Sv().Timers.Timer1->stop();  // the sequence runs the monitoring cycle itself
  Sv().SequencingZone = zone;
  Sv().AbortSequence = false;
  BeginSequence(zone, true);
  return true;
}

bool PowerDownZone(int zone, PowerDownDone then) {
  if (!Sv().ZoneRunning[zone] || Running()) return false;
  Sv().ZoneRunning[zone] = false;
  BeginSequence(zone, false, std::move(then));
  return true;
}

std::optional<uint32_t> AdvanceSequence() {
  if (!Running()) return std::nullopt;
  GiveSignOfLife();
  NextTick next;
  std::exception_ptr error;
  try {
    next = Tick(*Running());
  } catch (...) {
    error = std::current_exception();
  }
  if (error && Running()) error = SequenceFailed(error);
  if (Running()) return next;
  RunIdleWork();
  if (error) std::rethrow_exception(error);
  return std::nullopt;
}

void WhenNoSequence(std::function<void()> work) {
  if (Running()) Sv().WhenNoSequence.push_back(std::move(work));
  else work();
}

void AbandonSequence() {
  Running().reset();
  Sv().WhenNoSequence.clear();
}

int ZoneBeingSwitched() {
  if (Sv().SequencingZone != 0) return Sv().SequencingZone;
  return Running() ? Running()->plan.zone : 0;
}

int StepInForce(int ps, bool powerUp) {
  if (Running() && Running()->plan.poweringUp == powerUp)
    for (const PlannedSupply& s : Running()->plan.supplies)
      if (s.ps == ps) return s.step;
  return (powerUp ? Sv().Setup.UpOrder : Sv().Setup.DownOrder)[ps];
}

bool EndSequenceForClose() {
  if (!Running()) return false;
  const int zone = Running()->plan.zone;
  Sv().WhenNoSequence.clear();  // nothing more is switched once the window has gone
  const PowerDownDone then = EndSequence();
  Sv().ZoneRunning[zone] = false;
  FirstError errors;
  errors.Run([zone] { SwitchZoneOff(zone); });
  Tell(then, PowerDownEnd::EndedForClose);
  errors.RethrowIfAny();
  return true;
}
