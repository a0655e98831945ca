/*
 * Writes and reads the payloads of the presence and session topics. The writers build fixed forms
 * from what they are given, unchecked; the readers do the checking and answer nullopt for a
 * payload they cannot accept, so a caller must test the result before using it.
 */
#include "mqtt/Presence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
QByteArray Compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Zones 1..3, ascending and each once; none when the list holds anything else.
std::optional<std::vector<int>> ZonesOf(const QJsonValue& value) {
  // A missing list counts as empty, because the lost form carries none; an explicit null is
  // refused as not an array.
  if (value.isUndefined()) return std::vector<int>{};
  if (!value.isArray()) return std::nullopt;
  std::vector<int> zones;
  for (const QJsonValue& zone : value.toArray()) {
    // Anything but a number reads as 0 and is refused. Comparing before the conversion to int also
    // refuses 2.5, which would otherwise become zone 2.
    const double z = zone.toDouble(0);
    if (z != 1 && z != 2 && z != 3) return std::nullopt;
    zones.push_back(int(z));
  }
  // unique drops only neighbouring duplicates, hence the sort first: 3, 1, 3 becomes 1, 3, 3 and
  // then 1, 3.
  std::sort(zones.begin(), zones.end());
  zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
  return zones;
}
}  // namespace

QByteArray OnlinePresence() { return "true"; }

QByteArray OrderlyEndPresence(const std::vector<int>& zonesLeftOn) {
  QJsonArray zones;
  for (int zone : zonesLeftOn) zones.append(zone);
  return Compact({{QStringLiteral("online"), false}, {QStringLiteral("ended"), QStringLiteral("orderly")}, {QStringLiteral("left_on"), zones}});
}

// Without left_on, PresenceOf returns an empty leftOn here; that means not told, not that no zone
// was powered.
QByteArray LostPresence() { return Compact({{QStringLiteral("online"), false}, {QStringLiteral("ended"), QStringLiteral("lost")}}); }

std::optional<Presence> PresenceOf(const QByteArray& payload) {
  const QByteArray plain = payload.trimmed();
  if (plain == "true") return Presence{true, std::nullopt, {}};
  if (plain == "false") return Presence{false, std::nullopt, {}};
  const QJsonDocument json = QJsonDocument::fromJson(payload);
  const QJsonValue online = json.object().value(QStringLiteral("online"));
  if (!json.isObject() || !online.isBool()) return std::nullopt;
  // Returns before the other keys are looked at, so a malformed left_on does not matter while
  // online.
  if (online.toBool()) return Presence{true, std::nullopt, {}};
  Presence presence;
  const QString ended = json.object().value(QStringLiteral("ended")).toString();
  if (ended == QLatin1String("orderly")) presence.ended = Ending::Orderly;
  else if (ended == QLatin1String("lost")) presence.ended = Ending::Lost;
  const std::optional<std::vector<int>> zones = ZonesOf(json.object().value(QStringLiteral("left_on")));
  // One bad entry refuses the whole payload, rather than passing on a list that omits a powered
  // zone.
  if (!zones) return std::nullopt;
  presence.leftOn = *zones;
  return presence;
}

QByteArray SessionJson(const Session& session) {
  return Compact({{QStringLiteral("session"), session.id}, {QStringLiteral("host"), session.host},
                  {QStringLiteral("pid"), double(session.pid)}});
}

std::optional<Session> SessionOf(const QByteArray& payload) {
  const QJsonDocument document = QJsonDocument::fromJson(payload);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QString id = object.value(QStringLiteral("session")).toString();
  // An overlong id is refused, since a shortened one could match another session; an overlong host
  // is merely cut to 64 characters.
  if (id.isEmpty() || id.size() > 64) return std::nullopt;
  return Session{id, object.value(QStringLiteral("host")).toString().left(64), qint64(object.value(QStringLiteral("pid")).toDouble())};
}
