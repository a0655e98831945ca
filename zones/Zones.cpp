// Placeholder until the zone subsystem lands; replaced by its own files.
#include "zones/Zones.h"

std::pair<int, int> ZonePsRange(int) { return {-1, -1}; }
bool ValidateZoneSetpoints(int) { return false; }
void TripZoneFault(int) {}
void ResetZoneOutputs(int) {}
bool PowerUpZone(int) { return false; }
bool PowerDownZone(int) { return false; }
void startBtnClick(QObject*) {}
void ZoneResetBtnClick(QObject*) {}
void ConnectZoneHandlers() {}
