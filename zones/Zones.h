#pragma once
// Zone power-supply control: numbering, the supply rows of the front panel, power-up and
// power-down sequences, zone faults and zone resets.
#include <utility>
#include <vector>

class QObject;

// First and last PS number of a zone for the fitted output board; (-1, -1) for others.
std::pair<int, int> ZonePsRange(int zone);
// The PS numbers of a zone in ascending order (empty for a number that is no zone).
std::vector<int> ZoneSupplies(int zone);
// Copies the zone's row texts into Setup and checks them; true when the zone may start.
bool ValidateZoneSetpoints(int zone);
// Switches the zone's enabled outputs off and latches its fault.
void TripZoneFault(int zone);
// Switches every output of the zone off and clears its fault.
void ResetZoneOutputs(int zone);
bool PowerUpZone(int zone);
bool PowerDownZone(int zone);
// For the main window's close during a power-up or power-down: every output of the zone
// being switched goes to 0 V at once, and the sequence ends at its current pause without
// switching anything more or showing a message. False when no sequence is in progress.
bool EndSequenceForClose();
// The zone whose power-up or power-down is in progress, 0 for none.
int ZoneBeingSwitched();

// Event handlers; the zone or PS number is the sender's Tag.
void startBtnClick(QObject* sender);
void ZoneResetBtnClick(QObject* sender);

// Connects the handlers of the supply rows, the start/stop and the reset buttons.
void ConnectZoneHandlers();
