#pragma once
// What an oven publishes as its state: a plain value, filled from the program's state once a
// second and turned into the JSON of the state topic. Readings are as the panel shows them
// (volts and amps to the hundredth, whole degrees); readings that were not made are absent
// (null in the JSON).
#include "journal/JournalFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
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
  bool powered = false;  // its supplies may be on: up, being switched, or a switch-off not confirmed
  std::vector<SupplySnapshot> supplies;
  bool operator==(const ZoneSnapshot&) const = default;
};

// A zone trip, an over-temperature or an oven fault, as the journal recorded it.
struct TripSnapshot {
  QDateTime time;  // local, with its UTC offset in the JSON
  int zone = 0;    // 0: the whole oven
  int supply = 0;  // 0: none
  QString event;   // "Zone tripped", "Power-up failed", "Over-temperature", "Oven fault"
  QString reason;  // the journal's details ("PS 8 read 3.05 V, set 3.00 +/- 0.05")
  bool operator==(const TripSnapshot&) const = default;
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

// The burn-in run in progress.
struct RunSnapshot {
  QString name;
  QString profile;
  int segment = 0;   // n of segments, every pass counted; 0 before the first
  int segments = 0;
  int64_t elapsedS = 0;
  int64_t remainingS = 0;
  bool holdback = false;  // the chamber is outside the band: the segment's clock is held
  QString phase;          // "starting", "running", "paused", "ending"
  int setPoint = 0;
  bool operator==(const RunSnapshot&) const = default;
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
  std::optional<TripSnapshot> latestTrip;
  std::vector<AlarmSnapshot> alarms;  // oldest first
  std::optional<RunSnapshot> run;     // none: no run in progress
  bool operator==(const OvenSnapshot&) const = default;
};

// The state topic's JSON, with "updated" in ISO 8601 UTC, "latest_trip" null before any, and
// "alarms" (each with "id", "kind", "zone", "text", "raised" in ISO 8601 with the UTC offset,
// "active", "acknowledged"), and "run" null while none is in progress (else "name",
// "profile", "segment", "segments", "elapsed_s", "remaining_s", "holdback", "phase",
// "set_point").
// statusNumber: which of supervision's published statuses it was made from (0: none).
QByteArray StateJson(const OvenSnapshot& snapshot, const QDateTime& updated, uint64_t statusNumber = 0);
// The zones whose supplies may be on, ascending (1..3).
std::vector<int> PoweredZones(const OvenSnapshot& snapshot);
// The number as a display of two decimals shows it (3.14159 -> 3.14), for the readings.
double ToHundredths(double value);
// The events topic's JSON of one journal line: "time" (ISO 8601 with the UTC offset), "zone",
// "supply" (0: none), "event", "details".
QByteArray EventJson(const JournalLine& line);
