/*
 * Carries one burn-in run through starting, running, paused and ending, as a state machine over
 * the phase kept in supervision's state. Commands make their checks first and then create or
 * change the run. StepStart and StepEnd begin one zone's sequence at a time and return; StepRun is
 * entered again from WhenNoSequence and from AdvanceRun, which also advances the clock, adds
 * readings, notes trips and saves rows. FinishRun destroys the run from within StepRun, so a
 * caller that may have reached it must test Run() again before using it.
 */
#include "supervision/BurnInRun.h"

#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/MessagePresenter.h"
#include "runs/RunClock.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "zones/SupplyRows.h"
#include "zones/Zones.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr int64_t kProgressEveryMs = 10000;  // of run time
constexpr int64_t kTempEveryMs = 10000;
constexpr int64_t kSuppliesEveryMs = 60000;

}  // namespace

// A run in progress, as supervision's state keeps it: what it is, its clock, where its start or
// end stands, and what it has recorded of itself.
struct BurnIn {
  BurnIn(RunDefinition d, RunProgress from) : definition(std::move(d)), clock(definition.profile, definition.startTemp, from) {}

  // Must stay declared before clock: members are built in declaration order, and the clock's
  // constructor arguments are read from this definition after d has been moved into it.
  RunDefinition definition;
  RunClock clock;
  RunPhase phase = RunPhase::Starting;
  bool resumed = false;          // after a restart
  ZoneArray<bool> attempted{};   // the start has begun the zone's power-up
  ZoneArray<bool> up{};          // the zone came up for the run and is supervised
  ZoneArray<bool> tripNoted{};   // its trip is recorded already
  int startingZone = 0;          // whose power-up the start waits for
  RunTell tell;                  // the start's caller: told why it failed
  QString outcome;               // once ending: completed or aborted
  bool controlOffAtEnd = true;   // the end state: control off, else the last set point held
  QStringList endProblems;       // power-downs not confirmed by their readings
  PsArray<RunSupplyRow> supplies{};
  // TickCount at the last cycle; the difference to the next one is the time added to the supplies'
  // powered totals.
  uint32_t lastCycleTick = 0;
  int64_t progressSavedMs = 0, tempSavedMs = 0, suppliesSavedMs = 0;
  // The segment number and the holdback state last reported; WatchClock compares the clock with
  // them to report each change once.
  int segment = 0;
  bool held = false;
  bool controlOffNoted = false;
  bool allOffNoted = false;
  bool overTempSeen = false, ovenFaultSeen = false;
};

namespace {
// Supervision's state keeps the run in progress and the one found interrupted at the start.
std::shared_ptr<BurnIn>& Run() { return Sv().RunInProgress; }
// While either pointer is set, StartRunCommand refuses. Resuming empties this one before it
// creates the new run.
std::shared_ptr<RunRecord>& Interrupted() { return Sv().InterruptedRun; }
QStringList& RecordedNames() { return Sv().RecordedRunNames; }

// The recorder, its path and the sink live outside supervision's state, so LeaveRun does not clear
// them.
RunRecorder* recorder = nullptr;
QString recorderPath;
bool recorderOpen = false;
std::function<void(const QString&)> runEnded;

// The recorder, opened on first use.
RunRecorder* Recorder() {
  // SetRunRecorder clears the flag, so a newly set recorder is opened again. StartRunCommand and
  // HoldInterruptedRun come through here; the other code uses the pointer directly and relies on
  // one of them having opened it.
  if (recorder && !recorderOpen) {
    recorder->Open(recorderPath);
    recorderOpen = true;
  }
  return recorder;
}

// Epoch milliseconds, used to stamp rows. Run time is measured separately, from TickCount through
// the run's clock.
int64_t NowMs() { return CurrentClock().Now().toMSecsSinceEpoch(); }

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// --- What the run records ---

void RecordRunEvent(const QString& kind, int zone = 0, int ps = 0, const QString& text = {}) {
  // Needs a run in progress when there is a recorder. The run time is asked for the present tick,
  // since an event may fall between two cycles; the periodic rows take elapsedMs instead.
  if (recorder) recorder->Event({NowMs(), Run()->clock.elapsedAt(TickCount()), kind, zone, ps, text});
}

void SaveProgress() {
  // Marked as saved even without a recorder, so SaveDueRecords waits a whole interval again
  // instead of calling at every cycle.
  Run()->progressSavedMs = Run()->clock.elapsedMs();
  if (!recorder) return;
  const RunProgress p = Run()->clock.progress();
  recorder->Progress({RunPhaseName(Run()->phase), p.runMs, p.profileMs, p.heldMs, Run()->clock.segmentNumber(), NowMs()});
}

void SaveTemp() {
  Run()->tempSavedMs = Run()->clock.elapsedMs();
  if (recorder) recorder->Temp({Run()->clock.elapsedMs(), NowMs(), Run()->clock.setPoint(), Sv().LastTempReading, Run()->clock.held()});
}

void SaveSupplies() {
  Run()->suppliesSavedMs = Run()->clock.elapsedMs();
  std::vector<RunSupplyRow> rows;
  // Takes the zones by the run's definition, not by what is powered now, so a zone that has
  // tripped keeps its totals in the rows. The rows hold running totals, not what came since the
  // last save.
  for (int z = 1; z <= kZoneCount; ++z)
    if (Run()->definition.powered[z])
      for (int n : ZoneSupplies(z)) rows.push_back(Run()->supplies[n]);
  if (recorder) recorder->Supplies(rows);
}

// The cycle's readings of the run's powered supplies, into their running totals.
void AddSupplyReadings(uint32_t passedMs) {
  for (int z = 1; z <= kZoneCount; ++z) {
    // A zone that tripped in this cycle is still the run's: the reading that tripped it counts.
    const bool trippedNow = Run()->up[z] && Sv().ZoneFault[z];
    // Relies on AdvanceRun calling this before WatchZones, which clears up for a lost zone; in the
    // other order the reading that tripped the zone would be left out.
    if (!Run()->definition.powered[z] || !(Sv().ZoneRunning[z] || trippedNow)) continue;
    for (int n : ZoneSupplies(z)) {
      if (Sv().Setup.PsEnabled[n] == 0) continue;
      RunSupplyRow& s = Run()->supplies[n];
      // Counted before the test for a missing reading: three cycles of 1000 ms with one reading
      // missing give poweredMs 3000 but samples 2.
      s.poweredMs += passedMs;
      if (Sv().PsReadings[n].missing) continue;
      const double v = Sv().PsReadings[n].volts, a = Sv().PsReadings[n].amps;
      // The first sample replaces the initial value; otherwise a minimum starting at 0 would never
      // rise to the real readings. Rows taken over from an interrupted run with samples above 0 go
      // on from their old limits.
      s.vMin = s.samples == 0 ? v : std::min(s.vMin, v);
      s.vMax = s.samples == 0 ? v : std::max(s.vMax, v);
      s.aMin = s.samples == 0 ? a : std::min(s.aMin, a);
      s.aMax = s.samples == 0 ? a : std::max(s.aMax, a);
      // Sums and the sample count are kept rather than a mean, so that totals can go on after a
      // restart: 5.0 V and 5.2 V give vSum 10.2 with samples 2, a mean of 5.1 V.
      s.vSum += v;
      s.aSum += a;
      ++s.samples;
    }
  }
}

// --- Texts ---

QString ZoneList(const ZoneArray<bool>& zones) {
  QStringList names;
  for (int z = 1; z <= kZoneCount; ++z)
    if (zones[z]) names << ZoneLabel(z);
  return names.join(QStringLiteral(", "));
}

QString SegmentText(const RunClock& clock) {
  const ProfilePosition at = clock.position();
  // The position is used as an index without a range check; WatchClock therefore asks finished()
  // before it has a new segment described.
  const ProfileSegment& s = clock.profile().segments[static_cast<std::size_t>(at.segment)];
  QString what;
  switch (s.kind) {
    case SegmentKind::Ramp: what = QStringLiteral("ramp to %1 °C at %2 °C/min").arg(s.temperature).arg(s.rate); break;
    case SegmentKind::Step: what = QStringLiteral("step to %1 °C").arg(s.temperature); break;
    case SegmentKind::Soak:
      // Divides as floating point, so a count of 90 reads as 1.5 min and not 1.
      what = QStringLiteral("soak at %1 °C for %2 min").arg(s.temperature).arg(double(s.duration.count()) / 60.0);
      break;
  }
  return QStringLiteral("segment %1 of %2: %3").arg(clock.segmentNumber()).arg(clock.segmentCount()).arg(what);
}

// "1 h 05 min" of a run's clock.
QString RunTimeText(int64_t ms) {
  // Whole minutes, the rest dropped: 3959999 ms gives 65 minutes, shown as "1 h 05 min", the
  // minutes padded to two digits.
  const int64_t minutes = ms / 60000;
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void Note(const QString& text, int zone = 0) {
  RecordRunEvent(QStringLiteral("note"), zone, 0, text);
  // The journal holds more than this run, so its line carries the run's name; the run's own event
  // above does not need it. Both texts go into one arg call, which substitutes in a single pass,
  // so a "%2" inside a name stays as it is.
  RecordEvent(EventKind::RunNote, zone, 0, QStringLiteral("%1: %2").arg(Quoted(Run()->definition.name), text));
}

// --- The checks of a start ---

QString NameRefusal(const QString& name) {
  if (name.trimmed().isEmpty()) return QStringLiteral("A run needs a name.");
  if (name.size() > kMaxRunName) return QStringLiteral("A run's name has at most %1 characters.").arg(kMaxRunName);
  // Outer blanks are refused rather than trimmed, so the recorded name is exactly the one the
  // operator gave.
  if (name != name.trimmed()) return QStringLiteral("A run's name has no blanks at its ends.");
  // The name is its report's file name in reports/: nothing that leads elsewhere.
  const auto unsafe = [](QChar c) { return c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  if (std::any_of(name.begin(), name.end(), unsafe) || name.startsWith(QLatin1Char('.')))
    return QStringLiteral("A run's name is its report's file name: it holds no control characters, no '/' or '\\' and does "
                          "not begin with '.'.");
  // Compared without regard to case: after "Lot A", "lot a" is refused too. BeginRun and
  // HoldInterruptedRun add their names, so this also covers runs since the start-up.
  if (RecordedNames().contains(name, Qt::CaseInsensitive))
    return QStringLiteral("A run named %1 has been recorded before: choose another name.").arg(Quoted(name));
  return {};
}

QString RequestRefusal(const RunRequest& request) {
  // The first reason found is the one reported; the checks after it are not made.
  if (const QString refusal = NameRefusal(request.name); !refusal.isEmpty()) return refusal;
  if (const std::optional<ProfileProblem> problem = CheckProfile(request.profile))
    return QStringLiteral("The profile %1 cannot run: %2.").arg(Quoted(request.profile.name), ProblemText(*problem));
  if (std::none_of(request.powered.begin(), request.powered.end(), [](bool p) { return p; }))
    return QStringLiteral("A run powers at least one zone.");
  // An empty lot passes here; DefinitionOf puts the zone's label in its place.
  for (int z = 1; z <= kZoneCount; ++z)
    if (request.lots[z].size() > kMaxLotText)
      return QStringLiteral("The lot of %1 has at most %2 characters.").arg(ZoneLabel(z)).arg(kMaxLotText);
  return {};
}

// What keeps the oven from following a profile now.
QString OvenRefusal() {
  if (Sv().OverTempFault) return QStringLiteral("Over-temperature: no run can start until the oven's Reset has cleared it.");
  if (Sv().OvenFault) return QStringLiteral("Oven fault: no run can start while the oven reports a fault.");
  if (Sv().TempSensorFault)
    return QStringLiteral("Temperature sensor fault: no run can start until the oven's Reset after the temperature reads again.");
  // The reading becomes the definition's start temperature, from which the run's clock is built.
  if (!Sv().LastTempReading) return QStringLiteral("The oven temperature cannot be read: a run starts from the chamber's temperature.");
  return {};
}

QString RefusalReasons(const std::vector<EntryRefusal>& refused) {
  QStringList reasons;
  // Entries that do not stop a start are left out, so the result can be empty though there were
  // refusals. The detail is preferred to the general message where there is one.
  for (const EntryRefusal& r : refused)
    if (r.stopsStart) reasons << (r.detail.isEmpty() ? r.message : r.detail);
  return reasons.join(QStringLiteral("; "));
}

bool AnySupplyEnabled(int zone) {
  const std::vector<int> supplies = ZoneSupplies(zone);
  return std::any_of(supplies.begin(), supplies.end(), [](int n) { return Sv().Setup.PsEnabled[n] != 0; });
}

// Why the zone cannot be powered up by a run on its stored settings; empty when it can.
QString ZoneRefusal(int zone) {
  // The zone's present state is looked at before its settings, so a tripped or running zone is
  // reported as such even when its entries would be refused as well.
  const QString name = ZoneLabel(zone);
  if (ZoneSupplies(zone).empty()) return QStringLiteral("%1 has no supplies on this output board.").arg(name);
  if (Sv().ZoneFault[zone]) return QStringLiteral("%1 has tripped: reset it before a run starts it.").arg(name);
  if (Sv().ZoneStillPowered[zone])
    return QStringLiteral("%1 is still powered after its switch-off: it cannot be started until its supplies read 0 V.").arg(name);
  if (Sv().ZoneStarted[zone] || Sv().ZoneRunning[zone])
    return QStringLiteral("%1 is running: a run powers up its zones itself; stop it first.").arg(name);
  if (!AnySupplyEnabled(zone)) return QStringLiteral("%1 has no supply enabled.").arg(name);
  const std::vector<EntryRefusal> refused = TakeZoneEntries(zone, {});  // the stored ones, checked
  if (!EntriesAllowStart(refused)) return QStringLiteral("%1: %2.").arg(name, RefusalReasons(refused));
  return {};
}

// Why a run cannot power these zones up now; empty when it can.
QString ZonesRefusal(const ZoneArray<bool>& powered) {
  // A sequence on any zone blocks the start, also on one outside the run: StepRun does nothing
  // while one is in progress, and the zone's flags may still be changing.
  if (const int busy = ZoneBeingSwitched(); busy != 0)
    return QStringLiteral("%1 is being switched: start the run when it has finished.").arg(ZoneLabel(busy));
  if (const QString refusal = OvenRefusal(); !refusal.isEmpty()) return refusal;
  for (int z = 1; z <= kZoneCount; ++z)
    if (powered[z])
      if (const QString refusal = ZoneRefusal(z); !refusal.isEmpty()) return refusal;
  return {};
}

QString RunInTheWay() {
  // The run in progress is named before an interrupted one; empty means that neither is there.
  if (Run()) return QStringLiteral("The run %1 is in progress: one run at a time.").arg(Quoted(Run()->definition.name));
  if (Interrupted())
    return QStringLiteral("The run %1 was in progress when the program ended: resume it or end it first.")
        .arg(Quoted(Interrupted()->definition.name));
  return {};
}

RunDefinition DefinitionOf(const RunRequest& request) {
  // Takes a copy of names, lots and profile as they are now, so later changes to the setup do not
  // alter what the run's records say it was.
  RunDefinition d;
  d.name = request.name;
  d.profileFile = request.profileFile;
  d.profile = request.profile;
  // The profile's text is kept beside the file name, so the record does not depend on the file
  // staying unchanged.
  d.profileText = QString::fromUtf8(ProfileFileText(request.profile));
  d.powered = request.powered;
  for (int z = 1; z <= kZoneCount; ++z) {
    d.zoneNames[z] = FromCp1252(Sv().Setup.ZoneNames[z]);
    d.lots[z] = request.lots[z].isEmpty() ? ZoneLabel(z) : request.lots[z];
  }
  for (int n = 1; n <= kPsCount; ++n) d.supplyNames[n] = FromCp1252(Sv().Setup.PsNames[n]);
  // OvenRefusal has already required a reading by the time a start gets here; the fallback only
  // keeps the expression defined without one.
  d.startTemp = Sv().LastTempReading.value_or(Sv().ActualTemp);
  d.startedMs = NowMs();
  return d;
}

// --- The run's steps ---

void StepRun();

// The profile's set point, through the oven's set-point path while control is on.
void FollowSetPoint() {
  const int setPoint = Run()->clock.setPoint();
  if (!Sv().TempControlOn) {
    // Noted once for each stretch with control off: this is called at every running cycle, and the
    // flag is cleared below when control is found on again.
    if (!Run()->controlOffNoted)
      Note(QStringLiteral("temperature control is off: the run's set point %1 °C is not written until it is switched on again")
               .arg(setPoint));
    Run()->controlOffNoted = true;
    return;
  }
  Run()->controlOffNoted = false;
  // Compared with the setup's set point and not with the last one written here, so a set point
  // changed elsewhere during the run is put back at the next running cycle.
  if (Sv().Setup.SetTemp != setPoint) ChangeSetPoint(setPoint);
}

// The zones are up: the profile's clock runs and control goes on at its set point.
void BeginProfile() {
  Run()->phase = RunPhase::Running;
  // The clock must run before its segment and holdback state are copied below; otherwise
  // WatchClock would report the first segment again at the next cycle.
  Run()->clock.RunProfile(TickCount(), Sv().LastTempReading);
  Run()->segment = Run()->clock.segmentNumber();
  Run()->held = Run()->clock.held();
  RecordRunEvent(QStringLiteral("zones_up"), 0, 0, ZoneList(Run()->up));
  // Goes through the operator's own switch with the set point as its text, and is left out while
  // over-temperature is latched. If control stays off, FollowSetPoint then notes that the set
  // point is not written.
  if (!Sv().TempControlOn && !Sv().OverTempFault) TempOnOffBtnClick(QString::number(Run()->clock.setPoint()));
  FollowSetPoint();
  RecordEvent(EventKind::RunSegment, 0, 0, QStringLiteral("%1: %2").arg(Quoted(Run()->definition.name), SegmentText(Run()->clock)));
  RecordRunEvent(QStringLiteral("segment"), 0, 0, SegmentText(Run()->clock));
  SaveProgress();
  SaveTemp();
}

void BeginEnding(const QString& outcome, bool controlOff) {
  Run()->phase = RunPhase::Ending;
  Run()->outcome = outcome;
  // Decided here and applied in FinishRun, after the zones have been dealt with.
  Run()->controlOffAtEnd = controlOff;
  Run()->startingZone = 0;
  Run()->clock.EndProfile(TickCount());
  SaveProgress();
  // Takes the first step at once instead of at the next cycle. With no zone up this runs through
  // to FinishRun, so the run may be gone on return: callers do nothing with Run() after
  // BeginEnding.
  StepRun();
}

// A zone did not come up: the start is aborted and the zones already up power down.
void FailStart(int zone, const QString& reason) {
  const QString text = QStringLiteral("%1 did not start: %2").arg(ZoneLabel(zone), reason);
  RecordRunEvent(QStringLiteral("abort"), zone, 0, text);
  RecordEvent(EventKind::RunAborted, zone, 0, QStringLiteral("%1: %2").arg(Quoted(Run()->definition.name), text));
  // The one place where the start's caller hears of a failure after the command itself has
  // returned. It comes before BeginEnding, which may destroy the run and its tell.
  if (Run()->tell) Run()->tell(QStringLiteral("The run %1 could not start: %2.").arg(Quoted(Run()->definition.name), text));
  BeginEnding(kRunAborted, true);
}

// What the journal says ended the zone's power-up.
QString WhyNotStarted(int zone) {
  const QStringList kinds{EventName(EventKind::PowerUpFailed), EventName(EventKind::ZoneReset),
                          EventName(EventKind::ZoneStartRefused), EventName(EventKind::ZoneTripped)};
  // Takes the latest journal line for this zone among the four kinds above; with none of them, a
  // general text is returned, so the reason is never empty.
  const std::optional<JournalLine> line =
      LatestOfThisRun([zone, &kinds](const JournalLine& l) { return l.zone == zone && kinds.contains(l.event); });
  if (!line) return QStringLiteral("it did not come up");
  return line->details.isEmpty() ? line->event : QStringLiteral("%1, %2").arg(line->event, line->details);
}

// Begins the zone's power-up as its Start does, on its stored settings; false when refused.
bool BeginZone(int zone) {
  QString refusal;
  // The refusal arrives through the callback, either as a reason or as refused entries. Entries
  // that still allow the start leave the text empty.
  StartZoneCommand(zone, {}, [&refusal](const StartRefusal& r) {
    if (!r.reason.isEmpty()) refusal = r.reason;
    else if (!EntriesAllowStart(r.entries)) refusal = RefusalReasons(r.entries);
  });
  // Success is judged by the zone now being switched, not by the callback having stayed silent; a
  // start that neither began nor gave a reason also fails the run.
  if (ZoneBeingSwitched() == zone) return true;
  FailStart(zone, refusal.isEmpty() ? QStringLiteral("its start was refused") : refusal);
  return false;
}

// The start: the next zone once the one before is up, then the profile.
void StepStart() {
  // Taken and cleared in one go, so each power-up is judged once. With zones 1 and 3 in the run,
  // the first call begins 1, the second confirms 1 and begins 3, the third confirms 3 and begins
  // the profile.
  if (const int zone = std::exchange(Run()->startingZone, 0); zone != 0) {
    // StepRun comes here only when no sequence is in progress, so a zone that is not running now
    // has failed to come up.
    if (!Sv().ZoneRunning[zone]) {
      FailStart(zone, WhyNotStarted(zone));
      return;
    }
    Run()->up[zone] = true;
  }
  for (int z = 1; z <= kZoneCount; ++z) {
    if (!Run()->definition.powered[z] || Run()->attempted[z]) continue;
    // Set before the attempt, so that no later step begins the same zone a second time.
    Run()->attempted[z] = true;
    // On false FailStart has already begun the ending and the run may no longer exist, so nothing
    // more is touched.
    if (!BeginZone(z)) return;
    // Set before the wait is registered, so that StepRun knows which zone to judge whenever it is
    // called back.
    Run()->startingZone = z;
    WhenNoSequence(StepRun);
    return;
  }
  BeginProfile();
}

// How a zone's power-down at the run's end went.
void NotePoweredDown(int zone, PowerDownEnd end) {
  // The callback can come after LeaveRun has dropped the run.
  if (!Run()) return;
  Run()->up[zone] = false;
  QString text = QStringLiteral("powered down");
  if (end == PowerDownEnd::StillPowered) text = QStringLiteral("still powered after its power-down");
  if (end == PowerDownEnd::Failed) text = QStringLiteral("power-down failed: every supply written 0 V at once");
  if (end == PowerDownEnd::EndedForClose) text = QStringLiteral("switched off for the program's close");
  // Only these two ends count as problems, which are added to the run's end text and shown to the
  // operator; being switched off for the program's close does not.
  if (end == PowerDownEnd::StillPowered || end == PowerDownEnd::Failed) Run()->endProblems << ZoneLabel(zone) + QLatin1Char(' ') + text;
  RecordRunEvent(QStringLiteral("zone_off"), zone, 0, text);
}

void FinishRun() {
  // Otherwise control is left as it is, holding the last set point written.
  if (Run()->controlOffAtEnd && Sv().TempControlOn) {
    TempOff();
    Sv().TempControlOn = false;
    RecordEvent(EventKind::TempControlOff, 0, 0, QStringLiteral("by the end of the run %1").arg(Quoted(Run()->definition.name)));
  }
  QString text = Run()->outcome;
  if (!Run()->endProblems.isEmpty()) text += QStringLiteral("; ") + Run()->endProblems.join(QStringLiteral("; "));
  // A copy, because the name is still needed for the sink after the run has been destroyed.
  const QString name = Run()->definition.name;
  RecordRunEvent(QStringLiteral("end"), 0, 0, text);
  SaveSupplies();
  SaveProgress();
  // Comes after the last event, supply and progress rows, so the records are complete when the run
  // is marked as ended.
  if (recorder) recorder->End(NowMs(), Run()->outcome);
  RecordEvent(EventKind::RunEnded, 0, 0, QStringLiteral("%1: %2, after %3").arg(Quoted(name), text, RunTimeText(Run()->clock.elapsedMs())));
  if (!Run()->endProblems.isEmpty())
    HandMessageToWindow(QStringLiteral("The run %1 has ended, but not every zone is off: %2.")
                            .arg(Quoted(name), Run()->endProblems.join(QStringLiteral("; "))),
                        QStringLiteral("Error"), MessageIcon::Error);
  // Reset before the sink is called, so the sink already finds no run in progress. Everything read
  // from the run must stand above this line.
  Run().reset();
  if (runEnded) runEnded(name);
}

// The end: each zone of the run still up powers down in its order, then the end state.
void StepEnd() {
  // Starts again from zone 1 at each call; zones already dealt with are passed over because their
  // up flag is cleared.
  for (int z = 1; z <= kZoneCount; ++z) {
    if (!Run()->up[z]) continue;
    if (!Sv().ZoneRunning[z] || !Sv().ZoneStarted[z]) {  // lost meanwhile: the cycle records how
      Run()->up[z] = false;
      continue;
    }
    StopZoneCommand(z, [z](PowerDownEnd end) { NotePoweredDown(z, end); });
    // The power-down has begun, so the step returns and the later zones wait for the next call,
    // which comes when this sequence is over.
    if (ZoneBeingSwitched() == z) {
      WhenNoSequence(StepRun);
      return;
    }
    // The power-down did not begin. Clearing the flag lets the end go on to the next zone instead
    // of trying this one at every cycle; the problem is kept for the operator.
    Run()->up[z] = false;
    Run()->endProblems << QStringLiteral("%1 did not power down").arg(ZoneLabel(z));
  }
  FinishRun();
}

// Goes on with a start or an end when no sequence is in progress: after the one it waits for
// (WhenNoSequence), and at every cycle.
void StepRun() {
  // Both the waiting callback and the cycle may call this for the same step. Whichever comes
  // second finds a new sequence in progress, a later state or no run, and so does not repeat it.
  if (!Run() || ZoneBeingSwitched() != 0) return;
  if (Run()->phase == RunPhase::Starting) StepStart();
  else if (Run()->phase == RunPhase::Ending) StepEnd();
}

// --- What each cycle watches ---

void RecordTrip(int zone, int ps, const QString& reason, const QString& reading) {
  // Zone 0 and supply 0 are passed for the oven's own faults, and supply 0 where the supply is not
  // known.
  if (recorder) recorder->Trip({zone, ps, NowMs(), Run()->clock.elapsedAt(TickCount()), reason, reading});
  RecordRunEvent(QStringLiteral("trip"), zone, ps, reading.isEmpty() ? reason : QStringLiteral("%1: %2").arg(reason, reading));
}

// The oven's own faults, once each while latched.
void WatchOvenFaults() {
  const QString reading = Sv().LastTempReading ? QStringLiteral("%1 °C").arg(*Sv().LastTempReading) : QString();
  if (Sv().OverTempFault && !Run()->overTempSeen) RecordTrip(0, 0, QStringLiteral("over-temperature"), reading);
  if (Sv().OvenFault && !Run()->ovenFaultSeen) RecordTrip(0, 0, QStringLiteral("oven fault"), reading);
  // Follows the latch both ways, so a fault that is cleared and comes back is recorded again.
  // BeginRun sets both flags from the present state, so a fault older than the run is not counted
  // as its own.
  Run()->overTempSeen = Sv().OverTempFault;
  Run()->ovenFaultSeen = Sv().OvenFault;
}

// A zone of the run that is up no more: how it went, unless its trip was recorded already.
void NoteZoneLost(int zone) {
  Run()->up[zone] = false;
  // NoteRunZoneTrip has already recorded this loss with its supply and reading. The mark is used
  // up here.
  if (std::exchange(Run()->tripNoted[zone], false)) return;
  // The most specific cause comes first: a recorded reset reason, then a latched fault; with
  // neither, the stop is put down to the operator.
  if (!Sv().ZoneResetBy[zone].isEmpty()) RecordTrip(zone, 0, Sv().ZoneResetBy[zone], {});
  else if (Sv().ZoneFault[zone]) RecordTrip(zone, 0, QStringLiteral("tripped"), {});
  else Note(QStringLiteral("%1 was stopped or reset by the operator").arg(ZoneLabel(zone)), zone);
}

void WatchZones() {
  // A zone being switched is left alone: during the run's end its power-down is reported by
  // NotePoweredDown and is no loss.
  for (int z = 1; z <= kZoneCount; ++z)
    if (Run()->up[z] && !Sv().ZoneRunning[z] && ZoneBeingSwitched() != z) NoteZoneLost(z);
  const bool anyUp = std::any_of(Run()->up.begin(), Run()->up.end(), [](bool up) { return up; });
  // Limited to running and paused: during the start no zone may be up yet, and at the end they go
  // off on purpose.
  if (anyUp || Run()->allOffNoted || (Run()->phase != RunPhase::Running && Run()->phase != RunPhase::Paused)) return;
  Run()->allOffNoted = true;
  Note(QStringLiteral("none of the run's zones is powered any more: the profile runs on to its end, the chamber's "
                      "devices staying in it"));
}

// Segment changes and holdback, as they happen.
void WatchClock() {
  // A finished profile has no new segment to describe; FollowProfile handles it later in the same
  // cycle.
  if (Run()->clock.segmentNumber() != Run()->segment && !Run()->clock.finished()) {
    Run()->segment = Run()->clock.segmentNumber();
    RecordRunEvent(QStringLiteral("segment"), 0, 0, SegmentText(Run()->clock));
    RecordEvent(EventKind::RunSegment, 0, 0, QStringLiteral("%1: %2").arg(Quoted(Run()->definition.name), SegmentText(Run()->clock)));
    SaveTemp();
    SaveProgress();
  }
  // Reports the change and not the state, so a long holdback gives one row at its beginning and
  // one at its end.
  if (Run()->clock.held() != Run()->held) {
    Run()->held = Run()->clock.held();
    const QString why = Run()->clock.hold() == RunHold::Unreadable ? QStringLiteral("the temperature cannot be read")
                                                                  : QStringLiteral("the chamber is outside %1 °C +/- %2 °C")
                                                                        .arg(Run()->clock.setPoint())
                                                                        .arg(Run()->clock.band());
    RecordRunEvent(Run()->held ? QStringLiteral("holdback") : QStringLiteral("holdback_over"), 0, 0,
                   Run()->held ? why : QStringLiteral("the chamber is back in the band"));
    SaveProgress();
  }
}

void SaveDueRecords() {
  const int64_t t = Run()->clock.elapsedMs();
  // Due at the first cycle at or past the interval, counted from the last save: saved at 4000 ms,
  // the next is due from 14000; if that cycle comes at 14700, the following one is due from 24700.
  // Saves made for other reasons also restart the count.
  if (t - Run()->progressSavedMs >= kProgressEveryMs) SaveProgress();
  if (t - Run()->tempSavedMs >= kTempEveryMs) SaveTemp();
  if (t - Run()->suppliesSavedMs >= kSuppliesEveryMs) SaveSupplies();
}

// The run as the profile's clock stands after this cycle.
void FollowProfile() {
  // While paused the set point is not followed, so the oven keeps the last one written.
  if (Run()->phase != RunPhase::Running) return;
  if (!Run()->clock.finished()) {
    FollowSetPoint();
    return;
  }
  RecordEvent(EventKind::RunNote, 0, 0, QStringLiteral("%1: the profile has ended; the zones power down").arg(Quoted(Run()->definition.name)));
  // Control goes off only if the profile asks for it; any other end keeps the last set point. This
  // is the path to a completed run; failed starts and aborts always ask for control off.
  BeginEnding(kRunCompleted, Run()->definition.profile.end == ProfileEnd::Off);
}

void BeginRun(RunDefinition definition, RunProgress from, const RunTell& tell) {
  Run() = std::make_shared<BurnIn>(std::move(definition), from);
  Run()->tell = tell;
  for (int n = 1; n <= kPsCount; ++n) {
    // Filled for all supplies, also those outside the run; SaveSupplies picks the rows of the
    // run's zones.
    Run()->supplies[n].ps = n;
    Run()->supplies[n].zone = ZoneOfSupply(n);
  }
  // The same tick serves the clock and the supply totals, so both count from one moment.
  Run()->lastCycleTick = TickCount();
  Run()->clock.Start(Run()->lastCycleTick);
  Run()->overTempSeen = Sv().OverTempFault;
  Run()->ovenFaultSeen = Sv().OvenFault;
  RecordedNames() << Run()->definition.name;
}
}  // namespace

void SetRunRecorder(RunRecorder* r, const QString& path) {
  recorder = r;
  recorderPath = path;
  // Opening is left to Recorder(), so setting a recorder does not touch its file.
  recorderOpen = false;
}
// Also true while the recorder has not been opened, since nothing has been handed to it yet.
bool FlushRunRecords(int timeoutMs) { return !recorder || !recorderOpen || recorder->Flush(timeoutMs); }
void SetRecordedRunNames(const QStringList& names) { RecordedNames() = names; }
void SetRunEndedSink(std::function<void(const QString&)> sink) { runEnded = std::move(sink); }

void StartRunCommand(const RunRequest& request, const RunTell& tell) {
  // All checks are made before BeginRun, so a refusal leaves no run behind, just a journal line
  // and the message to the caller.
  QString refusal = RunInTheWay();
  if (refusal.isEmpty()) refusal = RequestRefusal(request);
  if (refusal.isEmpty()) refusal = ZonesRefusal(request.powered);
  if (!refusal.isEmpty()) {
    RecordEvent(EventKind::RunStartRefused, 0, 0, QStringLiteral("%1: %2").arg(Quoted(request.name), refusal));
    if (tell) tell(refusal);
    return;
  }
  BeginRun(DefinitionOf(request), {}, tell);
  // Refers into the run and is valid only until StepRun below, which can end and destroy the run
  // if the first zone fails.
  const RunDefinition& d = Run()->definition;
  // Opens the recorder and begins the run's record; this has to come before the first event and
  // progress rows.
  if (RunRecorder* r = Recorder()) r->Begin(d);
  const QString details = QStringLiteral("%1: profile %2 (%3), %4, from %5 °C")
                              .arg(Quoted(d.name), Quoted(d.profile.name), d.profileFile, ZoneList(d.powered))
                              .arg(d.startTemp);
  RecordEvent(EventKind::RunStarted, 0, 0, details);
  RecordRunEvent(QStringLiteral("start"), 0, 0, details);
  SaveProgress();
  StepRun();
}

ZoneArray<bool> StartableRunZones() {
  ZoneArray<bool> startable{};
  // The same check as at a start, but for each zone alone: a switching sequence or an oven fault,
  // which would stop the whole run, is not considered.
  for (int z = 1; z <= kZoneCount; ++z) startable[z] = ZoneRefusal(z).isEmpty();
  return startable;
}

QString PauseRunCommand() {
  if (!Run()) return QStringLiteral("No run is in progress.");
  if (Run()->phase == RunPhase::Paused) return QStringLiteral("The run %1 is paused already.").arg(Quoted(Run()->definition.name));
  if (Run()->phase != RunPhase::Running)
    return QStringLiteral("The run %1 is %2: it can be paused while it runs.").arg(Quoted(Run()->definition.name), RunPhaseName(Run()->phase));
  // The zones stay powered and AdvanceRun goes on watching them and adding their readings; what
  // stops is the profile and its set point.
  Run()->clock.Pause(TickCount());
  Run()->phase = RunPhase::Paused;
  // Cleared because WatchClock does not run while paused; if the chamber is out of the band after
  // resuming, the holdback is reported anew.
  Run()->held = false;
  RecordRunEvent(QStringLiteral("pause"));
  RecordEvent(EventKind::RunPaused, 0, 0, QStringLiteral("%1 at %2").arg(Quoted(Run()->definition.name), RunTimeText(Run()->clock.elapsedMs())));
  SaveProgress();
  return {};
}

QString ResumeRunCommand() {
  if (!Run() || Run()->phase != RunPhase::Paused) return QStringLiteral("No run is paused.");
  // The set point is not written here; the next cycle does that through FollowProfile, now that
  // the phase is running again.
  Run()->clock.RunProfile(TickCount(), Sv().LastTempReading);
  Run()->phase = RunPhase::Running;
  RecordRunEvent(QStringLiteral("resume"));
  RecordEvent(EventKind::RunResumed, 0, 0, QStringLiteral("%1 at %2").arg(Quoted(Run()->definition.name), RunTimeText(Run()->clock.elapsedMs())));
  SaveProgress();
  return {};
}

QString AbortRunCommand() {
  if (!Run()) return QStringLiteral("No run is in progress.");
  if (Run()->phase == RunPhase::Ending) return QStringLiteral("The run %1 is ending already.").arg(Quoted(Run()->definition.name));
  RecordRunEvent(QStringLiteral("abort"), 0, 0, QStringLiteral("by the operator"));
  RecordEvent(EventKind::RunAborted, 0, 0, QStringLiteral("%1: by the operator at %2").arg(Quoted(Run()->definition.name), RunTimeText(Run()->clock.elapsedMs())));
  // The operator ended the run himself, so the start's caller gets no failure message.
  Run()->tell = {};
  BeginEnding(kRunAborted, true);
  return {};
}

void HoldInterruptedRun(const RunRecord& record) {
  Interrupted() = std::make_shared<RunRecord>(record);
  // Keeps a new run from taking this name. Resuming adds it a second time, which does no harm
  // because the list is only searched.
  RecordedNames() << record.definition.name;
  const int64_t runMs = record.progress ? record.progress->runMs : 0;
  const QString text = QStringLiteral("%1 was in progress when the program ended (segment %2, %3): resume or end it")
                           .arg(Quoted(record.definition.name))
                           .arg(record.progress ? record.progress->segment : 0)
                           .arg(RunTimeText(runMs));
  RecordEvent(EventKind::RunNote, 0, 0, text);
  if (!Recorder()) return;
  // Must come before the event below and the rows of a later resume: it takes up the existing
  // record, and a resumed run never calls Begin.
  recorder->Continue(record.definition.name);
  // Written directly, since RecordRunEvent takes its run time from a run in progress and there is
  // none yet; the saved time is used instead.
  recorder->Event({NowMs(), runMs, QStringLiteral("interrupted"), 0, 0, QStringLiteral("found in progress at the program's start")});
}

bool InterruptedRunHeld() { return Interrupted() != nullptr; }

void ResumeInterruptedRunCommand(const RunTell& tell) {
  QString refusal = Interrupted() ? QString() : QStringLiteral("No interrupted run waits to be resumed.");
  // Asked only when a run is in progress; otherwise RunInTheWay would name the interrupted run
  // itself as the obstacle to its own resuming.
  if (refusal.isEmpty() && Run()) refusal = RunInTheWay();
  if (refusal.isEmpty())
    if (const std::optional<ProfileProblem> problem = CheckProfile(Interrupted()->definition.profile))
      refusal = QStringLiteral("The profile %1 cannot run: %2.").arg(Quoted(Interrupted()->definition.profile.name), ProblemText(*problem));
  // The zones and the oven are checked as they are now. The name is not checked again, since it is
  // already in the recorded list and would be refused.
  if (refusal.isEmpty()) refusal = ZonesRefusal(Interrupted()->definition.powered);
  if (!refusal.isEmpty()) {
    if (Interrupted()) RecordEvent(EventKind::RunStartRefused, 0, 0, QStringLiteral("%1: %2").arg(Quoted(Interrupted()->definition.name), refusal));
    if (tell) tell(refusal);
    return;
  }
  // Moved out after the last check, so that a refused resume leaves the interrupted run held for
  // another try.
  RunRecord record = std::move(*Interrupted());
  Interrupted().reset();
  RunProgress from;
  // Without saved progress the clock starts from zero.
  if (record.progress) from = {record.progress->runMs, record.progress->profileMs, record.progress->heldMs};
  BeginRun(record.definition, from, tell);
  Run()->resumed = true;
  for (const RunSupplyRow& s : record.supplies)
    if (s.ps >= 1 && s.ps <= kPsCount) Run()->supplies[s.ps] = s;
  RecordRunEvent(QStringLiteral("resumed"), 0, 0, QStringLiteral("after a restart; the zones power up"));
  RecordEvent(EventKind::RunResumed, 0, 0, QStringLiteral("%1 after a restart, at %2").arg(Quoted(Run()->definition.name), RunTimeText(from.runMs)));
  SaveProgress();
  StepRun();
}

QString EndInterruptedRunCommand() {
  if (!Interrupted()) return QStringLiteral("No interrupted run waits to be ended.");
  const QString name = Interrupted()->definition.name;
  const int64_t runMs = Interrupted()->progress ? Interrupted()->progress->runMs : 0;
  Interrupted().reset();
  // No run exists here, so the rows are written directly with the saved run time. The recorder is
  // already on this run's record since HoldInterruptedRun.
  if (recorder) {
    recorder->Event({NowMs(), runMs, QStringLiteral("ended_after_restart"), 0, 0, QStringLiteral("by the operator")});
    recorder->End(NowMs(), kRunEndedAfterRestart);
  }
  RecordEvent(EventKind::RunEnded, 0, 0, QStringLiteral("%1: %2, after %3").arg(Quoted(name), kRunEndedAfterRestart, RunTimeText(runMs)));
  if (runEnded) runEnded(name);
  return {};
}

void AdvanceRun() {
  if (!Run()) return;
  const uint32_t now = TickCount();
  // Comes first, so that the records, the segment and the set point below all use this cycle's
  // clock.
  Run()->clock.Advance(now, Sv().LastTempReading);
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 it gives
  // 16 ms.
  AddSupplyReadings(now - std::exchange(Run()->lastCycleTick, now));
  WatchOvenFaults();
  WatchZones();
  if (Run()->phase == RunPhase::Running) WatchClock();
  // Stands before FollowProfile, which can end and destroy the run; StepRun after it tests for
  // that itself.
  SaveDueRecords();
  FollowProfile();
  StepRun();
}

void NoteRunZoneTrip(int zone, int ps, const QString& reason, const QString& reading) {
  // Only the first trip of a zone still up is taken. The range is tested before the arrays are
  // indexed.
  if (!Run() || zone < 1 || zone > kZoneCount || !Run()->up[zone] || Run()->tripNoted[zone]) return;
  // Tells NoteZoneLost that this loss is recorded, so that the same cycle's WatchZones does not
  // add a second trip without the reading.
  Run()->tripNoted[zone] = true;
  RecordTrip(zone, ps, reason, reading);
}

RunStatus CurrentRunStatus() {
  if (!Run()) return {};
  const RunClock& c = Run()->clock;
  return {Run()->phase, Run()->definition.name, Run()->definition.profile.name, c.segmentNumber(), c.segmentCount(),
          c.setPoint(), c.elapsedMs(), c.remainingMs(), c.held()};
}

void LeaveRun() {
  if (Run()) {
    // Brings the clock up to now, so the saved progress includes the time since the last cycle.
    Run()->clock.Advance(TickCount(), Sv().LastTempReading);
    SaveSupplies();
    SaveProgress();
  }
  // Callbacks still waiting, StepRun and NotePoweredDown, test for a run and do nothing once it is
  // gone.
  Run().reset();
  Interrupted().reset();
  RecordedNames().clear();
}
