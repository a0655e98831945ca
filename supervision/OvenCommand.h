#pragma once
// What a view asks of supervision: one value per operator action, carrying what the view
// showed at the click (the panel's set points, the set temperature as typed). Supervision
// checks each command against its own state, refuses what the state does not allow (a
// refusal the operator must know of comes back as a message), and publishes its status after
// each one.
#include "zones/Zones.h"

#include <QString>
#include <variant>
#include <vector>

namespace command {
struct ZoneStart {
  int zone = 0;
  std::vector<SupplySetPoint> setPoints;
};
struct ZoneStop {
  int zone = 0;
};
struct ZoneReset {
  int zone = 0;
};
struct TempOnOff {
  QString setTempText;  // the set temperature box as typed
};
struct OvenReset {};
struct VppOnOff {};
}  // namespace command

using OvenCommand = std::variant<command::ZoneStart, command::ZoneStop, command::ZoneReset, command::TempOnOff,
                                 command::OvenReset, command::VppOnOff>;

// Carries out the command under the default error handler, then publishes the status.
void SendCommand(const OvenCommand& command);
