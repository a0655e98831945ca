/*
 * Plays many ovens as MQTT clients on a single thread. Connect builds an oven and sends its
 * connection request; the broker's answer is taken later in Pump, whose reads run the callback
 * that marks the oven online. RunFleetLoad pumps until all ovens are online with nothing left to
 * send, prints "ready", then publishes states and events as their deadlines pass. It pumps on
 * every pass of both loops, since acknowledgements and unsent data move there.
 */
#include "FleetLoad.h"

#include "BenchSupport.h"
#include "mqtt/OvenSnapshot.h"
#include "mqtt/Presence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <random>
#include <vector>

namespace bench {
namespace {
constexpr int64_t kStateEveryNs = 1'000'000'000;
constexpr int64_t kEventEveryNs = 60'000'000'000;
constexpr int kKeepAliveS = 10;
// The load stops by itself: its connections made within this, its publishing after this,
// and at once when the benchmark that started it has gone.
constexpr int64_t kReadyWithinNs = 120'000'000'000;
constexpr int64_t kPublishForNs = 600'000'000'000;

struct SimOven {
  QByteArray id;
  mosquitto* client = nullptr;
  bool online = false;
  // Deadlines on the MonotonicNs clock, set once the whole fleet is ready.
  int64_t nextState = 0;
  int64_t nextEvent = 0;
  OvenSnapshot snapshot;
};

QByteArray Topic(const SimOven& oven, const char* leaf) { return "ruvalo/ovens/" + oven.id + "/" + leaf; }

OvenSnapshot RunningOven(int index) {
  OvenSnapshot s;
  for (int z = 0; z < 3; ++z) {
    ZoneSnapshot& zone = s.zones[std::size_t(z)];
    // The number wraps at 97 and is padded to two digits: oven 100 names its first zone "Lot
    // A-03".
    zone.name = QStringLiteral("Lot %1-%2").arg(QChar(u'A' + z)).arg(index % 97, 2, 10, QLatin1Char('0'));
    zone.state = QStringLiteral("running");
    zone.powered = true;
    // Supply numbers run on across the zones: 1 to 5, 6 to 10, 11 to 15.
    for (int k = 1; k <= 5; ++k) zone.supplies.push_back({5 * z + k, QStringLiteral("VDD%1").arg(k), true, 3.3, 0.15, 3.3, 0.42});
  }
  s.temperature = 85;
  s.setTemperature = 85;
  s.control = true;
  s.logging = true;
  s.guarded = true;
  return s;
}

void Publish(mosquitto* client, const QByteArray& topic, const QByteArray& payload, bool retain) {
  // Sent at QoS 1, so the broker acknowledges each message and Pump has to read those answers.
  mosquitto_publish(client, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
}

// The readings of a running oven: each supply's last digit moves, so every state differs.
void MoveReadings(OvenSnapshot& s, std::mt19937& random) {
  std::uniform_real_distribution<double> noise(-0.012, 0.012);
  for (ZoneSnapshot& zone : s.zones)
    for (SupplySnapshot& supply : zone.supplies) {
      // The noise is laid on the set value, not on the last reading, so readings never drift: 3.3
      // V stays within 3.288 to 3.312 before rounding.
      supply.readV = ToHundredths(supply.setV + noise(random));
      supply.readA = ToHundredths(0.42 + noise(random));
    }
}

SimOven& Connect(std::vector<std::unique_ptr<SimOven>>& ovens, int index, int port) {
  auto oven = std::make_unique<SimOven>();
  oven->id = QStringLiteral("bench-%1").arg(index, 4, 10, QLatin1Char('0')).toUtf8();
  oven->snapshot = RunningOven(index);
  oven->client = mosquitto_new(("bench-fleet-" + oven->id).constData(), true, oven.get());
  const QByteArray will = LostPresence();
  // Must precede the connect, because the will travels in the connection request. Retained on the
  // same topic as the online presence, it replaces that presence when the connection is lost.
  mosquitto_will_set(oven->client, Topic(*oven, "online").constData(), int(will.size()), will.constData(), 1, true);
  mosquitto_connect_callback_set(oven->client, [](mosquitto* client, void* self, int rc) {
    // A refused oven stays offline, so "ready" is not printed and the load gives up after 120 s.
    if (rc != 0) return;
    auto* o = static_cast<SimOven*>(self);
    Publish(client, Topic(*o, "online"), OnlinePresence(), true);
    o->online = true;
  });
  if (mosquitto_connect(oven->client, "127.0.0.1", port, kKeepAliveS) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "oven %d: no connection to 127.0.0.1:%d\n", index, port);
    std::exit(1);
  }
  // Moves the pointer, not the oven: the client keeps the oven's address for its callback, so the
  // oven must stay where it is.
  ovens.push_back(std::move(oven));
  return *ovens.back();
}

// One pass over every client's socket: what the broker sent, what waits to be sent.
void Pump(std::vector<std::unique_ptr<SimOven>>& ovens, std::vector<pollfd>& fds, int timeoutMs) {
  fds.resize(ovens.size());
  // Write readiness is asked for just when data waits; an idle socket is nearly always writable
  // and would make poll return at once, spinning the loop.
  for (std::size_t i = 0; i < ovens.size(); ++i)
    fds[i] = {mosquitto_socket(ovens[i]->client), short(POLLIN | (mosquitto_want_write(ovens[i]->client) ? POLLOUT : 0)), 0};
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  for (std::size_t i = 0; i < ovens.size(); ++i) {
    if (fds[i].revents & POLLIN) mosquitto_loop_read(ovens[i]->client, 1);
    if (fds[i].revents & POLLOUT) mosquitto_loop_write(ovens[i]->client, 1);
  }
}
}  // namespace

void RunFleetLoad(int count, int port) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // the benchmark gone, nothing measures: the load ends
  mosquitto_lib_init();
  std::vector<std::unique_ptr<SimOven>> ovens;
  std::vector<pollfd> fds;
  for (int i = 0; i < count; ++i) Connect(ovens, i, port);
  const int64_t connecting = MonotonicNs();
  while (true) {
    if (MonotonicNs() - connecting > kReadyWithinNs) return;  // the benchmark reports no "ready"
    Pump(ovens, fds, 10);
    bool all = true;
    // Being online is not enough: the presence published in the callback must also have left the
    // client.
    for (const auto& oven : ovens) all = all && oven->online && !mosquitto_want_write(oven->client);
    if (all) break;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered in blocks, so without the flush the reading process would wait
  // for this line.
  std::fflush(stdout);
  // A fixed seed gives the same sequence of noise in every run.
  std::mt19937 random(7);
  const int64_t start = MonotonicNs();
  for (std::size_t i = 0; i < ovens.size(); ++i) {  // spread over the second and the minute
    // With 4 ovens, states fall due at 0, 250, 500 and 750 ms and events at 0, 15, 30 and 45 s,
    // which avoids bursts.
    ovens[i]->nextState = start + kStateEveryNs * int64_t(i) / int64_t(ovens.size());
    ovens[i]->nextEvent = start + kEventEveryNs * int64_t(i) / int64_t(ovens.size());
  }
  int64_t sent = 0, nextReport = start + kStateEveryNs, nextMisc = start;
  while (MonotonicNs() - start < kPublishForNs) {
    const int64_t now = MonotonicNs();
    for (const auto& oven : ovens) {
      if (now >= oven->nextState) {
        MoveReadings(oven->snapshot, random);
        Publish(oven->client, Topic(*oven, "state"), StateJson(oven->snapshot, QDateTime::currentDateTimeUtc()), true);
        // Steps from the deadline, not from now, so a late pass does not lower the rate; an oven
        // that is behind catches up by one state per pass.
        oven->nextState += kStateEveryNs;
        ++sent;
      }
      if (now >= oven->nextEvent) {
        const JournalLine line{QDateTime::currentDateTime(), 1, 3, QStringLiteral("Settings changed"), QStringLiteral("PS 3 set 3.30 V")};
        // Not retained, unlike the state: a later subscriber gets the current state but no old
        // event.
        Publish(oven->client, Topic(*oven, "events"), EventJson(line), false);
        oven->nextEvent += kEventEveryNs;
        ++sent;
      }
    }
    if (now >= nextMisc) {  // keep-alive and retries
      for (const auto& oven : ovens) mosquitto_loop_misc(oven->client);
      nextMisc = now + 100'000'000;
    }
    // The short wait bounds how late a deadline is noticed while the sockets are quiet.
    Pump(ovens, fds, 2);
    if (now >= nextReport) {
      std::printf("sent %lld\n", static_cast<long long>(sent));
      std::fflush(stdout);
      nextReport += kStateEveryNs;
    }
  }
}

}  // namespace bench
