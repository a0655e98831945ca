#pragma once
// The readings of the monitoring cycle kept for the trend charts: per signal the lowest and
// highest reading of each second for the last hour and, beyond it, of each minute, back to a
// fixed number of days; and per supply the periods its zone ran, with the set voltage and
// tolerance in force, for the tolerance bands. A spike between two readings of a slot is never
// replaced: the slot keeps it as its minimum or maximum. Every buffer is allocated once when
// the store is made, so memory stays the same however long the program runs. Plain data with
// a lock of its own (the cycle writes, the Trends window reads); no widgets, no clock.
#include "platform/IndexedArray.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class TrendHistory {
 public:
  // Signals: the chamber temperature and its set point, then each supply's volts and amps.
  static constexpr int kTemperature = 0;
  static constexpr int kSetPoint = 1;
  static constexpr int SupplyVolts(int ps) { return 2 * ps; }
  static constexpr int SupplyAmps(int ps) { return 2 * ps + 1; }
  static constexpr int kSignalCount = 2 * kPsCount + 2;

  static constexpr int64_t kRecentMs = 3600 * 1000;  // kept per second
  static constexpr int64_t kSlotMs = 1000;
  static constexpr int64_t kMinuteMs = 60 * 1000;
  static constexpr int kDays = 7;
  static constexpr int64_t kReachMs = kDays * 24 * 3600 * 1000LL;
  static constexpr std::size_t kBandLimit = 500;  // run periods kept per supply

  struct Point {
    int64_t ms;  // milliseconds since the epoch
    float value;
  };
  // A second or a minute: its start and the lowest and highest reading in it; NaN for a gap.
  struct Slot {
    int64_t ms;
    float min;
    float max;
    bool isGap() const;
  };
  // A period a supply was supervised, with the band it was held to.
  struct Band {
    int64_t start;
    int64_t end;
    float set;
    float tolerance;
  };

  TrendHistory();

  // A reading at time ms. A time before the last reading of the signal (the clock was set
  // back) drops the readings stamped later and breaks the line there.
  void add(int signal, int64_t ms, double value);
  // A gap (the signal has no value now, e.g. control off, or the program was not running).
  void addGap(int signal, int64_t ms);
  void addGapToAll(int64_t ms);
  // Whether supply ps is supervised at ms, and the band it is held to: a period begins with
  // the first such reading and ends at the last one before the zone stops. Returns the
  // period extended or begun.
  std::optional<Band> markBand(int ps, int64_t ms, bool supervised, double set, double tolerance);

  // The signal's history from `from` to `to`, oldest first, with at most about maxPoints
  // points: finer detail is reduced to the minimum and maximum of equal time slices. A gap
  // is a point with a NaN value; a minute without readings is a gap.
  std::vector<Point> points(int signal, int64_t from, int64_t to, std::size_t maxPoints) const;
  // The newest reading of the signal, if any (a gap since: none).
  std::optional<Point> latest(int signal) const;
  // The slots themselves (minutes, then seconds) from `from` on, for an export.
  std::vector<Slot> storedSlots(int signal, int64_t from, int64_t to) const;
  // The periods of supply ps that overlap from..to, oldest first.
  std::vector<Band> bands(int ps, int64_t from, int64_t to) const;

  // History of earlier runs, put before what this run has recorded (older items only); each
  // list oldest first.
  void restore(int signal, const std::vector<Slot>& minutes, const std::vector<Slot>& seconds, int64_t now);
  void restoreBands(int ps, const std::vector<Band>& bands);

  std::size_t recentCapacity() const;
  std::size_t minuteCapacity() const;
  void clear();

 private:
  template <typename T>
  struct Ring {
    std::vector<T> cells;
    std::size_t head = 0;  // oldest
    std::size_t size = 0;
    explicit Ring(std::size_t capacity) : cells(capacity) {}
    T& at(std::size_t i) { return cells[(head + i) % cells.size()]; }
    const T& at(std::size_t i) const { return cells[(head + i) % cells.size()]; }
    T& back() { return at(size - 1); }
    void push(const T& item);
    T popFront();
    void popBack() { --size; }
  };
  struct Signal {
    Ring<Slot> recent;
    Ring<Slot> minutes;
    std::optional<Point> latest;
    Signal();
  };
  struct Supply {
    Ring<Band> bands{kBandLimit};
    bool open = false;  // the newest band is still being extended
  };

  void foldOld(Signal& s, int64_t now);
  void dropLaterThan(Signal& s, int64_t ms);
  Signal& signal(int index) { return signals_[static_cast<std::size_t>(index)]; }

  mutable std::mutex mutex_;
  std::vector<Signal> signals_;
  PsArray<Supply> supplies_;
};

// The program's one trend store, fed by the monitoring cycle with the clock's time. Every
// reading also goes to the trend history file when one is open (TrendSink).
TrendHistory& Trends();
// While one lives, the readings recorded on its thread carry the time it was made: a
// monitoring cycle's readings all carry the cycle's time, so they share one second (measuring
// every supply takes a fair part of a second, and the second may turn in between).
class TrendCycle {
 public:
  TrendCycle();
  ~TrendCycle();
  TrendCycle(const TrendCycle&) = delete;
  TrendCycle& operator=(const TrendCycle&) = delete;

 private:
  std::optional<int64_t> outer_;  // the time of a cycle this one runs inside, if any
};
// A supply's readings, and whether it is supervised against set +/- tolerance now.
void RecordSupplyTrend(int ps, double volts, double amps, bool supervised, double set, double tolerance);
// setPoint is left out (a gap) while temperature control is off.
void RecordTemperatureTrend(double celsius, bool controlOn, double setPoint);
// A new run: every line breaks here, so the time the program did not run is not bridged.
void RecordTrendRunStart();

// Where the recorded readings go besides memory: the history file's writer. Called on the
// recording thread; must not block.
class TrendSink {
 public:
  virtual ~TrendSink() = default;
  virtual void reading(int signal, int64_t ms, float value) = 0;  // NaN: a gap
  virtual void band(int ps, const TrendHistory::Band& band) = 0;  // a new or extended period
};
void SetTrendSink(TrendSink* sink);
