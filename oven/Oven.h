#pragma once
// Oven control: temperature set point, over-temperature and oven-fault trips, the alarm and
// reset lines, the flashing fault pictures, and the V++ switch.

void TripOverTemp();
void TripOvenFault();
void ClearOvenFault();
void ResetAll();

// Connects the temperature, oven reset and V++ buttons and the flash and pulse timers.
void ConnectOvenHandlers();
