#pragma once
// Supervision's own object: it owns supervision's state (state/SupervisionState.h), in force
// while it lives, and the timers that drive supervision, connected to their handlers: the
// monitoring cycle (Timer1), the data log's ticks, the oven's reset pulse, the alarm line's
// release tick and the sequences' ticks. It belongs to the program, not to a window, so that
// nothing of supervision lives in a widget.
#include "state/SupervisionState.h"

#include <QObject>

class Supervision : public QObject {
 public:
  Supervision();
  ~Supervision() override;
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;

  // Its state belongs to supervision's thread (StartSupervisionThread hands it over).
  OwnedState& ownedState() { return state_; }

 private:
  OwnedState state_;  // first made, last gone: the timers' handlers use it
};
