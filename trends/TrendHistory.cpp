/*
 * Keeps two rings per signal, recent seconds and older minutes, and a ring of run periods per
 * supply, all behind one mutex. Readings come in through the Record functions, which store them
 * and then pass them to the sink if one is set. add() merges a reading into the newest second or
 * pushes a new one, and foldOld() moves seconds past the hour into minutes. points() and
 * storedSlots() read the minutes first, then the seconds, so the rings must stay in time order; a
 * clock set back therefore cuts off later entries.
 */
#include "trends/TrendHistory.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
// 3600 seconds and 16 spare cells, since a gap can share its second with a reading and take a cell
// of its own.
constexpr std::size_t kRecentSlots = TrendHistory::kRecentMs / TrendHistory::kSlotMs + 16;
constexpr std::size_t kMinuteSlots = TrendHistory::kDays * 24 * 60 + 1;

// Rounds down before the epoch too: -1 with unit 1000 gives -1 - 999 = -1000.
int64_t Floor(int64_t ms, int64_t unit) { return ms - ((ms % unit) + unit) % unit; }
}  // namespace

bool TrendHistory::Slot::isGap() const { return std::isnan(min); }

template <typename T>
void TrendHistory::Ring<T>::push(const T& item) {
  // A full ring drops its oldest item for good; a second lost here is not folded into its minute.
  if (size == cells.size()) popFront();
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
  std::lock_guard lock(mutex_);
  for (Signal& s : signals_) {
    s.latest.reset();
    s.recent.size = s.recent.head = 0;
    s.minutes.size = s.minutes.head = 0;
  }
  for (Supply& supply : supplies_) {
    supply.bands.size = supply.bands.head = 0;
    supply.open = false;
  }
}

// Moves the seconds older than the recent hour into their minutes.
void TrendHistory::foldOld(Signal& s, int64_t now) {
  // With now at 3 725 000, seconds before 125 000 leave: 124 000 goes into minute 120 000. Gaps
  // are dropped, so from here on only a missing minute shows as a break. The caller holds mutex_.
  while (s.recent.size > 0 && s.recent.at(0).ms < now - kRecentMs) {
    const Slot slot = s.recent.popFront();
    if (slot.isGap()) continue;
    const int64_t minute = Floor(slot.ms, kMinuteMs);
    if (s.minutes.size > 0 && s.minutes.back().ms == minute) {
      Slot& m = s.minutes.back();
      m.min = std::min(m.min, slot.min);
      m.max = std::max(m.max, slot.max);
    } else {
      s.minutes.push({minute, slot.min, slot.max});
    }
  }
}

// The clock was set back to ms: what is stamped later has not happened in this time line.
void TrendHistory::dropLaterThan(Signal& s, int64_t ms) {
  while (s.recent.size > 0 && s.recent.back().ms > Floor(ms, kSlotMs)) s.recent.popBack();
  while (s.minutes.size > 0 && s.minutes.back().ms > Floor(ms, kMinuteMs)) s.minutes.popBack();
}

void TrendHistory::add(int index, int64_t ms, double value) {
  if (index < 0 || index >= kSignalCount) return;
  std::lock_guard lock(mutex_);
  Signal& s = signal(index);
  const int64_t slot = Floor(ms, kSlotMs);
  // With the newest slot at 10 000, a reading at 8 200 removes 9 000 and 10 000, then a gap at 8
  // 000 separates it from what is left.
  const bool wentBack = (s.recent.size > 0 && slot < s.recent.back().ms) ||
                        (s.minutes.size > 0 && Floor(ms, kMinuteMs) < s.minutes.back().ms);
  if (wentBack) {
    dropLaterThan(s, ms);
    s.recent.push({slot, kGap, kGap});
  }
  const auto v = static_cast<float>(value);
  s.latest = Point{ms, v};
  // A gap in the same second is not merged into: std::min and std::max keep their first argument
  // against NaN, so the reading would be lost.
  if (s.recent.size > 0 && s.recent.back().ms == slot && !s.recent.back().isGap()) {
    Slot& last = s.recent.back();
    last.min = std::min(last.min, v);
    last.max = std::max(last.max, v);
    return;
  }
  s.recent.push({slot, v, v});
  foldOld(s, ms);
}

void TrendHistory::addGap(int index, int64_t ms) {
  if (index < 0 || index >= kSignalCount) return;
  std::lock_guard lock(mutex_);
  Signal& s = signal(index);
  s.latest.reset();
  // A run of gaps keeps only its first slot, so a signal that stays off does not use up the ring.
  if (s.recent.size > 0 && s.recent.back().isGap()) return;
  if (s.recent.size > 0 && Floor(ms, kSlotMs) < s.recent.back().ms) dropLaterThan(s, ms);
  s.recent.push({Floor(ms, kSlotMs), kGap, kGap});
  foldOld(s, ms);
}

void TrendHistory::addGapToAll(int64_t ms) {
  // addGap() locks the mutex itself, and one thread cannot lock a std::mutex twice, so the lock
  // below comes after the loop.
  for (int i = 0; i < kSignalCount; ++i) addGap(i, ms);
  std::lock_guard lock(mutex_);
  for (Supply& supply : supplies_) supply.open = false;
}

std::optional<TrendHistory::Band> TrendHistory::markBand(int ps, int64_t ms, bool supervised, double set, double tolerance) {
  if (ps < 1 || ps > kPsCount) return std::nullopt;
  std::lock_guard lock(mutex_);
  Supply& supply = supplies_[ps];
  Ring<Band>& bands = supply.bands;
  if (!supervised) {
    supply.open = false;
    return std::nullopt;
  }
  // Bands store floats, so the comparison below needs floats: 0.1 as a double never equals 0.1 as
  // a float, and each reading would begin a new band.
  const auto fset = static_cast<float>(set), ftolerance = static_cast<float>(tolerance);
  if (bands.size > 0 && ms < bands.back().end) {  // the clock was set back
    while (bands.size > 0 && bands.back().start > ms) bands.popBack();
    // A band from 1 000 to 9 000 with ms at 5 000 is cut to end at 5 000, and a new one begins
    // there.
    if (bands.size > 0) bands.back().end = std::min(bands.back().end, ms);
    supply.open = false;
  }
  if (supply.open && bands.back().set == fset && bands.back().tolerance == ftolerance) {
    bands.back().end = ms;
  } else {
    bands.push({ms, ms, fset, ftolerance});
    supply.open = true;
  }
  while (bands.size > 1 && bands.at(0).end < ms - kReachMs) bands.popFront();
  return bands.back();
}

std::vector<TrendHistory::Point> TrendHistory::points(int index, int64_t from, int64_t to, std::size_t maxPoints) const {
  std::vector<Point> out;
  if (index < 0 || index >= kSignalCount || to <= from) return out;
  std::lock_guard lock(mutex_);
  const Signal& s = signals_[static_cast<std::size_t>(index)];
  // Slices of the span; each keeps its minimum and maximum in time order.
  const std::size_t slices = std::max<std::size_t>(1, maxPoints / 2);
  // An hour with maxPoints 600 gives 300 slices of 12 000 ms; a reading 25 000 ms after from falls
  // in slice 2. One exactly at to lands in an extra slice, 300.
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
      // A gap before the first reading in the span is ignored, and one after the last adds no
      // point, since the NaN is written only when another reading follows.
      gapPending = !out.empty() || sliceIndex >= 0;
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
  // A minute partly folded stands before the recent seconds, not among them; a minute
  // without readings is a break in the line.
  const int64_t recentStart = s.recent.size > 0 ? s.recent.at(0).ms : std::numeric_limits<int64_t>::max();
  int64_t lastMinute = std::numeric_limits<int64_t>::min();
  for (std::size_t i = 0; i < s.minutes.size; ++i) {
    const Slot& m = s.minutes.at(i);
    // A minute becomes two points, its minimum at 15 s and its maximum at 45 s, as their real
    // order is not stored. It is left out when the second point would reach the recent seconds.
    if (m.ms + 3 * kMinuteMs / 4 >= recentStart) break;
    if (lastMinute != std::numeric_limits<int64_t>::min() && m.ms - lastMinute > kMinuteMs) take(m.ms, kGap);
    take(m.ms + kMinuteMs / 4, m.min);
    take(m.ms + 3 * kMinuteMs / 4, m.max);
    lastMinute = m.ms;
  }
  // Two minutes, not one, because lastMinute is a start and a partly folded minute may have been
  // left out above. After lastMinute 60 000, a recentStart of 160 000 makes no break, 190 000
  // does.
  if (lastMinute != std::numeric_limits<int64_t>::min() && recentStart - lastMinute > 2 * kMinuteMs) take(recentStart, kGap);
  for (std::size_t i = 0; i < s.recent.size; ++i) {
    const Slot& slot = s.recent.at(i);
    take(slot.ms, slot.min);
    if (slot.max != slot.min) take(slot.ms + kSlotMs / 2, slot.max);
  }
  flush();
  return out;
}

std::optional<TrendHistory::Point> TrendHistory::latest(int index) const {
  if (index < 0 || index >= kSignalCount) return std::nullopt;
  std::lock_guard lock(mutex_);
  return signals_[static_cast<std::size_t>(index)].latest;
}

std::vector<TrendHistory::Slot> TrendHistory::storedSlots(int index, int64_t from, int64_t to) const {
  std::vector<Slot> out;
  if (index < 0 || index >= kSignalCount) return out;
  std::lock_guard lock(mutex_);
  const Signal& s = signals_[static_cast<std::size_t>(index)];
  const int64_t recentStart = s.recent.size > 0 ? s.recent.at(0).ms : std::numeric_limits<int64_t>::max();
  for (std::size_t i = 0; i < s.minutes.size; ++i) {
    const Slot& m = s.minutes.at(i);
    // Stricter than points(): a minute still being folded is left out whole, so minutes and
    // seconds do not overlap.
    if (m.ms + kMinuteMs > recentStart) break;
    if (m.ms + kMinuteMs > from && m.ms <= to) out.push_back(m);
  }
  for (std::size_t i = 0; i < s.recent.size; ++i)
    if (s.recent.at(i).ms >= from && s.recent.at(i).ms <= to) out.push_back(s.recent.at(i));
  return out;
}

std::vector<TrendHistory::Band> TrendHistory::bands(int ps, int64_t from, int64_t to) const {
  std::vector<Band> out;
  if (ps < 1 || ps > kPsCount) return out;
  std::lock_guard lock(mutex_);
  const Ring<Band>& ring = supplies_[ps].bands;
  for (std::size_t i = 0; i < ring.size; ++i)
    if (ring.at(i).end >= from && ring.at(i).start <= to) out.push_back(ring.at(i));
  return out;
}

void TrendHistory::restore(int index, const std::vector<Slot>& minutes, const std::vector<Slot>& seconds, int64_t now) {
  if (index < 0 || index >= kSignalCount) return;
  std::lock_guard lock(mutex_);
  Signal& s = signal(index);
  if (s.minutes.size > 0) return;  // this run is older than an hour already: too late to put anything before it
  // Rings take items at the back only, so this run's slots are set aside and put back after the
  // older ones.
  std::vector<Slot> current;
  for (std::size_t i = 0; i < s.recent.size; ++i) current.push_back(s.recent.at(i));
  const int64_t firstCurrent = current.empty() ? std::numeric_limits<int64_t>::max() : current.front().ms;
  // Minutes must end by the first second: with seconds from 130 000, minute 60 000 is kept and
  // minute 120 000 dropped.
  const int64_t firstSecond = seconds.empty() ? firstCurrent : std::min(firstCurrent, seconds.front().ms);
  s.recent.size = s.recent.head = 0;
  for (const Slot& m : minutes)
    if (m.ms + kMinuteMs <= firstSecond && m.ms >= now - kReachMs) s.minutes.push(m);
  for (const Slot& slot : seconds)
    if (slot.ms < firstCurrent) s.recent.push(slot);
  for (const Slot& slot : current) s.recent.push(slot);
  // Loaded seconds may be over an hour old by now; they fold onto the restored minutes, which must
  // be in the ring already.
  foldOld(s, now);
}

void TrendHistory::restoreBands(int ps, const std::vector<Band>& loaded) {
  if (ps < 1 || ps > kPsCount) return;
  std::lock_guard lock(mutex_);
  Ring<Band>& ring = supplies_[ps].bands;
  std::vector<Band> current;
  for (std::size_t i = 0; i < ring.size; ++i) current.push_back(ring.at(i));
  const int64_t firstCurrent = current.empty() ? std::numeric_limits<int64_t>::max() : current.front().start;
  // This run's bands go back in last, so an open one is still the newest and markBand() can go on
  // extending it.
  ring.size = ring.head = 0;
  for (const Band& band : loaded)
    if (band.end < firstCurrent) ring.push(band);
  for (const Band& band : current) ring.push(band);
}

TrendHistory& Trends() {
  static TrendHistory history;
  return history;
}

namespace {
std::atomic<TrendSink*> sink{nullptr};
thread_local std::optional<int64_t> cycleMs;  // the time of the cycle recording on this thread

int64_t RecordingTime() { return cycleMs ? *cycleMs : CurrentClock().Now().toMSecsSinceEpoch(); }

void Record(int signal, int64_t ms, double value) {
  Trends().add(signal, ms, value);
  if (TrendSink* s = sink.load()) s->reading(signal, ms, static_cast<float>(value));
}

void RecordGap(int signal, int64_t ms) {
  Trends().addGap(signal, ms);
  if (TrendSink* s = sink.load()) s->reading(signal, ms, kGap);
}
}  // namespace

void SetTrendSink(TrendSink* s) { sink.store(s); }

// outer_ is filled before cycleMs is overwritten, so a nested cycle has its own time and its
// destructor gives the outer one back. cycleMs is per thread, so a cycle must end on the thread
// that made it.
TrendCycle::TrendCycle() : outer_(cycleMs) { cycleMs = CurrentClock().Now().toMSecsSinceEpoch(); }

TrendCycle::~TrendCycle() { cycleMs = outer_; }

void RecordSupplyTrend(int ps, double volts, double amps, bool supervised, double set, double tolerance) {
  const int64_t now = RecordingTime();
  Record(TrendHistory::SupplyVolts(ps), now, volts);
  Record(TrendHistory::SupplyAmps(ps), now, amps);
  const std::optional<TrendHistory::Band> band = Trends().markBand(ps, now, supervised, set, tolerance);
  if (TrendSink* s = sink.load(); s && band) s->band(ps, *band);
}

void RecordTemperatureTrend(double celsius, bool controlOn, double setPoint) {
  const int64_t now = RecordingTime();
  Record(TrendHistory::kTemperature, now, celsius);
  // While control stays off the store keeps one gap, but the sink gets a NaN on every call.
  if (controlOn) Record(TrendHistory::kSetPoint, now, setPoint);
  else RecordGap(TrendHistory::kSetPoint, now);
}

void RecordTrendRunStart() {
  const int64_t now = CurrentClock().Now().toMSecsSinceEpoch();
  Trends().addGapToAll(now);
  if (TrendSink* s = sink.load())
    for (int i = 0; i < TrendHistory::kSignalCount; ++i) s->reading(i, now, kGap);
}
