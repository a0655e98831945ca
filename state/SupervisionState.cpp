/*
 * Keeps a process-wide pointer to the supervision state in force, which Sv() returns and
 * AlarmNeeded(), CycleDue() and RangeOf() read. States nest: each OwnedState notes the one it
 * replaces and puts it back when it ends, so they must end in the reverse order of their making.
 * The ownership checks in Sv() are asserts and vanish from a release build.
 */
#include "state/SupervisionState.h"

#include "platform/Clock.h"

#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <atomic>

namespace {
// The state in force. Set and cleared by the thread that owns it; read by it only.
std::atomic<OwnedState*> inForce{nullptr};
}  // namespace

OwnedState::OwnedState() : owner_(QThread::currentThread()), previous_(inForce.exchange(this)) {}

OwnedState::~OwnedState() { inForce.store(previous_); }

void OwnedState::HandTo(QThread* thread) { owner_ = thread; }

SupervisionState& Sv() {
  OwnedState* owned = inForce.load(std::memory_order_relaxed);
  Q_ASSERT_X(owned, "Sv", "no supervision state in force");
  Q_ASSERT_X(owned->owner_ == QThread::currentThread(), "Sv", "supervision's state used off supervision's thread");
  return owned->state_;
}

// Unlike Sv(), this may be called from another thread or with no state in force; both give false.
bool OnStateThread() {
  const OwnedState* owned = inForce.load(std::memory_order_relaxed);
  return owned && owned->owner_ == QThread::currentThread();
}

bool AlarmNeeded() {
  const SupervisionState& s = Sv();
  return s.OverTempFault || s.TempSensorFault || s.Unguarded || s.AlarmListHoldsLine ||
         std::any_of(s.ZoneStillPowered.begin(), s.ZoneStillPowered.end(), [](bool powered) { return powered; });
}

bool CycleDue() {
  // The unsigned difference stays right across the wrap: begun at 4294967200 and now at 904 gives
  // 96 + 904 = 1000, so the cycle is due.
  const std::optional<uint32_t>& began = Sv().CycleBeganTick;
  return !began || TickCount() - *began >= kCycleIntervalMs;
}


PsRange RangeOf(int ps) {
  const TSetupRecord& setup = Sv().Setup;
  return PsRange{setup.MinVolts[ps], setup.MaxVoltsTenths[ps], setup.MaxAmps[ps], setup.AmpsRange[ps]};
}
