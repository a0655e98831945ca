/*
 * Buffers messages between the thread that receives them and the window that shows them. put()
 * adds at the back, or overwrites in place a state or presence still waiting; take() empties from
 * the front. One mutex guards the list, the topic index and the byte count, which must change
 * together.
 */
#include "fleet/FleetInbox.h"

#include "fleet/FleetModel.h"

namespace {
// Only the latest of these is worth showing: each replaces the one before.
bool Replaces(const QString& topic) { return topic.endsWith(QLatin1String("/state")) || topic.endsWith(QLatin1String("/online")); }
}  // namespace

bool FleetInbox::put(const QString& topic, const QByteArray& payload, const QDateTime& received) {
  const bool tooLarge = payload.size() > FleetModel::kPayloadLimit;
  Message message{topic, tooLarge ? QByteArray() : payload, received, tooLarge};
  std::lock_guard lock(mutex_);
  const auto pending = Replaces(topic) ? latest_.find(topic) : latest_.end();
  if (pending != latest_.end()) {
    bytes_ -= std::size_t(pending->second->payload.size());
    bytes_ += std::size_t(message.payload.size());
    *pending->second = std::move(message);
  } else if (bytes_ + std::size_t(message.payload.size()) > kByteLimit) {
    ++dropped_;
  } else {
    bytes_ += std::size_t(message.payload.size());
    waiting_.push_back(std::move(message));
    if (Replaces(topic)) latest_[topic] = std::prev(waiting_.end());
  }
  return !std::exchange(wakePending_, true);
}

std::vector<FleetInbox::Message> FleetInbox::take(std::size_t max) {
  std::lock_guard lock(mutex_);
  std::vector<Message> taken;
  while (!waiting_.empty() && taken.size() < max) {
    Message& front = waiting_.front();
    // The index entry goes before the node does and while the topic is still readable; left
    // behind, it would point at a removed message.
    if (Replaces(front.topic)) latest_.erase(front.topic);
    bytes_ -= std::size_t(front.payload.size());
    taken.push_back(std::move(front));
    waiting_.pop_front();
  }
  if (waiting_.empty()) wakePending_ = false;
  return taken;
}

int FleetInbox::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}
