#include "mqtt/MqttLink.h"

#include "mqtt/MqttTls.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <mosquitto.h>
#include <mutex>

namespace {
std::once_flag libraryStarted;

// The errors after which libmosquitto's own loop gives its client up (err: errno then).
bool EndsTheClient(int rc, int err) {
  switch (rc) {
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOT_FOUND:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_AUTH:
    case MOSQ_ERR_ACL_DENIED:
    case MOSQ_ERR_UNKNOWN:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_PROXY: return true;
    case MOSQ_ERR_ERRNO: return err == EPROTO;
    default: return false;
  }
}
}  // namespace

struct MqttLink::State {
  MqttConfig config;
  QByteArray clientId;
  std::optional<Will> will;
  Handlers handlers;
  std::mutex mutex;  // stop, and the wait between attempts
  std::condition_variable wake;
  bool stop = false;
  std::mutex clientMutex;  // client: replaced by the link's thread, used by publish()
  mosquitto* client = nullptr;
  int pauseS = 1;  // the link's thread's own

  bool stopping() {
    std::lock_guard lock(mutex);
    return stop;
  }
  // Waits the pause (or until told to stop), and doubles it for the next time.
  void pause() {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, std::chrono::seconds(pauseS), [this] { return stop; });
    pauseS = std::min(2 * pauseS, kLongestPauseS);
  }
  void run();
  mosquitto* newClient(ssl_ctx_st* tls);
  void dropClient();
  void session(mosquitto* mosq);
  int loopWhileUp(mosquitto* mosq, int& err);
  void disconnectInOrder(mosquitto* mosq);
};

namespace {
MqttLink::State* Of(void* obj) { return static_cast<MqttLink::State*>(obj); }

void OnConnect(mosquitto* mosq, void* obj, int rc) {
  MqttLink::State* s = Of(obj);
  if (rc == 0) s->pauseS = 1;
  if (s->handlers.connect) s->handlers.connect(mosq, rc);
}
void OnDisconnect(mosquitto*, void* obj, int rc) {
  if (Of(obj)->handlers.disconnect) Of(obj)->handlers.disconnect(rc);
}
void OnPublish(mosquitto*, void* obj, int mid) {
  if (Of(obj)->handlers.publish) Of(obj)->handlers.publish(mid);
}
void OnSubscribe(mosquitto*, void* obj, int, int, const int*) {
  if (Of(obj)->handlers.subscribe) Of(obj)->handlers.subscribe();
}
void OnMessage(mosquitto*, void* obj, const mosquitto_message* m) {
  if (Of(obj)->handlers.message) Of(obj)->handlers.message(*m);
}
}  // namespace

// A client with the callbacks, the will, TLS (when asked for) and then the credentials.
mosquitto* MqttLink::State::newClient(ssl_ctx_st* tls) {
  mosquitto* mosq = mosquitto_new(clientId.constData(), true, this);
  if (!mosq) return nullptr;
  mosquitto_threaded_set(mosq, true);
  mosquitto_connect_callback_set(mosq, OnConnect);
  mosquitto_disconnect_callback_set(mosq, OnDisconnect);
  mosquitto_publish_callback_set(mosq, OnPublish);
  mosquitto_subscribe_callback_set(mosq, OnSubscribe);
  mosquitto_message_callback_set(mosq, OnMessage);
  if (will) mosquitto_will_set(mosq, will->topic.constData(), int(will->payload.size()), will->payload.constData(), 1, true);
  const bool tlsReady = !tls || (mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0) == MOSQ_ERR_SUCCESS &&
                                 mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, tls) == MOSQ_ERR_SUCCESS);
  if (!tlsReady) {
    mosquitto_destroy(mosq);
    return nullptr;
  }
  if (!config.username.isEmpty())
    mosquitto_username_pw_set(mosq, config.username.toUtf8().constData(), config.password.isEmpty() ? nullptr : config.password.toUtf8().constData());
  {
    std::lock_guard lock(clientMutex);
    client = mosq;
  }
  if (handlers.newClient) handlers.newClient();
  return mosq;
}

void MqttLink::State::dropClient() {
  std::lock_guard lock(clientMutex);
  mosquitto_destroy(std::exchange(client, nullptr));
}

// Runs the client's network loop until an error or the link's end.
int MqttLink::State::loopWhileUp(mosquitto* mosq, int& err) {
  int rc = MOSQ_ERR_SUCCESS;
  while (rc == MOSQ_ERR_SUCCESS && !stopping()) {
    rc = mosquitto_loop(mosq, 1000, 1);
    err = errno;
  }
  return rc;
}

// The DISCONNECT goes out before the client is dropped, so the broker keeps the will; a
// connection that cannot take it within a quarter of a second is dropped all the same.
void MqttLink::State::disconnectInOrder(mosquitto* mosq) {
  if (mosquitto_disconnect(mosq) != MOSQ_ERR_SUCCESS) return;
  for (int i = 0; i < 5 && mosquitto_loop(mosq, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {
  }
}

// One client's life: connected again after every error until one that ends it.
void MqttLink::State::session(mosquitto* mosq) {
  const QByteArray host = config.host.toUtf8();
  int rc = mosquitto_connect_async(mosq, host.constData(), config.port, kKeepAliveS);
  int err = errno;
  while (!stopping()) {
    if (rc == MOSQ_ERR_SUCCESS) {
      rc = loopWhileUp(mosq, err);
    } else if (handlers.unreachable) {
      errno = err;  // for mosquitto_strerror
      handlers.unreachable(rc);
    }
    if (stopping() || EndsTheClient(rc, err)) break;
    pause();
    if (stopping()) break;
    rc = mosquitto_reconnect_async(mosq);
    err = errno;
  }
  if (stopping()) disconnectInOrder(mosq);
}

void MqttLink::State::run() {
  TlsContext tls;
  if (!config.cafile.isEmpty()) {
    TlsSetup setup = MakeTlsContext(config.cafile, config.host);
    if (!setup.context) {
      if (handlers.unusable) handlers.unusable(setup.problem);
      return;
    }
    tls = std::move(setup.context);
  }
  while (!stopping()) {
    if (mosquitto* mosq = newClient(tls.get())) {
      session(mosq);
      dropClient();
    }
    if (!stopping()) pause();
  }
}

MqttLink::MqttLink(const MqttConfig& config, const QByteArray& clientId, const std::optional<Will>& will, Handlers handlers)
    : state_(std::make_shared<State>()) {
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
  state_->config = config;
  state_->clientId = clientId;
  state_->will = will;
  state_->handlers = std::move(handlers);
  thread_ = std::make_unique<WorkerThread>([state = state_] { state->run(); }, kFinishMs);
}

MqttLink::~MqttLink() { finish(kFinishMs); }

int MqttLink::publish(int* mid, const QByteArray& topic, const QByteArray& payload, bool retain) {
  std::lock_guard lock(state_->clientMutex);
  if (!state_->client) return MOSQ_ERR_NO_CONN;
  return mosquitto_publish(state_->client, mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
}

bool MqttLink::finish(int timeoutMs) {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
  }
  {
    std::lock_guard lock(state_->clientMutex);
    if (state_->client) mosquitto_disconnect(state_->client);  // wakes its loop
  }
  return thread_->Finish(timeoutMs);
}

bool MqttLink::ended() const { return thread_->finished(); }
