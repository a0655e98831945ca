#pragma once
// A read-only MQTT client for the overview and the tests: connects to a broker with
// libmosquitto (its own network thread), subscribes to one topic filter at every connection and
// hands each message to onMessage, on the network thread.
#include "mqtt/MqttConfig.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class MqttSubscriber {
 public:
  using Handler = std::function<void(const QString& topic, const QByteArray& payload, bool retained)>;

  MqttSubscriber(const MqttConfig& broker, const QString& filter, Handler onMessage, std::function<void(bool)> onConnection = {});
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  bool subscribed() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};
