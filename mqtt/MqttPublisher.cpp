#include "mqtt/MqttPublisher.h"

#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mosquitto.h>
#include <mutex>
#include <optional>

namespace {
std::once_flag libraryStarted;

QString ConnectionText(int rc) { return QString::fromUtf8(mosquitto_connack_string(rc)); }
}  // namespace

struct MqttPublisher::Shared {
  MqttConfig config;
  QByteArray stateTopic, eventsTopic, onlineTopic;
  mosquitto* mosq = nullptr;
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
  bool outageReported = false;  // the connection problem or the loss of this outage
  bool lossReported = false;
  std::vector<QString> reports;
  std::function<void()> notify;
  std::unique_ptr<WorkerThread> sender;

  void report(const QString& text) {
    reports.push_back(text);
    if (notify) notify();
  }
  QString broker() const { return QStringLiteral("%1:%2").arg(config.host).arg(config.port); }
  void run();
};

namespace {
MqttPublisher::Shared* Of(void* obj) { return static_cast<MqttPublisher::Shared*>(obj); }

void OnConnect(mosquitto* mosq, void* obj, int rc) {
  MqttPublisher::Shared* s = Of(obj);
  std::lock_guard lock(s->mutex);
  if (rc != 0) {
    if (!s->outageReported) s->report(QStringLiteral("the broker %1 refused the connection: %2").arg(s->broker(), ConnectionText(rc)));
    s->outageReported = true;
    return;
  }
  s->connected = true;
  s->outageReported = false;
  s->lossReported = false;
  mosquitto_publish(mosq, &s->presenceMid, s->onlineTopic.constData(), 4, "true", 1, true);
  if (!s->state && !s->lastState.isEmpty()) s->state = s->lastState;
  s->wake.notify_all();
}

void OnDisconnect(mosquitto*, void* obj, int rc) {
  MqttPublisher::Shared* s = Of(obj);
  std::lock_guard lock(s->mutex);
  s->connected = false;
  if (rc != 0 && !s->stop && !s->outageReported) {
    s->outageReported = true;
    s->report(QStringLiteral("the connection to the broker %1 was lost; publishing resumes when it answers").arg(s->broker()));
  }
}

void OnPublish(mosquitto*, void* obj, int mid) {
  MqttPublisher::Shared* s = Of(obj);
  std::lock_guard lock(s->mutex);
  if (mid == s->presenceMid) s->presenceAcked = true;
  else if (s->inFlight > 0) --s->inFlight;
  s->wake.notify_all();
}
}  // namespace

// The sender: connects (the host name is looked up here, not on the caller's thread), then
// hands the state and the events over while the broker keeps up.
void MqttPublisher::Shared::run() {
  const int rc = mosquitto_connect_async(mosq, config.host.toUtf8().constData(), config.port, kKeepAliveS);
  if (rc != MOSQ_ERR_SUCCESS) {
    std::lock_guard lock(mutex);
    outageReported = true;
    report(QStringLiteral("the broker %1 cannot be reached: %2; trying again").arg(broker(), QString::fromUtf8(mosquitto_strerror(rc))));
  }
  mosquitto_loop_start(mosq);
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
    const int sent = mosquitto_publish(mosq, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1, isState);
    lock.lock();
    if (sent == MOSQ_ERR_SUCCESS) continue;
    --inFlight;  // not taken: back to the front, tried again once connected
    if (isState && !state) state = payload;
    if (!isState) events.push_front(payload);
    connected = connected && sent != MOSQ_ERR_NO_CONN;
  }
}

MqttPublisher::MqttPublisher(const MqttConfig& config, std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
  Shared& s = *shared_;
  s.config = config;
  s.notify = std::move(notify);
  s.stateTopic = config.topic(QStringLiteral("state")).toUtf8();
  s.eventsTopic = config.topic(QStringLiteral("events")).toUtf8();
  s.onlineTopic = config.topic(QStringLiteral("online")).toUtf8();
  const QByteArray clientId = QStringLiteral("ruvalo-%1-%2").arg(config.ovenId).arg(QCoreApplication::applicationPid()).toUtf8();
  s.mosq = mosquitto_new(clientId.constData(), true, &s);
  if (!s.mosq) {
    s.report(QStringLiteral("the MQTT client could not be made"));
    return;
  }
  mosquitto_connect_callback_set(s.mosq, OnConnect);
  mosquitto_disconnect_callback_set(s.mosq, OnDisconnect);
  mosquitto_publish_callback_set(s.mosq, OnPublish);
  mosquitto_reconnect_delay_set(s.mosq, 1, 10, true);
  mosquitto_will_set(s.mosq, s.onlineTopic.constData(), 5, "false", 1, true);
  if (!config.username.isEmpty())
    mosquitto_username_pw_set(s.mosq, config.username.toUtf8().constData(), config.password.isEmpty() ? nullptr : config.password.toUtf8().constData());
  if (!config.cafile.isEmpty()) {
    const int rc = mosquitto_tls_set(s.mosq, config.cafile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) s.report(QStringLiteral("cafile %1 cannot be used: %2").arg(config.cafile, QString::fromUtf8(mosquitto_strerror(rc))));
  }
  s.sender = std::make_unique<WorkerThread>([shared = shared_] { shared->run(); }, kFinishMs);
}

MqttPublisher::~MqttPublisher() {
  Shared& s = *shared_;
  if (!s.mosq) return;
  {
    std::unique_lock lock(s.mutex);
    s.stop = true;
    s.notify = nullptr;
    s.wake.notify_all();
  }
  // A sender still in its first connection's host-name lookup is left to the end of the
  // process with the client it uses.
  if (!s.sender->Finish(kFinishMs)) return;
  std::unique_lock lock(s.mutex);
  if (s.connected) {  // an orderly end: "offline" said by the program itself, the will is not sent
    s.presenceAcked = false;
    lock.unlock();
    mosquitto_publish(s.mosq, &s.presenceMid, s.onlineTopic.constData(), 5, "false", 1, true);
    lock.lock();
    s.wake.wait_for(lock, std::chrono::milliseconds(kFinishMs), [&] { return s.presenceAcked || !s.connected; });
  }
  const bool connected = s.connected;
  lock.unlock();
  mosquitto_disconnect(s.mosq);
  mosquitto_loop_stop(s.mosq, !connected);  // a reconnecting loop is not waited for
  mosquitto_destroy(s.mosq);
}

void MqttPublisher::publishState(const QByteArray& json) {
  std::lock_guard lock(shared_->mutex);
  shared_->state = json;
  shared_->lastState = json;
  shared_->wake.notify_all();
}

void MqttPublisher::publishEvent(const QByteArray& json) {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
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
