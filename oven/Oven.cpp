// Placeholder until the oven subsystem lands; replaced by its own files.
#include "oven/Oven.h"

void TripOverTemp() {}
void TripOvenFault() {}
void ClearOvenFault() {}
void ResetAll() {}
void ConnectOvenHandlers() {}
