#include "mqtt/MqttSubscriber.h"

#include <QCoreApplication>
#include <atomic>
#include <mosquitto.h>
#include <mutex>

namespace {
std::once_flag libraryStarted;
std::atomic<int> clients{0};
}  // namespace

struct MqttSubscriber::Shared {
  mosquitto* mosq = nullptr;
  QByteArray filter;
  Handler onMessage;
  std::function<void(bool)> onConnection;
  std::atomic<bool> subscribed{false};
  std::atomic<bool> closing{false};  // the owner is going: the handlers are not called again
};

namespace {
MqttSubscriber::Shared* Of(void* obj) { return static_cast<MqttSubscriber::Shared*>(obj); }

void OnConnect(mosquitto* mosq, void* obj, int rc) {
  MqttSubscriber::Shared* s = Of(obj);
  if (rc != 0 || s->closing) return;
  mosquitto_subscribe(mosq, nullptr, s->filter.constData(), 1);
  if (s->onConnection) s->onConnection(true);
}

void OnSubscribe(mosquitto*, void* obj, int, int, const int*) { Of(obj)->subscribed = true; }

void OnDisconnect(mosquitto*, void* obj, int) {
  MqttSubscriber::Shared* s = Of(obj);
  s->subscribed = false;
  if (!s->closing && s->onConnection) s->onConnection(false);
}

void OnMessage(mosquitto*, void* obj, const mosquitto_message* m) {
  MqttSubscriber::Shared* s = Of(obj);
  if (s->closing) return;
  s->onMessage(QString::fromUtf8(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}
}  // namespace

MqttSubscriber::MqttSubscriber(const MqttConfig& broker, const QString& filter, Handler onMessage, std::function<void(bool)> onConnection)
    : shared_(std::make_shared<Shared>()) {
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
  Shared& s = *shared_;
  s.filter = filter.toUtf8();
  s.onMessage = std::move(onMessage);
  s.onConnection = std::move(onConnection);
  const QByteArray id = QStringLiteral("ruvalo-view-%1-%2").arg(QCoreApplication::applicationPid()).arg(++clients).toUtf8();
  s.mosq = mosquitto_new(id.constData(), true, &s);
  if (!s.mosq) return;
  mosquitto_connect_callback_set(s.mosq, OnConnect);
  mosquitto_disconnect_callback_set(s.mosq, OnDisconnect);
  mosquitto_subscribe_callback_set(s.mosq, OnSubscribe);
  mosquitto_message_callback_set(s.mosq, OnMessage);
  mosquitto_reconnect_delay_set(s.mosq, 1, 5, false);
  if (!broker.username.isEmpty())
    mosquitto_username_pw_set(s.mosq, broker.username.toUtf8().constData(), broker.password.isEmpty() ? nullptr : broker.password.toUtf8().constData());
  if (!broker.cafile.isEmpty()) mosquitto_tls_set(s.mosq, broker.cafile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
  mosquitto_connect_async(s.mosq, broker.host.toUtf8().constData(), broker.port, 10);
  mosquitto_loop_start(s.mosq);
}

MqttSubscriber::~MqttSubscriber() {
  if (!shared_->mosq) return;
  shared_->closing = true;
  mosquitto_disconnect(shared_->mosq);
  mosquitto_loop_stop(shared_->mosq, false);
  mosquitto_destroy(shared_->mosq);
}

bool MqttSubscriber::subscribed() const { return shared_->subscribed; }
