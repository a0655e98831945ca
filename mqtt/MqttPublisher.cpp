#include "mqtt/MqttPublisher.h"

#include "mqtt/MqttLink.h"
#include "mqtt/Presence.h"
#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>
#include <set>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mosquitto.h>
#include <mutex>
#include <optional>

namespace {
QString ConnectionText(int rc) { return QString::fromUtf8(mosquitto_connack_string(rc)); }
}  // namespace

struct MqttPublisher::Shared {
  MqttConfig config;
  QByteArray stateTopic, eventsTopic, onlineTopic, sessionTopic;
  Session session;
  std::set<int> sessionMids;  // session messages handed over, not yet acknowledged
  mosquitto* client = nullptr;  // the connected client, for the link's callbacks
  std::set<QString> othersSeen;  // other programs' sessions seen under this oven_id
  QByteArray online = OnlinePresence();
  MqttLink* link = nullptr;  // the publisher's, for as long as the sender runs
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<QByteArray> state;  // not yet handed to libmosquitto
  QByteArray lastState;             // sent again at every new connection
  std::deque<QByteArray> events;
  int inFlight = 0;  // handed over, not yet acknowledged
  int presenceMid = -1;
  bool presenceAcked = false;
  bool connected = false;
  bool stop = false;
  bool off = false;             // TLS unusable: never connects
  bool outageReported = false;  // the connection problem or the loss of this outage
  bool lossReported = false;
  std::vector<QString> reports;
  std::function<void()> notify;
  std::unique_ptr<WorkerThread> sender;

  void report(const QString& text) {
    reports.push_back(text);
    if (notify) notify();
  }
  void reportOutage(const QString& text) {
    if (!outageReported) report(text);
    outageReported = true;
  }
  QString broker() const { return QStringLiteral("%1:%2").arg(config.host).arg(config.port); }
  void run();
  MqttLink::Handlers handlers(const std::shared_ptr<Shared>& self);

  void onConnect(mosquitto* mosq, int rc) {
    std::lock_guard lock(mutex);
    if (rc != 0) return reportOutage(QStringLiteral("the broker %1 refused the connection: %2").arg(broker(), ConnectionText(rc)));
    connected = true;
    outageReported = false;
    lossReported = false;
    mosquitto_publish(mosq, &presenceMid, onlineTopic.constData(), int(online.size()), online.constData(), 1, true);
    client = mosq;
    mosquitto_subscribe(mosq, nullptr, sessionTopic.constData(), 1);
    sendSession();
    if (!state && !lastState.isEmpty()) state = lastState;
    wake.notify_all();
  }
  // A connection the broker never accepted is one that could not be made.
  void onDisconnect(int rc) {
    std::lock_guard lock(mutex);
    client = nullptr;
    const bool wasUp = std::exchange(connected, false);
    if (rc != 0 && !stop && wasUp) reportOutage(QStringLiteral("the connection to the broker %1 was lost; publishing resumes when it answers").arg(broker()));
    if (rc != 0 && !stop && !wasUp) reportOutage(UnreachableText(rc));
    wake.notify_all();
  }
  // On the link's thread, in one of its callbacks, with the lock held: its acknowledgement comes
  // in a later callback of the same thread, once the message is known as the session's.
  void sendSession() {
    const QByteArray payload = SessionJson(session);
    int mid = 0;
    if (client && mosquitto_publish(client, &mid, sessionTopic.constData(), int(payload.size()), payload.constData(), 1, true) ==
                      MOSQ_ERR_SUCCESS)
      sessionMids.insert(mid);
  }
  // A session that arrives live (not the retained one a subscription brings, which may be left
  // by a run of this program that has ended) and is not this run's: another program publishes
  // as this oven. It is told once, and this run's session goes out once more in answer, so that
  // the other program (which took this one's retained session for a past run's) hears of it
  // too; neither answers the other twice.
  void onMessage(const mosquitto_message& message) {
    if (message.retain || sessionTopic != message.topic) return;
    const std::optional<Session> other = SessionOf(QByteArray(static_cast<const char*>(message.payload), message.payloadlen));
    std::lock_guard lock(mutex);
    if (!other || other->id == session.id || !othersSeen.insert(other->id).second) return;
    sendSession();
    report(QStringLiteral("another program publishes as oven_id \"%1\" (on %2, process %3): the fleet cannot tell the two "
                          "ovens apart; give each oven its own oven_id in data/mqtt.ini")
               .arg(config.ovenId, other->host.isEmpty() ? QStringLiteral("a PC that does not say") : other->host)
               .arg(other->pid));
  }
  void onPublish(int mid) {
    std::lock_guard lock(mutex);
    if (sessionMids.erase(mid)) return;
    if (mid == presenceMid) presenceAcked = true;
    else if (inFlight > 0) --inFlight;
    wake.notify_all();
  }
  // Nothing waits to be handed over or acknowledged, or it cannot be.
  bool drained() const { return !connected || off || (!state && events.empty() && inFlight == 0); }
  void onNewClient() {
    std::lock_guard lock(mutex);
    client = nullptr;
    inFlight = 0;  // what the client given up had not had acknowledged is gone with it
    wake.notify_all();
  }
  QString UnreachableText(int err) const {
    return QStringLiteral("the broker %1 cannot be reached: %2; trying again").arg(broker(), QString::fromUtf8(mosquitto_strerror(err)));
  }
  void onUnreachable(int err) {
    std::lock_guard lock(mutex);
    reportOutage(UnreachableText(err));
  }
  void onUnusable(const QString& problem) {
    std::lock_guard lock(mutex);
    off = true;
    events.clear();
    state.reset();
    report(problem + QStringLiteral("; publishing is off"));
  }
};

MqttLink::Handlers MqttPublisher::Shared::handlers(const std::shared_ptr<Shared>& self) {
  MqttLink::Handlers h;
  h.connect = [self](mosquitto* mosq, int rc) { self->onConnect(mosq, rc); };
  h.disconnect = [self](int rc) { self->onDisconnect(rc); };
  h.publish = [self](int mid) { self->onPublish(mid); };
  h.newClient = [self] { self->onNewClient(); };
  h.unreachable = [self](int err) { self->onUnreachable(err); };
  h.unusable = [self](const QString& problem) { self->onUnusable(problem); };
  h.message = [self](const mosquitto_message& message) { self->onMessage(message); };
  return h;
}

// The sender: hands the state and the events to the link while the broker keeps up.
void MqttPublisher::Shared::run() {
  std::unique_lock lock(mutex);
  while (!stop) {
    wake.wait_for(lock, std::chrono::seconds(1), [&] { return stop || (connected && inFlight < kInFlight && (state || !events.empty())); });
    if (stop || !connected || inFlight >= kInFlight || (!state && events.empty())) continue;
    const bool isState = state.has_value();
    const QByteArray payload = isState ? *std::exchange(state, std::nullopt) : events.front();
    if (!isState) events.pop_front();
    ++inFlight;
    const QByteArray& topic = isState ? stateTopic : eventsTopic;
    lock.unlock();
    const int sent = link->publish(nullptr, topic, payload, isState);
    lock.lock();
    if (sent == MOSQ_ERR_SUCCESS) continue;
    --inFlight;  // not taken: back to the front, tried again shortly
    if (isState && !state) state = payload;
    if (!isState) events.push_front(payload);
    // Whether the broker is connected is the link's to say (its connect and disconnect
    // callbacks): a refusal here taken for a lost connection, just after the link had
    // connected again, left the state waiting for a connect that had already come.
    wake.wait_for(lock, kRetryPause, [&] { return stop; });
  }
}

MqttPublisher::MqttPublisher(const MqttConfig& config, std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  Shared& s = *shared_;
  s.config = config;
  s.notify = std::move(notify);
  s.stateTopic = config.topic(QStringLiteral("state")).toUtf8();
  s.eventsTopic = config.topic(QStringLiteral("events")).toUtf8();
  s.onlineTopic = config.topic(QStringLiteral("online")).toUtf8();
  s.sessionTopic = config.topic(QStringLiteral("session")).toUtf8();
  s.session = {QUuid::createUuid().toString(QUuid::WithoutBraces), QSysInfo::machineHostName(), QCoreApplication::applicationPid()};
  // The session's own: two programs with one oven_id (and by chance one process number, on two
  // PCs) must not take each other's connection at the broker.
  const QByteArray clientId =
      QStringLiteral("ruvalo-%1-%2-%3").arg(config.ovenId).arg(QCoreApplication::applicationPid()).arg(s.session.id.left(8)).toUtf8();
  link_ = std::make_unique<MqttLink>(config, clientId, MqttLink::Will{s.onlineTopic, LostPresence()}, s.handlers(shared_));
  s.link = link_.get();
  s.sender = std::make_unique<WorkerThread>([shared = shared_] { shared->run(); }, kFinishMs);
}

MqttPublisher::~MqttPublisher() { close({}); }

void MqttPublisher::close(const std::vector<int>& zonesLeftOn) {
  if (std::exchange(closed_, true)) return;
  Shared& s = *shared_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishMs);
  {
    std::unique_lock lock(s.mutex);
    s.notify = nullptr;
    // The close's own events and the last state go out first, while the broker takes them.
    s.wake.wait_until(lock, deadline - kPresenceShare, [&] { return s.drained(); });
    s.stop = true;
    s.wake.notify_all();
  }
  if (!s.sender->Finish(kFinishMs)) {
    (void)link_.release();  // still used by a sender that did not end: left to the end of the process
    return;
  }
  std::unique_lock lock(s.mutex);
  if (s.connected) {  // an orderly end: said by the program itself, the will is not sent
    s.presenceAcked = false;
    lock.unlock();
    link_->publish(&s.presenceMid, s.onlineTopic, OrderlyEndPresence(zonesLeftOn), true);
    lock.lock();
    s.wake.wait_until(lock, deadline, [&] { return s.presenceAcked || !s.connected; });
  }
  lock.unlock();
  // A link still in a host-name lookup is left to the end of the process with its client.
  link_->finish(kFinishMs);
}

void MqttPublisher::publishState(const QByteArray& json) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->off) return;
  shared_->state = json;
  shared_->lastState = json;
  shared_->wake.notify_all();
}

void MqttPublisher::publishEvent(const QByteArray& json) {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.off) return;
  if (s.events.size() >= kQueueLimit) {
    s.events.pop_front();
    if (!s.lossReported)
      s.report(QStringLiteral("the broker %1 has not taken the events for a while; beyond %2 waiting, the oldest are dropped")
                   .arg(s.broker())
                   .arg(kQueueLimit));
    s.lossReported = true;
  }
  s.events.push_back(json);
  s.wake.notify_all();
}

bool MqttPublisher::off() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->off;
}

bool MqttPublisher::connected() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connected;
}

std::size_t MqttPublisher::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events.size() + std::size_t(shared_->inFlight);
}

std::vector<QString> MqttPublisher::takeReports() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->reports, {});
}
