#pragma once
// A burn-in run as the views and supervision speak of it: what the operator asks for (a
// request), what supervision publishes of the run in progress (a status), and a run that was
// in progress when the program last ended (an interrupted run, offered for resume or end).
#include "platform/IndexedArray.h"
#include "runs/Profile.h"

#include <QString>
#include <cstdint>
#include <optional>

inline constexpr qsizetype kMaxRunName = 64;
inline constexpr qsizetype kMaxLotText = 64;
inline const QString kReportsFolder = QStringLiteral("reports");

// The Start Run dialog's OK (and the simulator's --start-run).
struct RunRequest {
  QString name;                 // the run's name: also its report's file name
  QString profileFile;          // where the profile was read, for the journal
  TempProfile profile;          // as read when the run was asked for
  ZoneArray<QString> lots;      // a lot text per zone; the zone's name when left empty
  ZoneArray<bool> powered{};    // the zones the run powers up (in their order) and down
  bool operator==(const RunRequest&) const = default;
};

enum class RunPhase {
  None,        // no run
  Starting,    // the run's zones are powering up
  Running,     // the profile's clock runs (or holdback holds it)
  Paused,      // the operator paused it: the clock stands, the set point stays
  Ending,      // its zones are powering down; then the end state is applied
};

// The run in progress, published with every status.
struct RunStatus {
  RunPhase phase = RunPhase::None;
  QString name;
  QString profile;              // the profile's name
  int segment = 0;              // from 1 (counting every pass: segment n of m); 0 before the first
  int segments = 0;             // m: the profile's segments times its repeats
  int setPoint = 0;             // °C, the set point the run writes now
  int64_t elapsedMs = 0;        // the run's clock: time since its start, less pauses and time
                                // the program was not running
  int64_t remainingMs = 0;      // the plan's time still to run (holdback may add to it)
  bool holdback = false;        // the chamber is outside the band: the segment's clock is held
  bool operator==(const RunStatus&) const = default;
};

// "starting", "running", "paused", "ending"; empty for none.
QString RunPhaseName(RunPhase phase);

// What a view asks of a run (carried by supervision's commands).
namespace command {
struct StartRun {
  RunRequest request;
};
struct PauseRun {};
struct ResumeRun {};
struct AbortRun {};
// The answer to the box shown at start-up for a run that was in progress when the program
// ended: resume it (its zones are checked and powered up as at a start) or end it.
struct ResumeInterruptedRun {};
struct EndInterruptedRun {};
}  // namespace command
