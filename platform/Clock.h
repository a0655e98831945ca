#pragma once
// The program's one clock: millisecond tick count, millisecond sleep and local date-time.
// The program runs on the steady clock; tests and the benchmark may install another.
#include <QDateTime>
#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  virtual QDateTime Now() = 0;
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

inline uint32_t TickCount() { return CurrentClock().TickCount(); }
inline void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }
