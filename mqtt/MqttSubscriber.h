#pragma once
// A read-only MQTT client for the overview and the tests: connects to a broker (MqttLink: on
// a thread of its own, again and again until the broker answers), subscribes to one topic
// filter at every connection and hands each message to onMessage, on that thread. TLS asked
// for and unusable is told once to onProblem, and no connection is made.
#include "mqtt/MqttConfig.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class MqttLink;

class MqttSubscriber {
 public:
  using Handler = std::function<void(const QString& topic, const QByteArray& payload, bool retained)>;

  MqttSubscriber(const MqttConfig& broker, const QString& filter, Handler onMessage, std::function<void(bool)> onConnection = {},
                 std::function<void(const QString&)> onProblem = {});
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  bool subscribed() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<MqttLink> link_;
};
