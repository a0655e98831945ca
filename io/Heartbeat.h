#pragma once
// The heartbeat for an external watchdog relay: when enabled, the monitoring cycle toggles one
// spare bit of port A (bits 0 to 4 carry no line in the oven's wiring) at every cycle. A
// retriggerable relay wired to that bit cuts the supplies' and the heater's power when the
// toggling stops: the program hangs, the PC loses power or the program is gone.
//
// Off unless data/watchdog.ini says otherwise, in lines of key=value:
//   heartbeat=on        on or off
//   bit=0               the port A bit, 0 to 4
#include "io/Boards.h"

#include <QString>
#include <optional>

struct HeartbeatSettings {
  bool enabled = false;
  int bit = 0;
};

inline const QString kWatchdogFile = QStringLiteral("data/watchdog.ini");
constexpr int kHighestSpareBit = 4;

// Reads the settings; a missing file means off. A file that cannot be read or holds a value
// it does not know gives the text to show the operator, and the heartbeat stays off.
struct HeartbeatLoad {
  HeartbeatSettings settings;
  std::optional<QString> problem;
};
HeartbeatLoad ReadHeartbeatSettings(const QString& path = kWatchdogFile);
// The same for the file's contents; path only names the file in the text.
HeartbeatLoad ParseHeartbeatSettings(const QByteArray& contents, const QString& path);

// One beat: flips the chosen bit of port A by read-modify-write. Nothing when off.
void HeartbeatBeat(const BoardMap& boards, const HeartbeatSettings& settings);
