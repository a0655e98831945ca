#pragma once
// What a close leaves switched on, and the close's "Switch off and close". Once the program
// has closed nothing supervises the oven, so the operator's close asks first whenever a zone
// is powered or being switched or temperature control is on. Supervision's side of the close.
#include <QString>
#include <functional>
#include <vector>

struct OutputsLeftOn {
  std::vector<int> runningZones;  // up and supervised
  int switchingZone = 0;          // power-up or power-down in progress, 0 = none
  bool switchingUp = false;
  bool tempControlOn = false;
  int setTemp = 0;                // degrees Celsius, while temperature control is on
  bool vppOn = false;

  // The close would leave something powered that the program supervises. V++ alone is an
  // auxiliary supply the program never checks: it does not count.
  bool needSupervision() const { return !runningZones.empty() || switchingZone != 0 || tempControlOn; }
};

OutputsLeftOn CurrentOutputsLeftOn();

// The close's "Switch off and close", from the window: once no power-up or power-down is in
// progress (the one the close interrupted has ended with its zone at 0 V), powers the running
// zones down one after the other in their order, as Stop does, then switches temperature
// control and V++ off, in supervision under the default error handler. Calls done there with
// ok (false when a zone could not be powered down: its message has been shown, and the program
// must stay open) and what it switched off, for the journal ("Zone 1, Zone 3 powered down;
// temperature control off; V++ off"). A close that ends a power-down meanwhile ends it all.
void SwitchEverythingOffOnceIdle(std::function<void(bool ok, const QString& switchedOff)> done);
