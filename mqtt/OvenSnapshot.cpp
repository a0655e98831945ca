/*
 * Turns an oven's snapshot and single journal lines into the compact JSON bytes of the state and
 * events topics. StateJson assembles the document from the inside out, supplies into zones and
 * then each section, through small helpers that return JSON null where a section has nothing to
 * tell, so every key is present in every message. EventJson shares only the time format with it.
 * The functions keep no state and depend on their arguments alone. StateJson rounds nothing:
 * readings go out as the snapshot holds them, so ToHundredths has to be applied before they are
 * stored there.
 */
#include "mqtt/OvenSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A reading that was not made stays in the object as null, so a reader can tell it from a reading
// of 0.
QJsonValue Optional(const std::optional<double>& value) { return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null); }

// Qt's ISO text of a plain local time carries no offset. Converting to a fixed offset first makes
// it end in one: 14:30 at two hours ahead of UTC gives 14:30:00+02:00.
QString IsoWithOffset(const QDateTime& time) { return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate); }

// null while the data log is written (or off); else its file and why its lines are not written.
QJsonValue LoggingFailingJson(const OvenSnapshot& s) {
  // The failure text alone decides; the snapshot's logging flag is not consulted.
  if (s.logFailure.isEmpty()) return QJsonValue(QJsonValue::Null);
  return QJsonObject{{QStringLiteral("file"), s.logFile}, {QStringLiteral("reason"), s.logFailure}};
}

QJsonObject SupplyJson(const SupplySnapshot& s) {
  return {{QStringLiteral("ps"), s.ps},           {QStringLiteral("name"), s.name},
          {QStringLiteral("enabled"), s.enabled}, {QStringLiteral("set_v"), s.setV},
          {QStringLiteral("tolerance_v"), s.toleranceV}, {QStringLiteral("read_v"), Optional(s.readV)},
          {QStringLiteral("read_a"), Optional(s.readA)}};
}

QJsonValue TripJson(const std::optional<TripSnapshot>& trip) {
  if (!trip) return QJsonValue::Null;
  return QJsonObject{{QStringLiteral("time"), IsoWithOffset(trip->time)}, {QStringLiteral("zone"), trip->zone},
                     {QStringLiteral("supply"), trip->supply},            {QStringLiteral("event"), trip->event},
                     {QStringLiteral("reason"), trip->reason}};
}

QJsonArray AlarmsJson(const std::vector<AlarmSnapshot>& alarms) {
  QJsonArray array;
  for (const AlarmSnapshot& a : alarms)
    array.append(QJsonObject{{QStringLiteral("id"), a.id},
                             {QStringLiteral("kind"), a.kind},
                             {QStringLiteral("zone"), a.zone},
                             {QStringLiteral("text"), a.text},
                             {QStringLiteral("raised"), IsoWithOffset(a.raised)},
                             {QStringLiteral("active"), a.active},
                             {QStringLiteral("acknowledged"), a.acknowledged}});
  return array;
}
// The 64-bit seconds go out as doubles, which hold whole numbers exactly up to 2^53.
QJsonValue RunJson(const std::optional<RunSnapshot>& run) {
  if (!run) return QJsonValue::Null;
  return QJsonObject{{QStringLiteral("name"), run->name},
                     {QStringLiteral("profile"), run->profile},
                     {QStringLiteral("segment"), run->segment},
                     {QStringLiteral("segments"), run->segments},
                     {QStringLiteral("elapsed_s"), double(run->elapsedS)},
                     {QStringLiteral("remaining_s"), double(run->remainingS)},
                     {QStringLiteral("holdback"), run->holdback},
                     {QStringLiteral("phase"), run->phase},
                     {QStringLiteral("set_point"), run->setPoint}};
}
}  // namespace

// The time and the status number are parameters, not part of the snapshot, so two snapshots of an
// unchanged oven compare equal whenever they were taken.
QByteArray StateJson(const OvenSnapshot& snapshot, const QDateTime& updated, uint64_t statusNumber) {
  QJsonArray zones;
  for (const ZoneSnapshot& zone : snapshot.zones) {
    QJsonArray supplies;
    for (const SupplySnapshot& s : zone.supplies) supplies.append(SupplyJson(s));
    // The zone's number is not written: a reader takes it from the position, the first entry being
    // zone 1.
    zones.append(QJsonObject{{QStringLiteral("name"), zone.name},
                             {QStringLiteral("state"), zone.state},
                             {QStringLiteral("powered"), zone.powered},
                             {QStringLiteral("supplies"), supplies}});
  }
  const QJsonObject oven{{QStringLiteral("temperature"), Optional(snapshot.temperature)},
                         {QStringLiteral("set_temperature"), snapshot.setTemperature},
                         {QStringLiteral("control"), snapshot.control},
                         {QStringLiteral("over_temperature"), snapshot.overTemperature},
                         {QStringLiteral("fault"), snapshot.fault}};
  // QJsonObject keeps its keys sorted, so the order written here is not the order sent; readers
  // must go by name.
  const QJsonObject state{{QStringLiteral("zones"), zones},
                          {QStringLiteral("oven"), oven},
                          {QStringLiteral("vpp"), snapshot.vpp},
                          {QStringLiteral("logging"), snapshot.logging},
                          {QStringLiteral("logging_failing"), LoggingFailingJson(snapshot)},
                          {QStringLiteral("guarded"), snapshot.guarded},
                          {QStringLiteral("latest_trip"), TripJson(snapshot.latestTrip)},
                          {QStringLiteral("alarms"), AlarmsJson(snapshot.alarms)},
                          {QStringLiteral("run"), RunJson(snapshot.run)},
                          {QStringLiteral("updated"), updated.toUTC().toString(Qt::ISODate)},
                          {QStringLiteral("status_number"), double(statusNumber)}};
  return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

// Array positions count from 0 and zones from 1: with positions 0 and 2 powered the result is 1,
// 3. It is empty when no zone is powered.
std::vector<int> PoweredZones(const OvenSnapshot& snapshot) {
  std::vector<int> zones;
  for (std::size_t z = 0; z < snapshot.zones.size(); ++z)
    if (snapshot.zones[z].powered) zones.push_back(int(z) + 1);
  return zones;
}

// Going through decimal text gives the double nearest to the two-decimal number, which JSON then
// prints without a tail of stray digits: 2.999 becomes "3.00" and so 3.
double ToHundredths(double value) { return QString::number(value, 'f', 2).toDouble(); }

QByteArray EventJson(const JournalLine& line) {
  const QJsonObject event{{QStringLiteral("time"), IsoWithOffset(line.when)},
                          {QStringLiteral("zone"), line.zone},
                          {QStringLiteral("supply"), line.supply},
                          {QStringLiteral("event"), line.event},
                          {QStringLiteral("details"), line.details}};
  return QJsonDocument(event).toJson(QJsonDocument::Compact);
}
