/*
 * Turns broker messages into a bounded record of each oven and into the text lines that show it.
 * apply() splits the topic, checks id, size and number of ovens, then lets the readers parse the
 * payload; a reader that meets something unacceptable throws Refused, which apply() turns into a
 * counted refusal. Parsing is finished before the oven's entry is touched, so a refused message
 * neither creates an oven nor changes one. The functions at the end only format what was kept or
 * counted.
 */
#include "fleet/FleetModel.h"

#include "mqtt/MqttConfig.h"
#include "journal/Journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kPrefix = QStringLiteral("ruvalo/ovens/");
constexpr qsizetype kTimeLength = 64;  // ISO 8601 with an offset needs 25

// Thrown by the readers below, caught by apply(): the message is refused for this reason.
struct Refused {
  Refusal reason;
};

// Marks that reorder the text around them: a name holding them shows as another name.
bool IsBidiControl(char16_t c) { return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// At most limit characters, never half of a surrogate pair.
QString Cut(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  // The character at limit - 1 is the last one kept; if it opens a surrogate pair, it is left out
  // as well. With limit 32 and a high surrogate at index 31, the result has 31 characters.
  return text.left(text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
}

// A text as shown: refused with bidirectional controls, cut to its field.
QString Text(const QJsonValue& value, qsizetype limit) {
  // A missing value or one that is not a string reads as empty text and is not refused. The whole
  // text is searched before the cut, so a control character beyond the limit still refuses the
  // message.
  const QString text = value.toString();
  for (QChar c : text)
    if (IsBidiControl(c.unicode())) throw Refused{Refusal::BidiText};
  return Cut(text, limit);
}

QString Details(const QJsonValue& value) {
  const QString text = Text(value, FleetModel::kDetailsLength);
  // The ellipsis shows that something was cut and comes on top of the limit: 1200 characters
  // become 1000 plus one.
  return text.size() < value.toString().size() ? text + QStringLiteral("…") : text;
}

QJsonObject ObjectOf(const QByteArray& payload) {
  const QJsonDocument json = QJsonDocument::fromJson(payload);
  if (!json.isObject()) throw Refused{Refusal::NotUnderstood};
  return json.object();
}

FleetEvent EventOf(const QJsonObject& json, const QString& detailsKey) {
  FleetEvent e;
  e.time = Text(json.value(QStringLiteral("time")), kTimeLength);
  // A zone or supply that is missing or not a whole number becomes 0, which the event lines and
  // the events table treat as none.
  e.zone = json.value(QStringLiteral("zone")).toInt();
  e.supply = json.value(QStringLiteral("supply")).toInt();
  e.event = Text(json.value(QStringLiteral("event")), FleetModel::kEventNameLength);
  e.details = Details(json.value(detailsKey));
  const std::optional<EventKind> kind = EventKindOf(e.event);
  e.consequential = kind && IsConsequential(*kind);
  return e;
}

// Earlier states said no "powered": a zone that runs or is being switched has its supplies on.
bool PoweredOf(const QJsonObject& zone, const QString& state) {
  const QJsonValue powered = zone.value(QStringLiteral("powered"));
  if (powered.isBool()) return powered.toBool();
  return state == QLatin1String("running") || state.startsWith(QLatin1String("powering"));
}

FleetState StateOf(const QJsonObject& json) {
  const QJsonValue zonesValue = json.value(QStringLiteral("zones"));
  if (!zonesValue.isArray()) throw Refused{Refusal::NotUnderstood};
  const QJsonArray zones = zonesValue.toArray();
  if (zones.size() > FleetModel::kZoneLimit) throw Refused{Refusal::TooManyZonesOrSupplies};
  qsizetype supplies = 0;
  // Both limits are checked before any text is read. Supplies are summed over the zones: three
  // zones of five make 15 and pass, a sixteenth supply refuses the state.
  for (const QJsonValue& zone : zones) supplies += zone.toObject().value(QStringLiteral("supplies")).toArray().size();
  if (supplies > FleetModel::kSupplyLimit) throw Refused{Refusal::TooManyZonesOrSupplies};
  FleetState state;
  for (const QJsonValue& value : zones) {
    const QJsonObject zone = value.toObject();
    FleetZone z{Text(zone.value(QStringLiteral("name")), FleetModel::kZoneNameLength), Text(zone.value(QStringLiteral("state")), FleetModel::kStateLength)};
    z.powered = PoweredOf(zone, z.state);
    state.zones.push_back(z);
  }
  const QJsonObject oven = json.value(QStringLiteral("oven")).toObject();
  const QJsonValue temperature = oven.value(QStringLiteral("temperature"));
  // Only a number sets the temperature; null or a missing value leaves it empty, which
  // TemperatureLine() shows as "no reading" and not as 0 °C.
  if (temperature.isDouble()) state.temperature = temperature.toDouble();
  state.setTemperature = oven.value(QStringLiteral("set_temperature")).toDouble();
  state.control = oven.value(QStringLiteral("control")).toBool();
  state.overTemperature = oven.value(QStringLiteral("over_temperature")).toBool();
  state.fault = oven.value(QStringLiteral("fault")).toBool();
  state.updated = QDateTime::fromString(json.value(QStringLiteral("updated")).toString(), Qt::ISODate);
  const QJsonValue trip = json.value(QStringLiteral("latest_trip"));
  if (trip.isObject()) state.latestTrip = EventOf(trip.toObject(), QStringLiteral("reason"));
  for (const QJsonValue& value : json.value(QStringLiteral("alarms")).toArray()) {
    const QJsonObject alarm = value.toObject();
    // Without a boolean "acknowledged" the alarm is taken as acknowledged and raises neither
    // count.
    if (alarm.value(QStringLiteral("acknowledged")).toBool(true)) continue;
    ++state.alarmsUnacknowledged;
    if (alarm.value(QStringLiteral("active")).toBool()) ++state.alarmsActiveUnacknowledged;
  }
  return state;
}

// An event must give the same size when it is added and when it is dropped, or eventBytes would
// drift away from what the list holds.
std::size_t BytesOf(const FleetEvent& e) { return sizeof(FleetEvent) + std::size_t(e.time.size() + e.event.size() + e.details.size()) * sizeof(QChar); }

void AddEvent(FleetOven& oven, const FleetEvent& event) {
  oven.events.push_back(event);
  oven.eventBytes += BytesOf(event);
  // The oldest go first until both limits hold. The new event itself stays: its texts have at most
  // 64 + 64 + 1001 characters, a little over 2 KB of the 64 KB allowed.
  while (oven.events.size() > FleetModel::kEventLimit || oven.eventBytes > FleetModel::kEventBytes) {
    oven.eventBytes -= BytesOf(oven.events.front());
    oven.events.pop_front();
  }
  // Kept as a copy, so the latest trip is still known after its event has been dropped from the
  // list.
  if (event.consequential) oven.latestEventTrip = event;
}

void SetPresence(FleetOven& oven, const Presence& presence, const QDateTime& received) {
  // Compared before the new presence is stored. A repeat of the same presence keeps the first
  // time, so "online since" does not move with each repetition.
  if (!oven.presence || oven.presence->online != presence.online || oven.presence->ended != presence.ended) oven.presenceReceived = received;
  oven.presence = presence;
  if (!presence.online) oven.sharedBy.reset();  // it has ended: what comes next is a new start
}

constexpr std::size_t kSessionMemory = 8;

QString HostOf(const Session& s) { return s.host.isEmpty() ? QStringLiteral("process %1").arg(s.pid) : s.host; }

// A session that comes back after another one is a second program publishing as this oven; a
// new one after the last is only a start of the program.
void NoteSession(FleetOven& oven, const Session& session) {
  if (session.id == oven.session) return;
  const auto earlier = std::find_if(oven.earlierSessions.begin(), oven.earlierSessions.end(),
                                    [&session](const Session& s) { return s.id == session.id; });
  const auto latest = std::find_if(oven.earlierSessions.begin(), oven.earlierSessions.end(),
                                   [&oven](const Session& s) { return s.id == oven.session; });
  // Sessions A, B, A: on the second A both A and B are remembered, so sharedBy gets the hosts of B
  // and A. With A, B, C each session is new when it comes and nothing is flagged.
  if (earlier != oven.earlierSessions.end() && latest != oven.earlierSessions.end())
    oven.sharedBy = QStringList{HostOf(*latest), HostOf(session)};
  if (earlier == oven.earlierSessions.end()) {
    oven.earlierSessions.push_back(session);
    // A session pushed out of the last eight is taken for a new one if it returns.
    if (oven.earlierSessions.size() > kSessionMemory) oven.earlierSessions.pop_front();
  }
  oven.session = session.id;
}

QDateTime TimeOf(const FleetEvent& e) { return QDateTime::fromString(e.time, Qt::ISODate); }
}  // namespace

bool FleetState::anyZonePowered() const {
  for (const FleetZone& zone : zones)
    if (zone.powered) return true;
  return false;
}

std::optional<FleetEvent> FleetOven::latestTrip() const {
  const std::optional<FleetEvent> retained = state ? state->latestTrip : std::nullopt;
  if (!retained || !latestEventTrip) return latestEventTrip ? latestEventTrip : retained;
  const QDateTime a = TimeOf(*retained), b = TimeOf(*latestEventTrip);
  // The retained trip wins only when both times can be read and its own is later; on a tie or an
  // unreadable time the event is taken.
  return a.isValid() && b.isValid() && a > b ? retained : latestEventTrip;
}

std::optional<std::pair<QString, QString>> OvenTopicOf(const QString& topic) {
  if (!topic.startsWith(kPrefix)) return std::nullopt;
  const QStringList levels = topic.mid(kPrefix.size()).split(QLatin1Char('/'));
  // Exactly an id and a leaf: "ruvalo/ovens/B-03/state" gives B-03 and state, while a further
  // level gives none.
  if (levels.size() != 2) return std::nullopt;
  const QString& leaf = levels[1];
  if (leaf != QLatin1String("online") && leaf != QLatin1String("state") && leaf != QLatin1String("events") &&
      leaf != QLatin1String("session"))
    return std::nullopt;
  return std::pair{levels[0], leaf};
}

Applied FleetModel::refuse(Refusal reason) {
  ++refused_[std::size_t(reason)];
  Applied applied;
  applied.outcome = Applied::Outcome::Refused;
  applied.refusal = reason;
  return applied;
}

Applied FleetModel::refuseTooLarge(const QString& topic) {
  // A topic that is no oven's is ignored here as in apply(), without being counted.
  if (!OvenTopicOf(topic)) return {};
  return refuse(Refusal::TooLarge);
}

Applied FleetModel::apply(const QString& topic, const QByteArray& payload, const QDateTime& received) {
  const std::optional<std::pair<QString, QString>> levels = OvenTopicOf(topic);
  if (!levels || payload.isEmpty()) return {};  // not an oven's; or a retained message cleared
  const auto& [id, leaf] = *levels;
  if (!IsValidOvenId(id)) return refuse(Refusal::BadOvenId);
  if (payload.size() > kPayloadLimit) return refuse(Refusal::TooLarge);
  const bool known = ovens_.count(id) != 0;
  // Only an oven not yet known can be one too many; the 500 already kept go on being updated.
  if (!known && ovens_.size() >= kOvenLimit) return refuse(Refusal::TooManyOvens);
  Applied applied;
  try {
    if (leaf == QLatin1String("online")) {
      const std::optional<Presence> presence = PresenceOf(payload);
      if (!presence) throw Refused{Refusal::NotUnderstood};
      SetPresence(ovens_[id], *presence, received);
    } else if (leaf == QLatin1String("session")) {
      const std::optional<Session> session = SessionOf(payload);
      if (!session) throw Refused{Refusal::NotUnderstood};
      NoteSession(ovens_[id], *session);
    } else if (leaf == QLatin1String("state")) {
      FleetState state = StateOf(ObjectOf(payload));
      ovens_[id].state = std::move(state);
    } else {
      const FleetEvent event = EventOf(ObjectOf(payload), QStringLiteral("details"));
      AddEvent(ovens_[id], event);
      applied.eventAdded = true;
    }
  } catch (const Refused& refused) {
    return refuse(refused.reason);
  }
  ovens_[id].id = id;
  applied.outcome = Applied::Outcome::Kept;
  applied.ovenId = id;
  return applied;
}

const FleetOven* FleetModel::oven(const QString& id) const {
  const auto found = ovens_.find(id);
  return found == ovens_.end() ? nullptr : &found->second;
}

QString RefusedText(const std::array<int, kRefusalCount>& refused) {
  // Every Refusal needs an entry, since both the total and the parts come from this list. Three
  // too large and one not understood give "4 messages refused: 3 over 64 KB, 1 not understood".
  const std::pair<Refusal, QString> kinds[] = {
      {Refusal::TooLarge, QStringLiteral("over %1 KB").arg(FleetModel::kPayloadLimit / 1024)},
      {Refusal::TooManyZonesOrSupplies, QStringLiteral("with more than %1 zones or %2 supplies").arg(FleetModel::kZoneLimit).arg(FleetModel::kSupplyLimit)},
      {Refusal::BadOvenId, QStringLiteral("with an oven id that is not a topic level")},
      {Refusal::BidiText, QStringLiteral("with bidirectional control characters")},
      {Refusal::NotUnderstood, QStringLiteral("not understood")},
      {Refusal::TooManyOvens, QStringLiteral("of ovens beyond the first %1").arg(FleetModel::kOvenLimit)},
  };
  QStringList parts;
  int total = 0;
  for (const auto& [reason, text] : kinds) {
    const int count = refused[std::size_t(reason)];
    total += count;
    if (count > 0) parts << QStringLiteral("%1 %2").arg(count).arg(text);
  }
  if (total == 0) return {};
  return QStringLiteral("%1 %2 refused: %3").arg(total).arg(total == 1 ? QStringLiteral("message") : QStringLiteral("messages"), parts.join(QStringLiteral(", ")));
}

QString ZoneLine(const FleetZone& zone) { return QStringLiteral("%1: %2").arg(zone.name, zone.state); }

QString TemperatureLine(const FleetState& state) {
  const QString now = state.temperature ? QStringLiteral("%1 °C").arg(*state.temperature) : QStringLiteral("no reading");
  if (!state.control) return now + QStringLiteral(" (control off)");
  return now + QStringLiteral(" (set %1 °C)").arg(state.setTemperature);
}

QString EventLine(const FleetEvent& e) {
  QString head = e.event;
  // The zone number goes into an event name that opens with "Zone ": zone 2 and "Zone tripped"
  // give "Zone 2 tripped". Other names get the zone in front, as "Zone 2: name".
  if (e.zone > 0 && e.event.startsWith(QStringLiteral("Zone "))) head = QStringLiteral("Zone %1 %2").arg(e.zone).arg(e.event.mid(5));
  else if (e.zone > 0) head = QStringLiteral("Zone %1: %2").arg(e.zone).arg(e.event);
  const QDateTime when = TimeOf(e);
  QString text = head + QLatin1Char(' ') + (when.isValid() ? when.toString(QStringLiteral("dd.MM HH:mm:ss")) : e.time);
  if (!e.details.isEmpty()) text += QStringLiteral(": ") + e.details;
  return text;
}

QString EventTimeText(const FleetEvent& e) {
  const QDateTime when = TimeOf(e);
  return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : e.time;
}
