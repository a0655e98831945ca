#include "app/OvenPublishing.h"
#include "app/StatusView.h"

#include "journal/Journal.h"
#include "platform/HandOver.h"
#include "platform/WorkerThread.h"
#include "platform/Clock.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "zones/Zones.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace {
// The problem is itself recorded as a journal event, so it takes the same way to the listeners as
// other events.
void Report(const QString& problem) {
  std::fprintf(stderr, "Publishing problem: %s\n", qPrintable(problem));
  RecordEvent(EventKind::PublishingProblem, 0, 0, problem);
}
}  // namespace

namespace {
std::optional<double> AsShown(const std::optional<double>& reading) {
  return reading ? std::optional<double>(ToHundredths(*reading)) : std::nullopt;
}

// Up, being switched, or its switch-off not confirmed by its readings.
bool Powered(const ZoneStatus& zone) {
  return zone.stillPowered || (zone.state != ZoneState::Stopped && zone.state != ZoneState::Tripped);
}

// What the fleet shows as an oven's latest trip: a zone's, or the whole oven's.
bool IsTrip(const JournalLine& line) {
  const std::optional<EventKind> kind = EventKindOf(line.event);
  return kind == EventKind::ZoneTripped || kind == EventKind::PowerUpFailed || kind == EventKind::OverTemperature || kind == EventKind::OvenFault;
}

TripSnapshot TripOf(const JournalLine& line) { return {line.when, line.zone, line.supply, line.event, line.details}; }
}  // namespace

OvenSnapshot SnapshotOf(const OvenStatus& status) {
  OvenSnapshot s;
  for (int z = 1; z <= kZoneCount; ++z) {
    ZoneSnapshot& zone = s.zones[std::size_t(z - 1)];
    zone.name = status.zones[z].name;
    zone.state = ZoneStateName(status.zones[z].state);
    zone.powered = Powered(status.zones[z]);
    for (int n : FittedSupplies(status, z)) {
      const SupplyStatus& ps = status.supplies[n];
      zone.supplies.push_back({n, ps.name, ps.enabled, ps.setVolts, ps.tolerance, AsShown(ps.readVolts), AsShown(ps.readAmps)});
    }
  }
  if (status.actualTemp) s.temperature = *status.actualTemp;
  s.setTemperature = status.setTemp;
  s.control = status.tempControlOn;
  s.overTemperature = status.overTempFault;
  s.fault = status.ovenFault;
  s.vpp = status.vppOn;
  s.logging = status.logging;
  s.logFile = status.logFile;
  s.logFailure = status.logFailure;
  s.guarded = status.guarded;
  for (const Alarm& a : status.alarms.alarms)
    s.alarms.push_back({a.id, AlarmKindName(a.kind), a.zone, a.text, a.raised, a.active, a.acknowledged});
  if (const RunStatus& r = status.run; r.phase != RunPhase::None)
    s.run = RunSnapshot{r.name,      r.profile,  r.segment, r.segments, r.elapsedMs / 1000, r.remainingMs / 1000,
                        r.holdback, RunPhaseName(r.phase), r.setPoint};
  return s;
}

OvenSnapshot CurrentOvenSnapshot() { return SnapshotOf(ShownStatus()); }

// The files are read on a thread of their own: a slow or hung disk never holds up the start.
// The events of this run are taken from the journal in its order once the publisher is there,
// those recorded before it first.
OvenPublishing::OvenPublishing(QObject* parent, const QString& configPath) : QObject(parent) {
  listener_ = AddJournalListener(EachOnThreadOf<JournalLine>(this, [this](const JournalLine&) { publishEvents(); }));
  for (const JournalLine& line : RecentEvents())  // earlier runs' too: the oven's latest trip
    if (IsTrip(line)) latestTrip_ = TripOf(line);
  QPointer<OvenPublishing> self(this);
  reader_ = std::make_unique<WorkerThread>(
      [self, configPath, host = QSysInfo::machineHostName()] {
        const MqttConfigRead read = ReadMqttConfig(configPath, host);
        PostTo(QCoreApplication::instance(), [self, read] { if (self) self->start(read); });
      },
      MqttPublisher::kFinishMs);
}

// The orderly end (supervision has stopped, the outputs are final): the events recorded at the
// close, a last state as the oven is left, and the presence naming the zones left powered.
OvenPublishing::~OvenPublishing() {
  if (listener_) RemoveJournalListener(listener_);
  if (!publisher_) return;
  publishEvents();  // those of the close
  const OvenStatus status = BuildOvenStatus();
  const OvenSnapshot last = snapshot(status);
  publisher_->publishState(StateJson(last, status.cycleClock.value_or(CurrentClock().Now()), status.number));
  publisher_->close(PoweredZones(last));
}

OvenSnapshot OvenPublishing::snapshot(const OvenStatus& status) const {
  OvenSnapshot s = SnapshotOf(status);
  s.latestTrip = latestTrip_;
  return s;
}

void OvenPublishing::start(const MqttConfigRead& read) {
  if (!read.problem.isEmpty()) Report(read.problem + QStringLiteral("; publishing is off"));
  if (!read.config) {
    RemoveJournalListener(std::exchange(listener_, 0));
    return;
  }
  QPointer<OvenPublishing> self(this);
  broker_ = QStringLiteral("%1:%2").arg(read.config->host).arg(read.config->port);
  lastReachedMs_ = CurrentClock().Now().toMSecsSinceEpoch();  // the first connection's time to come
  publisher_ = std::make_unique<MqttPublisher>(*read.config, [self] {
    PostTo(QCoreApplication::instance(), [self] { if (self) self->collectReports(); });
  });
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("PublishingTimer"));
  timer_->setInterval(kCheckMs);
  connect(timer_, &QTimer::timeout, this, &OvenPublishing::tick);
  timer_->start();
  publishEvents();
  tick();
}

void OvenPublishing::publishEvents() {
  if (!publisher_) return;
  uint64_t missed = 0;
  for (const JournalLine& line : JournalLinesSince(eventsTaken_, missed)) {
    if (IsTrip(line)) latestTrip_ = TripOf(line);
    publisher_->publishEvent(EventJson(line));
  }
  if (missed) Report(QStringLiteral("%1 events were not published: they had left the journal's memory").arg(missed));
}

void OvenPublishing::tick() {
  if (!publisher_) return;
  collectReports();
  watchConnection();
  const OvenStatus& status = ShownStatus();
  const OvenSnapshot now = snapshot(status);
  const QDateTime clock = CurrentClock().Now();
  if (sentOnce_ && now == last_ && clock.toMSecsSinceEpoch() - lastSentMs_ < kRepublishMs && clock.toMSecsSinceEpoch() >= lastSentMs_) return;
  // Stamped with the clock of the monitoring cycle that measured it: a supervision that has
  // stopped looks stopped, however often its last state is sent again.
  publisher_->publishState(StateJson(now, status.cycleClock.value_or(clock), status.number));
  last_ = now;
  lastSentMs_ = clock.toMSecsSinceEpoch();
  sentOnce_ = true;
}

// Supervision's publishing-lost alarm: publishing that has not reached its broker for
// kLostAfterMs (a reconnection in the meantime is no loss), or is off (a TLS that cannot be used).
void OvenPublishing::watchConnection() {
  const qint64 now = CurrentClock().Now().toMSecsSinceEpoch();
  QString lost;
  if (publisher_->off()) {
    lost = QStringLiteral("publishing to %1 is off (the journal says why)").arg(broker_);
  } else if (publisher_->connected() || now < lastReachedMs_) {  // a clock set back starts the wait again
    lastReachedMs_ = now;
  } else if (now - lastReachedMs_ >= kLostAfterMs) {
    lost = QStringLiteral("the broker %1 has not been reached since %2")
               .arg(broker_, QDateTime::fromMSecsSinceEpoch(lastReachedMs_).toString(QStringLiteral("HH:mm:ss")));
  }
  if (lost == lostSent_) return;
  lostSent_ = lost;
  SendCommand(command::NotePublishing{lost});
}

void OvenPublishing::collectReports() {
  // Also a public slot, so it can be called before start() has created a publisher.
  if (!publisher_) return;
  for (const QString& report : publisher_->takeReports()) Report(report);
}
