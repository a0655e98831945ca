#include "platform/Clock.h"

#include <chrono>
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
