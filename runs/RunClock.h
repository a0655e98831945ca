#pragma once
// A burn-in run's clock: a plain value that supervision advances once a monitoring cycle with
// the tick count and the chamber's reading. It keeps two clocks:
//
// - the run's clock (elapsed): time since the run's start, less pauses (and, when rebuilt
//   after a restart, less the time the program was not running);
// - the profile's clock: what the plan (runs/Profile.h) is read at. It stands while the
//   run's zones power up, while the run is paused, and while holdback holds: the segment has
//   a band (its own, else the profile's) and the chamber reads outside set point +/- band,
//   or cannot be read at all (a chamber nobody can see is not known to be in the band, so an
//   unreadable temperature holds as well). The set point stays where it is meanwhile.
//
// A reading judges the time up to the next one: the hold decided at one Advance applies to
// the interval that follows it. No Qt event loop, no port, no disk.
#include "runs/Profile.h"

#include <chrono>
#include <cstdint>
#include <optional>

// What the run's records keep of a clock, enough to rebuild it after a restart.
struct RunProgress {
  int64_t runMs = 0;      // the run's clock
  int64_t profileMs = 0;  // the profile's clock
  int64_t heldMs = 0;     // time holdback held the profile's clock
  bool operator==(const RunProgress&) const = default;
};

// Why holdback holds the profile's clock now.
enum class RunHold { None, OutsideBand, Unreadable };

class RunClock {
 public:
  // A run about to start from the chamber's temperature startTemp (the first ramp's origin),
  // or one rebuilt from its saved progress. It stands until Start.
  RunClock(TempProfile profile, int startTemp, RunProgress from = {});

  // The run's clock runs from tick on, the profile's does not (the zones power up).
  void Start(uint32_t tick);
  // The profile's clock runs from tick on (the zones are up, or a pause ends), judged by the
  // reading at tick.
  void RunProfile(uint32_t tick, std::optional<int> reading);
  // Both clocks stand from tick on.
  void Pause(uint32_t tick);
  // The time up to tick is counted; a running profile's hold is judged again by reading.
  void Advance(uint32_t tick, std::optional<int> reading);
  // The profile's clock stands from tick on, the run's goes on (the zones power down).
  void EndProfile(uint32_t tick);

  RunProgress progress() const { return progress_; }
  const TempProfile& profile() const { return profile_; }
  int startTemp() const { return startTemp_; }
  ProfilePosition position() const;
  int setPoint() const { return position().setPoint; }
  // Segment n of m, every pass counted: n from 1, 0 before the profile's clock has first run.
  int segmentNumber() const;
  int segmentCount() const;
  int64_t elapsedMs() const { return progress_.runMs; }
  // The run's clock as it reads at tick, between two Advances (a trip's time).
  int64_t elapsedAt(uint32_t tick) const;
  // The plan's time still to run; holdback may add to it.
  int64_t remainingMs() const;
  RunHold hold() const { return hold_; }
  bool held() const { return hold_ != RunHold::None; }
  // The profile's clock has reached the plan's end.
  bool finished() const;
  // The band of the segment in force, 0 for none.
  int band() const;

 private:
  enum class Mode { Standing, RunOnly, Profile };
  void CountUpTo(uint32_t tick);
  void Judge(std::optional<int> reading);

  TempProfile profile_;
  int startTemp_;
  std::chrono::milliseconds total_;
  RunProgress progress_;
  Mode mode_ = Mode::Standing;
  uint32_t lastTick_ = 0;
  RunHold hold_ = RunHold::None;
  bool profileBegun_;
};
