#pragma once
// Zone power-supply control: numbering, the supply rows of the front panel, power-up and
// power-down sequences, zone faults and zone resets.
#include <utility>
#include <vector>

#include <QStringList>

// First and last PS number of a zone for the fitted output board; (-1, -1) for others.
std::pair<int, int> ZonePsRange(int zone);
// The PS numbers of a zone in ascending order (empty for a number that is no zone).
std::vector<int> ZoneSupplies(int zone);
// Copies the zone's row texts into Setup and checks them; true when the zone may start.
// Each refused value is shown in a message box and marked in its box; reasons, when given,
// gets "PS 3: <message>" for each.
bool ValidateZoneSetpoints(int zone, QStringList* reasons = nullptr);
// Switches the zone's enabled outputs off and latches its fault.
void TripZoneFault(int zone);
// Switches every output of the zone off and clears its fault.
void ResetZoneOutputs(int zone);
bool PowerUpZone(int zone);
bool PowerDownZone(int zone);
// For the main window's close during a power-up or power-down: every output of the zone
// being switched goes to 0 V at once, and the sequence ends in its current pause or wait without
// switching anything more or showing a message. False when no sequence is in progress.
bool EndSequenceForClose();
// The zone whose power-up or power-down is in progress, 0 for none.
int ZoneBeingSwitched();
// The zone is running, being switched or tripped.
bool ZoneLive(int zone);

// The supply set points the panel showed when the operator started a zone.
struct SupplySetPoint {
  int ps = 0;
  double volts = 0;
  double tolerance = 0;
};
// The zone's Start: powers the zone up with the set points given (stored in the setup first).
// Refused while the zone is started, tripped or any sequence runs, and with an
// over-temperature latched (which it says).
void StartZoneCommand(int zone, const std::vector<SupplySetPoint>& setPoints);
// The zone's Stop: powers a started zone down. Refused while a sequence runs.
void StopZoneCommand(int zone);
// The zone's Reset button.
void ZoneResetBtnClick(int zone);

