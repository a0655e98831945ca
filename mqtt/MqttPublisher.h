#pragma once
// Publishing to an MQTT broker with libmosquitto: the oven's state (retained, latest wins),
// its journal events (QoS 1, in order) and its presence (retained, mqtt/Presence.h: true while
// it runs; at an orderly close the zones it left powered; the broker's last will says contact
// was lost when the process dies or its PC drops off the network), and its session: which program
// publishes as the oven. It subscribes to its own session topic only, to notice another program
// that publishes as the same oven (reported once for each such program); it takes no command.
//
// The callers never wait for the network: a state replaces the one not yet sent, an event
// joins a bounded queue, and a thread of the publisher's own hands them to the connection
// (MqttLink, which connects and reconnects on a thread of its own) while the broker takes
// them, at most kInFlight unacknowledged at a time. A broker that is down, slow or refusing
// only lets the queue fill; events beyond kQueueLimit are dropped, oldest first, and the loss
// is reported once per outage. TLS asked for and unusable (the cafile) is reported once and
// publishing is off: nothing is queued and no connection is ever made.
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttLink.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <chrono>
#include <vector>

class MqttPublisher {
 public:
  static constexpr std::size_t kQueueLimit = 1000;
  static constexpr int kInFlight = 20;
  // The pause before a message the link did not take is offered again.
  static constexpr std::chrono::milliseconds kRetryPause{100};
  static constexpr int kKeepAliveS = MqttLink::kKeepAliveS;


  // notify is called on a publisher thread when there is something to collect.
  MqttPublisher(const MqttConfig& config, std::function<void()> notify = {});
  // close({}) unless it was called.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;
  static constexpr int kFinishMs = 1000;
  // Of kFinishMs, what is kept for the presence once what waited has gone out.
  static constexpr std::chrono::milliseconds kPresenceShare{400};

  // The orderly end: the events and the state still waiting go out while the broker takes
  // them, then the retained presence says the program closed, naming the zones it left
  // powered, and the connection is ended (the broker then sends no will). Waits about
  // kFinishMs; nothing is published after it.
  void close(const std::vector<int>& zonesLeftOn);

  void publishState(const QByteArray& json);
  void publishEvent(const QByteArray& json);

  bool connected() const;
  // Publishing is off for good: the TLS it was asked for cannot be used (reported).
  bool off() const;
  // Events handed over and not yet acknowledged by the broker (queued or in flight).
  std::size_t waiting() const;
  // What happened since the last call, for the journal: connection refused, loss.
  std::vector<QString> takeReports();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<MqttLink> link_;
  bool closed_ = false;
};
