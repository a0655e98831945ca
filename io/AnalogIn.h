#pragma once
// Analog inputs on the PCI-A12-16A: supply voltage, supply current, oven temperature.
// Each measurement selects its input afresh, starts conversions by software and polls the
// status bit within a bound; a converter that does not answer raises HardwareError
// "PCI-A12-16A not responding".
#include "io/Boards.h"
#include "platform/Errors.h"

// "PCI-A12-16A not responding" when the board gave what no working board gives: a status or
// a result of all ones, as an unpowered board or one off the bus reads. Nothing else read
// from the board in the same cycle can be believed either.
class BoardNotAnswering : public HardwareError {
 public:
  using HardwareError::HardwareError;
};

// A supply's output voltage and current, scaled by its ranges; the oven's temperature in °C.
double ReadPsVoltage(const BoardMap& boards, int ps, const PsRange& range);
double ReadPsCurrent(const BoardMap& boards, int ps, const PsRange& range);
int ReadTemperature(const BoardMap& boards);
