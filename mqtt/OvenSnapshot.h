#pragma once
// What an oven publishes as its state: a plain value, filled from the program's state once a
// second and turned into the JSON of the state topic. Readings that were not made are absent
// (null in the JSON).
#include "journal/JournalFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct SupplySnapshot {
  int ps = 0;
  QString name;
  bool enabled = false;
  double setV = 0;
  double toleranceV = 0;
  std::optional<double> readV;
  std::optional<double> readA;
  bool operator==(const SupplySnapshot&) const = default;
};

struct ZoneSnapshot {
  QString name;
  QString state;  // "stopped", "powering up", "running", "powering down", "tripped"
  std::vector<SupplySnapshot> supplies;
  bool operator==(const ZoneSnapshot&) const = default;
};

// One entry of the oven's alarm list: until it has both cleared and been acknowledged.
struct AlarmSnapshot {
  int id = 0;
  QString kind;  // "zone tripped", "still powered", "over-temperature", "oven fault", ...
  int zone = 0;  // 0: the oven or the program
  QString text;
  QDateTime raised;
  bool active = false;
  bool acknowledged = false;
  bool operator==(const AlarmSnapshot&) const = default;
};

struct OvenSnapshot {
  std::array<ZoneSnapshot, 3> zones;
  std::optional<double> temperature;
  double setTemperature = 0;
  bool control = false;
  bool overTemperature = false;
  bool fault = false;
  bool vpp = false;
  bool logging = false;
  QString logFile;     // while logging
  QString logFailure;  // while its lines are not written: why
  bool guarded = false;
  std::vector<AlarmSnapshot> alarms;  // oldest first
  bool operator==(const OvenSnapshot&) const = default;
};

// The state topic's JSON, with "updated" in ISO 8601 UTC and "alarms" (each with "id", "kind", "zone",
// "text", "raised" in ISO 8601 with the UTC offset, "active", "acknowledged").
QByteArray StateJson(const OvenSnapshot& snapshot, const QDateTime& updated);
// The events topic's JSON of one journal line: "time" (ISO 8601 with the UTC offset), "zone",
// "supply" (0: none), "event", "details".
QByteArray EventJson(const JournalLine& line);
