#pragma once
// Analog inputs on the PCI-A12-16A: supply voltage, supply current, oven temperature.
// Each measurement selects its input afresh, starts conversions by software and polls the
// status bit within a bound; a converter that does not answer raises HardwareError
// "PCI-A12-16A not responding".

double ReadPsVoltage(int ps);
double ReadPsCurrent(int ps);
int ReadTemperature();
