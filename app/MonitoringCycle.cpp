// Placeholder until the monitoring cycle lands.
#include "app/MonitoringCycle.h"

void Timer1Timer() {}
