#pragma once
// The connection to the broker that the publisher and the subscriber share: a client of
// libmosquitto driven by a thread of the link's own, which connects, runs the client's network
// loop and, whatever went wrong, connects again with a growing pause (1 s, 2 s, ... at most
// kLongestPauseS): a broker that is not there yet, refuses, restarts or stays away for an hour
// is reached as soon as it answers. An error that libmosquitto treats as final (a broker
// speaking nonsense, a failed name lookup, a TLS failure) ends that client: the link makes a
// new one and carries on.
//
// With a cafile the client speaks TLS only, with the certificates of that file (MqttTls.h);
// one that cannot be used is reported once and the link never connects: the username and
// password are never handed to a client that is not set up for TLS.
#include "mqtt/MqttConfig.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

class WorkerThread;
struct mosquitto;
struct mosquitto_message;

class MqttLink {
 public:
  static constexpr int kLongestPauseS = 10;
  static constexpr int kKeepAliveS = 10;

  struct Will {
    QByteArray topic;
    QByteArray payload;
  };
  // Each is called on the link's thread; any may be left empty.
  struct Handlers {
    std::function<void()> newClient;                     // a new client, before it connects
    std::function<void(mosquitto*, int rc)> connect;     // the broker's answer (0: accepted)
    std::function<void(int rc)> disconnect;              // 0: the link's own disconnect
    std::function<void(int mid)> publish;                // a message acknowledged
    std::function<void()> subscribe;                     // a subscription acknowledged
    std::function<void(const mosquitto_message&)> message;
    std::function<void(int err)> unreachable;            // no connection made (a libmosquitto error); trying again
    std::function<void(const QString&)> unusable;        // TLS asked for and unusable: never connects
  };

  MqttLink(const MqttConfig& config, const QByteArray& clientId, const std::optional<Will>& will, Handlers handlers);
  // finish(kFinishMs) unless it was called.
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;
  static constexpr int kFinishMs = 1000;

  // Hands a message (QoS 1) to the client; MOSQ_ERR_NO_CONN while there is none.
  int publish(int* mid, const QByteArray& topic, const QByteArray& payload, bool retain);
  // Disconnects in order (the broker then sends no will) and waits up to timeoutMs for the
  // thread to end: false when it was left running (stuck in a host-name lookup).
  bool finish(int timeoutMs);
  // The thread has ended (TLS unusable, or finished).
  bool ended() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<WorkerThread> thread_;
};
