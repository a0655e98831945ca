/*
 * Keeps each signal's recent samples in full and its older ones as a minimum and maximum per
 * minute, in two fixed-size rings. New samples and gaps enter the recent ring, and foldOld then
 * moves what has aged into the minutes; points reads the minutes first, then the recent samples,
 * and thins both to slices of the asked span. This relies on times that do not run backwards, so
 * an entry older than the last is dropped. NaN stands for a gap.
 */
#include "journal/TrendHistory.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
// Room for one full-resolution hour with samples no closer than the minimum spacing.
constexpr std::size_t kRecentSlots = TrendHistory::kRecentMs / TrendHistory::kMinSpacingMs + 16;
constexpr std::size_t kMinuteSlots = TrendHistory::kDays * 24 * 60 + 1;
}  // namespace

template <typename T>
void TrendHistory::Ring<T>::push(const T& item) {
  if (size == cells.size()) popFront();
  // Wraps round: with 4 cells, head 3 and size 2, the item goes into cell 1.
  cells[(head + size) % cells.size()] = item;
  ++size;
}

template <typename T>
T TrendHistory::Ring<T>::popFront() {
  T item = cells[head];
  head = (head + 1) % cells.size();
  --size;
  return item;
}

TrendHistory::Signal::Signal() : recent(kRecentSlots), minutes(kMinuteSlots) {}

TrendHistory::TrendHistory() : signals_(kSignalCount) {}

std::size_t TrendHistory::recentCapacity() const { return kRecentSlots; }
std::size_t TrendHistory::minuteCapacity() const { return kMinuteSlots; }

void TrendHistory::clear() {
  for (Signal& s : signals_) {
    s.recent.size = s.recent.head = 0;
    s.minutes.size = s.minutes.head = 0;
  }
}

// Moves the points older than the recent hour into their minutes.
void TrendHistory::foldOld(Signal& s, int64_t now) {
  while (s.recent.size > 0 && s.recent.at(0).ms < now - kRecentMs) {
    const Point p = s.recent.popFront();
    // Gaps are dropped here, so the minutes hold no trace of them.
    if (std::isnan(p.value)) continue;
    // Rounds down to the minute's start, below zero too: with a kMinuteMs of 60000, 125000 gives
    // 120000 and -1 gives -60000.
    const int64_t minute = p.ms - ((p.ms % kMinuteMs) + kMinuteMs) % kMinuteMs;
    if (s.minutes.size > 0 && s.minutes.back().start == minute) {
      Minute& m = s.minutes.back();
      m.min = std::min(m.min, p.value);
      m.max = std::max(m.max, p.value);
    } else {
      s.minutes.push({minute, p.value, p.value});
    }
  }
}

void TrendHistory::add(int index, int64_t ms, double value) {
  if (index < 0 || index >= kSignalCount) return;
  Signal& s = signal(index);
  if (s.recent.size > 0) {
    Point& last = s.recent.back();
    if (ms < last.ms) return;
    // A gap is not overwritten by a close sample, or the break it marks would vanish.
    if (ms - last.ms < kMinSpacingMs && !std::isnan(last.value)) {
      last = {ms, static_cast<float>(value)};
      return;
    }
  }
  s.recent.push({ms, static_cast<float>(value)});
  foldOld(s, ms);
}

void TrendHistory::addGap(int index, int64_t ms) {
  if (index < 0 || index >= kSignalCount) return;
  Signal& s = signal(index);
  // One gap mark is enough until the next value, so repeated calls do not fill the ring.
  if (s.recent.size > 0 && (ms < s.recent.back().ms || std::isnan(s.recent.back().value))) return;
  s.recent.push({ms, kGap});
  foldOld(s, ms);
}

std::vector<TrendHistory::Point> TrendHistory::points(int index, int64_t from, int64_t to, std::size_t maxPoints) const {
  std::vector<Point> out;
  if (index < 0 || index >= kSignalCount || to <= from) return out;
  const Signal& s = signals_[static_cast<std::size_t>(index)];
  // Slices of the span; each keeps its minimum and maximum in time order.
  const std::size_t slices = std::max<std::size_t>(1, maxPoints / 2);
  // For 0 to 1000 ms and maxPoints 10 there are 5 slices of 200 ms, and a sample at 450 falls into
  // slice 2. Each slice gives at most two points unless a gap splits it; gap marks come on top.
  const double sliceMs = double(to - from) / double(slices);
  int64_t sliceIndex = -1;
  Point low{}, high{};
  bool gapPending = false;
  const auto flush = [&] {
    if (sliceIndex < 0) return;
    if (low.ms == high.ms) out.push_back(low);
    else if (low.ms < high.ms) out.insert(out.end(), {low, high});
    else out.insert(out.end(), {high, low});
    sliceIndex = -1;
  };
  const auto take = [&](int64_t ms, float value) {
    if (ms < from || ms > to) return;
    if (std::isnan(value)) {
      // The gap is only noted here and put out before the next value, with that value's time:
      // several in a row become one, and one at the span's end gives no point.
      gapPending = true;
      return;
    }
    const auto slice = static_cast<int64_t>(double(ms - from) / sliceMs);
    if (slice != sliceIndex || gapPending) {
      flush();
      if (gapPending) out.push_back({ms, kGap});
      gapPending = false;
      sliceIndex = slice;
      low = high = {ms, value};
      return;
    }
    if (value < low.value) low = {ms, value};
    if (value > high.value) high = {ms, value};
  };
  // A minute partly folded stands before the recent points, not among them.
  const int64_t recentStart = s.recent.size > 0 ? s.recent.at(0).ms : std::numeric_limits<int64_t>::max();
  for (std::size_t i = 0; i < s.minutes.size; ++i) {
    const Minute& m = s.minutes.at(i);
    // Stops at the first minute whose later point would not lie before the recent samples, which
    // keeps the output in time order: start 60000 puts its maximum at 105000, so a recentStart of
    // 100000 leaves it out.
    if (m.start + 3 * kMinuteMs / 4 >= recentStart) break;
    take(m.start + kMinuteMs / 4, m.min);
    take(m.start + 3 * kMinuteMs / 4, m.max);
  }
  for (std::size_t i = 0; i < s.recent.size; ++i) take(s.recent.at(i).ms, s.recent.at(i).value);
  flush();
  return out;
}

TrendHistory& Trends() {
  static TrendHistory history;
  return history;
}

void RecordSupplyTrend(int ps, double volts, double amps) {
  const int64_t now = CurrentClock().Now().toMSecsSinceEpoch();
  Trends().add(TrendHistory::SupplyVolts(ps), now, volts);
  Trends().add(TrendHistory::SupplyAmps(ps), now, amps);
}

void RecordTemperatureTrend(double celsius, bool controlOn, double setPoint) {
  const int64_t now = CurrentClock().Now().toMSecsSinceEpoch();
  Trends().add(TrendHistory::kTemperature, now, celsius);
  // While control is off a gap goes in, so the set point's line is not joined across that time.
  if (controlOn) Trends().add(TrendHistory::kSetPoint, now, setPoint);
  else Trends().addGap(TrendHistory::kSetPoint, now);
}
