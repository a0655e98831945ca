#pragma once
// The program's side of publishing to an MQTT broker (data/mqtt.ini): once a second the
// oven's state is taken and published when it changed, and at least every 10 s, with the
// latest trip the journal holds; every journal event of the run is published, in the
// journal's order, as it is recorded (those of the start once the publisher is there). Its end
// is the program's orderly end: the close's events, a last state, then the presence naming the
// zones left powered. Problems (a file not understood, a broker refusing,
// events lost) go to the journal as "Publishing problem", each once. Nothing here waits for
// the network, nor for the disk: data/mqtt.ini and the password file are read on a thread of
// their own, and publishing starts when they have been read.
#include "journal/JournalFile.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/OvenSnapshot.h"
#include "supervision/OvenStatus.h"

#include <QObject>
#include <memory>
#include <vector>

class QTimer;
class WorkerThread;

// The published state of the oven, from supervision's status (no trip: the journal's).
OvenSnapshot SnapshotOf(const OvenStatus& status);
// From the status supervision published last.
OvenSnapshot CurrentOvenSnapshot();

class OvenPublishing : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCheckMs = 1000;
  static constexpr int kRepublishMs = 10000;
  // A broker not reached for this long (a reconnection takes 1 to 10 s) raises the alarm.
  static constexpr qint64 kLostAfterMs = 30000;

  // Has the configuration read; publishing stays off without a file or with one not understood.
  OvenPublishing(QObject* parent, const QString& configPath = kMqttConfigFile);
  ~OvenPublishing() override;

  // None until the configuration has been read, and none when publishing is off.
  MqttPublisher* publisher() { return publisher_.get(); }

 public slots:
  void tick();
  void collectReports();

 private:
  void start(const MqttConfigRead& read);
  void publishEvents();
  OvenSnapshot snapshot(const OvenStatus& status) const;
  void watchConnection();

  std::unique_ptr<WorkerThread> reader_;
  uint64_t eventsTaken_ = 0;  // of the journal's lines of this run
  std::unique_ptr<MqttPublisher> publisher_;
  QTimer* timer_ = nullptr;
  OvenSnapshot last_;
  std::optional<TripSnapshot> latestTrip_;
  qint64 lastSentMs_ = 0;
  QString broker_;           // "host:port"
  qint64 lastReachedMs_ = 0;  // when the broker was last seen connected (or publishing began)
  QString lostSent_;         // what supervision was last told
  bool sentOnce_ = false;
  int listener_ = 0;
};
