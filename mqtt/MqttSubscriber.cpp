/*
 * Turns the link's callbacks into calls of the owner's handlers, made on the link's thread. Shared
 * is the state both threads see, with atomic flags in place of a lock. The callbacks hold it by
 * shared_ptr, so it stays valid if the link's thread outlasts the subscriber.
 */
#include "mqtt/MqttSubscriber.h"

#include "mqtt/MqttLink.h"

#include <QCoreApplication>
#include <atomic>
#include <mosquitto.h>

namespace {
// Makes the client ids of one process differ: a broker drops the earlier connection when a second
// one uses its id.
std::atomic<int> clients{0};
}  // namespace

struct MqttSubscriber::Shared {
  QByteArray filter;
  Handler onMessage;
  std::function<void(bool)> onConnection;
  std::function<void(const QString&)> onProblem;
  std::atomic<bool> subscribed{false};
  std::atomic<bool> closing{false};  // the owner is going: the handlers are not called again

  MqttLink::Handlers handlers(const std::shared_ptr<Shared>& self) {
    MqttLink::Handlers h;
    h.connect = [self](mosquitto* mosq, int rc) {
      if (rc != 0 || self->closing) return;
      // Needed at each connection, since the link's clients ask for a clean session and the broker
      // forgets their subscriptions.
      mosquitto_subscribe(mosq, nullptr, self->filter.constData(), 1);
      if (self->onConnection) self->onConnection(true);
    };
    h.subscribe = [self] { self->subscribed = true; };
    h.disconnect = [self](int) {
      self->subscribed = false;
      if (!self->closing && self->onConnection) self->onConnection(false);
    };
    h.message = [self](const mosquitto_message& m) {
      if (self->closing) return;
      // The message belongs to libmosquitto and ends with the callback, so topic and payload are
      // copied, the payload by length.
      self->onMessage(QString::fromUtf8(m.topic), QByteArray(static_cast<const char*>(m.payload), m.payloadlen), m.retain);
    };
    h.unusable = [self](const QString& problem) {
      if (!self->closing && self->onProblem) self->onProblem(problem);
    };
    return h;
  }
};

MqttSubscriber::MqttSubscriber(const MqttConfig& broker, const QString& filter, Handler onMessage, std::function<void(bool)> onConnection,
                               std::function<void(const QString&)> onProblem)
    : shared_(std::make_shared<Shared>()) {
  Shared& s = *shared_;
  s.filter = filter.toUtf8();
  s.onMessage = std::move(onMessage);
  s.onConnection = std::move(onConnection);
  s.onProblem = std::move(onProblem);
  const QByteArray id = QStringLiteral("ruvalo-view-%1-%2").arg(QCoreApplication::applicationPid()).arg(++clients).toUtf8();
  // Comes last because the link starts its thread at once, and a callback may read Shared before
  // this constructor returns.
  link_ = std::make_unique<MqttLink>(broker, id, std::nullopt, s.handlers(shared_));
}

MqttSubscriber::~MqttSubscriber() {
  // Set before finish(), whose own disconnect would otherwise call onConnection(false).
  shared_->closing = true;
  link_->finish(MqttLink::kFinishMs);
}

bool MqttSubscriber::subscribed() const { return shared_->subscribed; }
