#include "supervision/Supervision.h"

#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "logging/DataLog.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "platform/ErrorHandler.h"
#include "supervision/BurnInRun.h"
#include "supervision/MonitoringCycle.h"
#include "supervision/StatusPublisher.h"
#include "zones/Zones.h"

#include <QTimer>

namespace {
constexpr int kOvenPulseMs = 1000;
constexpr int kAlarmTickMs = 250;  // as the fault pictures flash
constexpr int kFirstLogIntervalMs = 60000;

// A named timer of the object that ticks a full interval after its start, not 5 % either way
// (the data log's ticks are minutes apart), running handler under the default error handler.
// A tick of the sequence in progress; the status is published when the sequence has ended
// (its steps publish their progress as they go).
void SequenceTimerTimer() {
  std::optional<uint32_t> next;
  try {
    next = AdvanceSequence();
  } catch (...) {
    PublishStatus();
    throw;
  }
  if (next) Sv().Timers.SequenceTimer->start(RealIntervalMs(*next));
  else PublishStatus();
}

QTimer* MakeTimer(QObject* owner, const char* name, int intervalMs, void (*handler)()) {
  auto* timer = new QTimer(owner);
  timer->setObjectName(QString::fromLatin1(name));
  timer->setInterval(RealIntervalMs(intervalMs));  // the interval is the program's time
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, owner, Handler([handler] { handler(); }));
  return timer;
}
}  // namespace

Supervision::Supervision() {
  setObjectName(QStringLiteral("Supervision"));
  SupervisionTimers& t = Sv().Timers;
  t.Timer1Timer = ::Timer1Timer;
  t.Timer1 = MakeTimer(this, "Timer1", kCycleIntervalMs, [] { Sv().Timers.Timer1Timer(); });
  t.logTimer = MakeTimer(this, "logTimer", kFirstLogIntervalMs, logTimerTimer);
  t.OvenPulseTimer = MakeTimer(this, "OvenPulseTimer", kOvenPulseMs, OvenPulseTimerTimer);
  t.AlarmTimer = MakeTimer(this, "AlarmTimer", kAlarmTickMs, AlarmTimerTimer);
  t.SequenceTimer = MakeTimer(this, "SequenceTimer", 0, SequenceTimerTimer);
  t.SequenceTimer->setSingleShot(true);
}

Supervision::~Supervision() {
  LeaveRun();
  AbandonSequence();
  Sv().Timers = SupervisionTimers{};
}


