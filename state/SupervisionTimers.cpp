/*
 * Calling start() on a running QTimer would begin its interval anew, so only an idle one is
 * started.
 */
#include "state/SupervisionTimers.h"

#include <QTimer>


void EnableTimer(QTimer* timer) {
  if (!timer->isActive()) timer->start();
}
