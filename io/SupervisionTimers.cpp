/*
 * Defines the shared timer set, whose pointers start out null.
 */
#include "io/SupervisionTimers.h"

#include <QTimer>

SupervisionTimers Timers;

void EnableTimer(QTimer* timer) {
  if (!timer->isActive()) timer->start();
}
