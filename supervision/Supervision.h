#pragma once
// Supervision's own object: it owns the timers that drive supervision (io/SupervisionTimers.h)
// and connects them to their handlers: the monitoring cycle (Timer1), the data log's ticks, the
// oven's reset pulse and the alarm line's release tick. It belongs to the program, not to a
// window, so that nothing of supervision lives in a widget.
#include <QObject>

class Supervision : public QObject {
 public:
  Supervision();
  ~Supervision() override;
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;

  // Starts the monitoring cycle; only once the ports are initialised.
  void Start();
};
