#pragma once
// What the fleet overview knows of each oven, from the messages under ruvalo/ovens/<id>/:
// presence, the latest state, the latest trip or fault and the recent events. Plain data: fed
// with (topic, payload, time received); no network, no widgets.
//
// Anyone who may publish to the broker may send anything, so every message is checked before
// it is kept, and what is kept is bounded: a payload over kPayloadLimit, a state with more
// than kZoneLimit zones or kSupplyLimit supplies, an oven id that the publisher would refuse,
// a text with bidirectional control characters (which would show a name other than the one
// sent), or more than kOvenLimit ovens: each such message is refused and counted. Names are cut
// to their field length, an event's texts to kDetailsLength, and each oven's events to
// kEventLimit and kEventBytes.
#include "mqtt/Presence.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

struct FleetEvent {
  QString time;  // as the oven wrote it (ISO 8601)
  int zone = 0;
  int supply = 0;
  QString event;
  QString details;
  bool consequential = false;  // a trip, fault or failure
};

struct FleetZone {
  QString name;
  QString state;
  bool powered = false;  // its supplies may be on
};

struct FleetState {
  std::vector<FleetZone> zones;
  std::optional<double> temperature;
  double setTemperature = 0;
  bool control = false;
  bool overTemperature = false;
  bool fault = false;
  QDateTime updated;  // when the oven made it; invalid when it did not say
  std::optional<FleetEvent> latestTrip;
  // Of its alarms: those not acknowledged, and of them those still active.
  int alarmsUnacknowledged = 0;
  int alarmsActiveUnacknowledged = 0;

  bool anyZonePowered() const;
};

struct FleetOven {
  QString id;
  std::optional<Presence> presence;  // unknown until its presence arrives
  QDateTime presenceReceived;        // when it was last seen going online or offline
  std::optional<FleetState> state;   // the latest state
  std::optional<FleetEvent> latestEventTrip;  // the latest trip or fault among its events
  std::deque<FleetEvent> events;     // newest last, bounded
  std::size_t eventBytes = 0;
  // The programs that publish as this oven: the latest session, those seen before it (bounded),
  // and, once a session came back after another, the hosts of the two (a copied oven_id).
  QString session;
  std::deque<Session> earlierSessions;
  std::optional<QStringList> sharedBy;

  // The newer of the state's latest trip and the events' (the state's is retained, so a
  // fleet that started after the trip knows it too).
  std::optional<FleetEvent> latestTrip() const;
};

enum class Refusal { TooLarge, TooManyZonesOrSupplies, BadOvenId, BidiText, NotUnderstood, TooManyOvens };
inline constexpr int kRefusalCount = static_cast<int>(Refusal::TooManyOvens) + 1;

// What apply() did with a message.
struct Applied {
  enum class Outcome { NotAnOvenTopic, Refused, Kept } outcome = Outcome::NotAnOvenTopic;
  QString ovenId;  // Kept: the oven it changed
  bool eventAdded = false;
  std::optional<Refusal> refusal;
};

class FleetModel {
 public:
  static constexpr qsizetype kPayloadLimit = 64 * 1024;
  static constexpr int kZoneLimit = 3;
  static constexpr int kSupplyLimit = 15;
  static constexpr std::size_t kOvenLimit = 500;
  static constexpr qsizetype kZoneNameLength = 32;  // the setup record's field
  static constexpr qsizetype kStateLength = 32;
  static constexpr qsizetype kEventNameLength = 64;
  static constexpr qsizetype kDetailsLength = 1000;
  static constexpr std::size_t kEventLimit = 500;
  static constexpr std::size_t kEventBytes = 64 * 1024;

  // Applies one message.
  Applied apply(const QString& topic, const QByteArray& payload, const QDateTime& received);
  // A message whose payload was too large to be handed over (only its size was kept).
  Applied refuseTooLarge(const QString& topic);
  const std::map<QString, FleetOven>& ovens() const { return ovens_; }
  const FleetOven* oven(const QString& id) const;
  // How many messages were refused for each reason.
  const std::array<int, kRefusalCount>& refused() const { return refused_; }

 private:
  Applied refuse(Refusal reason);

  std::map<QString, FleetOven> ovens_;
  std::array<int, kRefusalCount> refused_{};
};

// "ruvalo/ovens/<id>/<leaf>": the id and the leaf ("online", "state", "events", "session");
// none for any other topic.
std::optional<std::pair<QString, QString>> OvenTopicOf(const QString& topic);
// "3 payloads over 64 KB", and the like; empty when nothing was refused.
QString RefusedText(const std::array<int, kRefusalCount>& refused);

// "Lot B-03 Flash: running" lines and the like, for a tile.
QString ZoneLine(const FleetZone& zone);
// "85 °C (set 85 °C)", "85 °C (control off)"; "no reading" without a temperature.
QString TemperatureLine(const FleetState& state);
// "Zone 2 tripped 01.03 03:12:07: PS 8 read 3.05 V, set 3.00 +/- 0.05".
QString EventLine(const FleetEvent& event);
// An event's time in full, "2026-03-01 03:12:07", in the oven's own time; as sent when it is
// not a time.
QString EventTimeText(const FleetEvent& event);
