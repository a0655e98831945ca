#pragma once
// What the fleet overview knows of each oven, from the messages under ruvalo/ovens/<id>/:
// presence (and since when), the latest state, the latest trip or fault and the recent events.
// Plain data: fed with (topic, payload, time received); no network, no widgets.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <map>
#include <optional>

struct FleetEvent {
  QString time;  // as the oven wrote it (ISO 8601)
  int zone = 0;
  int supply = 0;
  QString event;
  QString details;
  bool consequential = false;  // a trip, fault or failure
};

struct FleetOven {
  QString id;
  std::optional<bool> online;  // unknown until its presence arrives
  QDateTime onlineSince;       // when it was last seen going online or offline
  QJsonObject state;           // the latest state message
  QDateTime stateReceived;
  std::optional<FleetEvent> latestTrip;
  std::deque<FleetEvent> events;  // newest last, bounded
};

class FleetModel {
 public:
  static constexpr std::size_t kEventLimit = 500;

  // Applies one message; false when the topic is not an oven's.
  bool apply(const QString& topic, const QByteArray& payload, const QDateTime& received);
  const std::map<QString, FleetOven>& ovens() const { return ovens_; }

 private:
  std::map<QString, FleetOven> ovens_;
};

// "Lot B-03 Flash: running" lines and the like, for a tile.
QString ZoneLine(const QJsonObject& zone);
// "85 °C (set 85 °C, control on)"; "no reading" without a temperature.
QString TemperatureLine(const QJsonObject& state);
// "Zone 2 tripped 03:12:07: PS 8 read 3.05 V, set 3.00 +/- 0.05".
QString EventLine(const FleetEvent& event);
