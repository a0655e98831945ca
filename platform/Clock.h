#pragma once
// The program's one clock: millisecond tick count, millisecond sleep and local date-time.
// The program runs on the steady clock; tests and the benchmark may install another, and the
// simulator a scaled one that runs its plant and the program faster than real time.
#include <QDateTime>
#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  virtual QDateTime Now() = 0;
  // How many program milliseconds pass in a real one (1 but on a scaled clock).
  virtual int Speed() const { return 1; }
  // A tick count of real time, for what is not the program's time (a peer's time-outs, disk
  // batching): a scaled clock's source; on every other clock the tick count itself.
  virtual uint32_t RealTickCount() { return TickCount(); }
};

class SteadyClock final : public Clock {
 public:
  uint32_t TickCount() override;
  void Sleep(uint32_t ms) override;
  QDateTime Now() override;
};

// Virtual time: Sleep advances the tick count at once, so long waits cost no real time.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2005, 3, 4), QTime(14, 7)), uint32_t startTick = 1000)
      : start_(start), startTick_(startTick), tick_(startTick) {}
  uint32_t TickCount() override { return tick_; }
  void Sleep(uint32_t ms) override { tick_ += ms; }
  QDateTime Now() override { return start_.addMSecs(static_cast<qint64>(tick_ - startTick_)); }
  void Advance(uint32_t ms) { tick_ += ms; }
  void SetNow(const QDateTime& now) { start_ = now; startTick_ = tick_; }

 private:
  QDateTime start_;
  uint32_t startTick_;
  uint32_t tick_;
};

// Installs the clock the program uses (not owned); nullptr restores the steady clock.
void SetClock(Clock* clock);
Clock& CurrentClock();

// Real time for a scaled clock: a monotonic nanosecond count and a sleep.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual int64_t Nanoseconds() = 0;
  virtual void SleepNanoseconds(int64_t ns) = 0;
};

class SteadyTimeSource final : public TimeSource {
 public:
  int64_t Nanoseconds() override;
  void SleepNanoseconds(int64_t ns) override;
};
SteadyTimeSource& SteadyTime();

// Program time that runs speed times faster than its source: speed ms of tick count and of
// Now() pass in each ms of the source, and Sleep(ms) sleeps ms / speed of it. Both go on from
// the clock it follows at its construction (no jump when it is installed in that one's place);
// the tick count wraps as every tick count does. Immutable once made: any thread may read it.
class ScaledClock final : public Clock {
 public:
  static constexpr int kMaxSpeed = 100;
  // speed 1..kMaxSpeed; source and from outlive the clock.
  ScaledClock(int speed, TimeSource& source = SteadyTime(), Clock& from = CurrentClock());
  uint32_t TickCount() override;
  void Sleep(uint32_t ms) override;
  QDateTime Now() override;
  int Speed() const override { return speed_; }
  uint32_t RealTickCount() override;

 private:
  int64_t programMs();

  const int speed_;
  TimeSource& source_;
  const int64_t startNs_;
  const uint32_t startTick_;
  const QDateTime startNow_;
};

inline uint32_t TickCount() { return CurrentClock().TickCount(); }
inline void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }
inline uint32_t RealTickCount() { return CurrentClock().RealTickCount(); }

// The real interval of a timer that stands for programMs of the program's time: programMs
// divided by the clock's speed, rounded, never below 1 ms; 0 (at once) stays 0. At speed 1 the
// interval itself.
int RealIntervalMs(int64_t programMs);
// The program's time that realMs of a timer's remaining time stand for.
int64_t ProgramMs(int64_t realMs);
