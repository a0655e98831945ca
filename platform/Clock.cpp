#include "platform/Clock.h"

#include <chrono>
#include <thread>

uint32_t SteadyClock::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

QDateTime SteadyClock::Now() { return QDateTime::currentDateTime(); }

namespace {
SteadyClock steadyClock;
Clock* installed = nullptr;
}  // namespace

void SetClock(Clock* clock) { installed = clock; }
Clock& CurrentClock() { return installed ? *installed : steadyClock; }
