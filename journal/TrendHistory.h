#pragma once
// The readings of the monitoring cycle kept for the trend charts: per signal the last hour
// at full resolution and, beyond it, the minimum and maximum of each minute, back to a fixed
// number of days. Every buffer is allocated once when the store is made, so memory stays the
// same however long the program runs. Plain data: no widgets, no clock of its own.
#include "platform/IndexedArray.h"

#include <cstdint>
#include <vector>

class TrendHistory {
 public:
  // Signals: the chamber temperature and its set point, then each supply's volts and amps.
  static constexpr int kTemperature = 0;
  static constexpr int kSetPoint = 1;
  static constexpr int SupplyVolts(int ps) { return 2 * ps; }
  static constexpr int SupplyAmps(int ps) { return 2 * ps + 1; }
  static constexpr int kSignalCount = 2 * kPsCount + 2;

  static constexpr int64_t kRecentMs = 3600 * 1000;       // full resolution
  static constexpr int64_t kMinSpacingMs = 500;           // closer samples replace the last one
  static constexpr int64_t kMinuteMs = 60 * 1000;
  static constexpr int kDays = 7;

  struct Point {
    int64_t ms;  // milliseconds since the epoch
    float value;
  };
  struct Minute {
    int64_t start;  // start of the minute, ms since the epoch
    float min;
    float max;
  };

  TrendHistory();

  // A reading at time ms; times going back are ignored for that signal.
  void add(int signal, int64_t ms, double value);
  // A gap (the signal has no value now, e.g. control off): drawn as a break.
  void addGap(int signal, int64_t ms);

  // The signal's history from `from` on, oldest first, with at most about maxPoints points:
  // finer detail is reduced to the minimum and maximum of equal time slices. A gap is a
  // point with a NaN value.
  std::vector<Point> points(int signal, int64_t from, int64_t to, std::size_t maxPoints) const;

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
  };
  struct Signal {
    Ring<Point> recent;
    Ring<Minute> minutes;
    Signal();
  };

  void foldOld(Signal& s, int64_t now);
  Signal& signal(int index) { return signals_[static_cast<std::size_t>(index)]; }

  std::vector<Signal> signals_;
};

// The program's one trend store, fed by the monitoring cycle with the clock's time.
TrendHistory& Trends();
void RecordSupplyTrend(int ps, double volts, double amps);
// setPoint is left out (a gap) while temperature control is off.
void RecordTemperatureTrend(double celsius, bool controlOn, double setPoint);
