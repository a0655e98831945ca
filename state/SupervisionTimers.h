#pragma once
// The timers that drive supervision: the monitoring cycle (Timer1), the data log's ticks
// (logTimer), the oven's reset pulse (OvenPulseTimer) and the alarm line's release tick
// (AlarmTimer, which runs while a fault is latched, as the fault pictures flash) and the ticks of
// a zone's power-up or power-down (SequenceTimer). Supervision makes them (supervision/Supervision.h)
// and keeps them in its state; all null while there is none.
#include <functional>

class QTimer;

struct SupervisionTimers {
  QTimer* Timer1 = nullptr;
  QTimer* logTimer = nullptr;
  QTimer* OvenPulseTimer = nullptr;
  QTimer* AlarmTimer = nullptr;
  QTimer* SequenceTimer = nullptr;  // single shot: the next tick of a power-up or power-down
  // The monitoring cycle, which the sequences also run during their pauses and waits.
  std::function<void()> Timer1Timer;
};

// Starts the timer unless it already runs (a running timer keeps its phase).
void EnableTimer(QTimer* timer);
