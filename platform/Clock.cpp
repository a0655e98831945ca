#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <sys/prctl.h>
#include <thread>

namespace {
// A monitoring cycle pauses 31 times for 5 or 10 ms; the kernel's default timer slack of
// 50 us on every wake-up would add about 1.5 ms to each cycle. Set once per sleeping thread.
void UseFineTimerSlack() {
  thread_local const bool set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)set;
}
}  // namespace

uint32_t SteadyClock::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::Sleep(uint32_t ms) {
  UseFineTimerSlack();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QDateTime SteadyClock::Now() { return QDateTime::currentDateTime(); }

namespace {
SteadyClock steadyClock;
Clock* installedClock = nullptr;
}  // namespace

void SetClock(Clock* clock) { installedClock = clock; }
Clock& CurrentClock() { return installedClock ? *installedClock : steadyClock; }

int64_t SteadyTimeSource::Nanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyTimeSource::SleepNanoseconds(int64_t ns) {
  UseFineTimerSlack();
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

SteadyTimeSource& SteadyTime() {
  static SteadyTimeSource source;
  return source;
}

ScaledClock::ScaledClock(int speed, TimeSource& source, Clock& from)
    : speed_(std::clamp(speed, 1, kMaxSpeed)),
      source_(source),
      startNs_(source.Nanoseconds()),
      startTick_(from.TickCount()),
      startNow_(from.Now()) {}

// Whole program milliseconds since the clock was made; a source that went back counts as none.
int64_t ScaledClock::programMs() {
  const int64_t elapsedUs = std::max<int64_t>(0, source_.Nanoseconds() - startNs_) / 1000;
  return elapsedUs * speed_ / 1000;
}

uint32_t ScaledClock::TickCount() { return startTick_ + static_cast<uint32_t>(programMs()); }

void ScaledClock::Sleep(uint32_t ms) { source_.SleepNanoseconds(static_cast<int64_t>(ms) * 1'000'000 / speed_); }

QDateTime ScaledClock::Now() { return startNow_.addMSecs(programMs()); }

uint32_t ScaledClock::RealTickCount() {
  return startTick_ + static_cast<uint32_t>(std::max<int64_t>(0, source_.Nanoseconds() - startNs_) / 1'000'000);
}

int RealIntervalMs(int64_t programMs) {
  if (programMs <= 0) return 0;
  const int64_t speed = CurrentClock().Speed();
  const int64_t real = (programMs + speed / 2) / speed;
  return static_cast<int>(std::clamp<int64_t>(real, 1, INT_MAX));
}

int64_t ProgramMs(int64_t realMs) { return realMs * CurrentClock().Speed(); }
