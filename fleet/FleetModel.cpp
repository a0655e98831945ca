/*
 * Folds each broker message into a per-oven record and turns parts of that record into display
 * text. apply() checks the topic before touching the map, then routes the payload by the topic's
 * last level. State is replaced whole, while events pile up to a limit. The line functions keep
 * nothing and only format what they are given.
 */
#include "fleet/FleetModel.h"

#include "journal/Journal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kPrefix = QStringLiteral("ruvalo/ovens/");

// Missing or wrongly typed fields become empty text or 0, so a partial event is still kept. Event
// text that EventKindOf does not recognise is not consequential.
FleetEvent EventOf(const QJsonObject& json) {
  FleetEvent e;
  e.time = json.value(QStringLiteral("time")).toString();
  e.zone = json.value(QStringLiteral("zone")).toInt();
  e.supply = json.value(QStringLiteral("supply")).toInt();
  e.event = json.value(QStringLiteral("event")).toString();
  e.details = json.value(QStringLiteral("details")).toString();
  const std::optional<EventKind> kind = EventKindOf(e.event);
  e.consequential = kind && IsConsequential(*kind);
  return e;
}
}  // namespace

bool FleetModel::apply(const QString& topic, const QByteArray& payload, const QDateTime& received) {
  if (!topic.startsWith(kPrefix)) return false;
  const QStringList levels = topic.mid(kPrefix.size()).split(QLatin1Char('/'));
  if (levels.size() != 2 || levels[0].isEmpty()) return false;
  const QString& leaf = levels[1];
  if (leaf != QLatin1String("online") && leaf != QLatin1String("state") && leaf != QLatin1String("events")) return false;
  FleetOven& oven = ovens_[levels[0]];
  oven.id = levels[0];
  if (leaf == QLatin1String("online")) {
    const bool online = payload.trimmed() == "true";
    // An unset optional differs from both values, so the first presence message also sets the
    // time; a repeat of the same value leaves it alone.
    if (oven.online != online) oven.onlineSince = received;
    oven.online = online;
  } else if (leaf == QLatin1String("state")) {
    const QJsonDocument json = QJsonDocument::fromJson(payload);
    if (json.isObject()) {
      oven.state = json.object();
      oven.stateReceived = received;
    }
  } else {
    const QJsonDocument json = QJsonDocument::fromJson(payload);
    // Still true: the topic is an oven's, and the oven now has an entry even though this event is
    // dropped.
    if (!json.isObject()) return true;
    const FleetEvent event = EventOf(json.object());
    oven.events.push_back(event);
    while (oven.events.size() > kEventLimit) oven.events.pop_front();
    // Held apart from the queue, so it survives after 500 newer events have pushed it out.
    if (event.consequential) oven.latestTrip = event;
  }
  return true;
}

QString ZoneLine(const QJsonObject& zone) {
  return QStringLiteral("%1: %2").arg(zone.value(QStringLiteral("name")).toString(), zone.value(QStringLiteral("state")).toString());
}

QString TemperatureLine(const QJsonObject& state) {
  const QJsonObject oven = state.value(QStringLiteral("oven")).toObject();
  const QJsonValue temperature = oven.value(QStringLiteral("temperature"));
  const QString now = temperature.isDouble() ? QStringLiteral("%1 °C").arg(temperature.toDouble()) : QStringLiteral("no reading");
  if (!oven.value(QStringLiteral("control")).toBool()) return now + QStringLiteral(" (control off)");
  return now + QStringLiteral(" (set %1 °C)").arg(oven.value(QStringLiteral("set_temperature")).toDouble());
}

QString EventLine(const FleetEvent& e) {
  QString head = e.event;
  // With zone 2, "Zone tripped" loses its first five characters and becomes "Zone 2 tripped"; an
  // event without that prefix follows "Zone 2: " unchanged.
  if (e.zone > 0 && e.event.startsWith(QStringLiteral("Zone "))) head = QStringLiteral("Zone %1 %2").arg(e.zone).arg(e.event.mid(5));
  else if (e.zone > 0) head = QStringLiteral("Zone %1: %2").arg(e.zone).arg(e.event);
  const QDateTime when = QDateTime::fromString(e.time, Qt::ISODate);
  QString text = head + QLatin1Char(' ') + (when.isValid() ? when.toString(QStringLiteral("dd.MM HH:mm:ss")) : e.time);
  if (!e.details.isEmpty()) text += QStringLiteral(": ") + e.details;
  return text;
}
