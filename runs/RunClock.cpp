/*
 * Splits the ticks that pass between the run's time, the profile's time and held time. Each call
 * that changes the mode or the hold first counts the interval since the last tick under the old
 * ones, and only then sets the new. The profile's time fixes the position, from which set point,
 * band and segment number follow.
 */
#include "runs/RunClock.h"

#include <algorithm>
#include <cstdlib>

using std::chrono::milliseconds;

RunClock::RunClock(TempProfile profile, int startTemp, RunProgress from)
    : profile_(std::move(profile)),
      startTemp_(startTemp),
      total_(TotalDuration(profile_, startTemp)),
      progress_(from),
      profileBegun_(from.profileMs > 0) {}

void RunClock::CountUpTo(uint32_t tick) {
  // From 0xFFFFFFF0 to 0x10 this gives 32; a gap of 2^32 ticks or more would lose whole turns.
  const int64_t passed = static_cast<uint32_t>(tick - lastTick_);  // also across the wrap-around
  // Moved even while standing, so that the call ending a pause does not count it.
  lastTick_ = tick;
  if (mode_ == Mode::Standing) return;
  progress_.runMs += passed;
  if (mode_ == Mode::RunOnly) return;
  if (held()) progress_.heldMs += passed;
  else progress_.profileMs += passed;
}

void RunClock::Judge(std::optional<int> reading) {
  const int width = band();
  if (width == 0) hold_ = RunHold::None;
  else if (!reading) hold_ = RunHold::Unreadable;
  else hold_ = std::abs(*reading - setPoint()) > width ? RunHold::OutsideBand : RunHold::None;
}

void RunClock::Start(uint32_t tick) {
  CountUpTo(tick);
  mode_ = Mode::RunOnly;
  hold_ = RunHold::None;
}

void RunClock::RunProfile(uint32_t tick, std::optional<int> reading) {
  CountUpTo(tick);
  mode_ = Mode::Profile;
  profileBegun_ = true;
  Judge(reading);
}

void RunClock::Pause(uint32_t tick) {
  CountUpTo(tick);
  mode_ = Mode::Standing;
  hold_ = RunHold::None;
}

void RunClock::Advance(uint32_t tick, std::optional<int> reading) {
  CountUpTo(tick);
  if (mode_ == Mode::Profile) Judge(reading);
}

void RunClock::EndProfile(uint32_t tick) {
  CountUpTo(tick);
  mode_ = Mode::RunOnly;
  hold_ = RunHold::None;
}

ProfilePosition RunClock::position() const { return PositionAt(profile_, startTemp_, milliseconds(progress_.profileMs)); }

int64_t RunClock::elapsedAt(uint32_t tick) const {
  return progress_.runMs + (mode_ == Mode::Standing ? 0 : static_cast<int64_t>(static_cast<uint32_t>(tick - lastTick_)));
}

int RunClock::segmentNumber() const {
  if (!profileBegun_) return 0;
  const ProfilePosition at = position();
  // With three segments, the first one of the second pass is 1 * 3 + 0 + 1 = 4.
  return at.pass * static_cast<int>(profile_.segments.size()) + at.segment + 1;
}

int RunClock::segmentCount() const { return static_cast<int>(profile_.segments.size()) * profile_.repeat; }

int64_t RunClock::remainingMs() const { return std::max<int64_t>(0, total_.count() - progress_.profileMs); }

bool RunClock::finished() const { return profileBegun_ && position().finished; }

int RunClock::band() const {
  const ProfilePosition at = position();
  // A finished plan has no band, so Judge then drops the hold.
  if (at.finished || profile_.segments.empty()) return 0;
  return HoldbackOf(profile_, profile_.segments[static_cast<std::size_t>(at.segment)]);
}
