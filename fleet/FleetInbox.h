#pragma once
// The messages on their way from the subscriber's thread to the fleet window, so that a broker
// that sends faster than the window can show never builds an endless queue of work for it:
//
// - a payload over FleetModel::kPayloadLimit is not kept, only noted (the model counts it);
// - a state or presence that is still waiting is replaced by a newer one of the same oven
//   (only the latest of each is shown); events all wait, in order;
// - beyond kByteLimit waiting, messages are dropped and counted.
//
// put() says when the window must be woken: once, until take() has emptied the inbox.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <list>
#include <map>
#include <mutex>
#include <vector>

class FleetInbox {
 public:
  static constexpr std::size_t kByteLimit = 32 * 1024 * 1024;

  struct Message {
    QString topic;
    QByteArray payload;  // empty when tooLarge
    QDateTime received;
    bool tooLarge = false;
  };

  // Any thread. True when the receiver is to be woken to take().
  bool put(const QString& topic, const QByteArray& payload, const QDateTime& received);
  // Up to max messages, oldest first; once the inbox is empty the next put() wakes again.
  std::vector<Message> take(std::size_t max);
  // Messages dropped so far because too much waited.
  int dropped() const;

 private:
  mutable std::mutex mutex_;
  std::list<Message> waiting_;
  std::map<QString, std::list<Message>::iterator> latest_;  // a waiting state or presence, by topic
  std::size_t bytes_ = 0;
  int dropped_ = 0;
  bool wakePending_ = false;
};
