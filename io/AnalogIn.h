#pragma once
// Analog inputs on the PCI-A12-16A: supply voltage, supply current, oven temperature.
// Each measurement selects its input afresh, starts conversions by software and polls the
// status bit within a bound; a converter that does not answer raises HardwareError
// "PCI-A12-16A not responding".
#include "platform/Errors.h"

// "PCI-A12-16A not responding" when the board gave what no working board gives: a status or
// a result of all ones, as an unpowered board or one off the bus reads. Nothing else read
// from the board in the same cycle can be believed either.
class BoardNotAnswering : public HardwareError {
 public:
  using HardwareError::HardwareError;
};

double ReadPsVoltage(int ps);
double ReadPsCurrent(int ps);
int ReadTemperature();
