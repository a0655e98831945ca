#pragma once
// A real mosquitto broker for a test, on a free loopback port, with a configuration of its
// own in a temporary folder; stopped (and started again on the same port) at will.
#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TestBroker {
 public:
  static QString Binary() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
      if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return {};
  }

  TestBroker() : port_(FreePort()) {}
  ~TestBroker() { stop(); }

  int port() const { return port_; }

  // Starts it and waits until it takes connections; extra: more settings of its listener
  // (TLS, a password file).
  bool start(const QString& extra = {}) {
    QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_type error\nlog_type warning\n%2").arg(port_).arg(extra).toUtf8());
    conf.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Binary(), {QStringLiteral("-c"), conf.fileName()});
    if (!process_.waitForStarted(5000)) return false;
    for (int i = 0; i < 100; ++i) {
      if (Accepts()) return true;
      QThread::msleep(50);
    }
    return false;
  }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

  // A loopback port that nothing listens on (now).
  static int FreePort() { return FreeLoopbackPort(); }

 private:
  bool Accepts() const { return LoopbackPortAccepts(port_); }

  QTemporaryDir dir_;
  QProcess process_;
  int port_;
};

// A TCP listener on a loopback port that is no broker. Silent: it takes no connection, so one
// made stays waiting to be seen (connectionWaiting). Nonsense: it answers every connection
// with a packet no MQTT 3.1.1 client takes (an AUTH), an error libmosquitto treats as final.
class LoopbackListener {
 public:
  enum class Mode { Silent, Nonsense };

  // On port, or on a free one (0).
  LoopbackListener(int port, Mode mode) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0;
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    if (listening_ && mode == Mode::Nonsense) answerer_ = std::thread([this] { answer(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool listening() const { return listening_; }
  int port() const { return port_; }
  // A connection was made and waits to be taken (Silent), seen at once.
  bool connectionWaiting() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // The connections answered with nonsense.
  int answered() const { return answered_; }

 private:
  void answer() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      pollfd c{client, POLLIN, 0};
      char connect[256];
      if (::poll(&c, 1, 5000) == 1 && ::read(client, connect, sizeof connect) > 0 && ::write(client, "\xf0\x00", 2) == 2) ++answered_;
      ::close(client);
    }
  }

  int fd_;
  int port_ = 0;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread answerer_;
};

#define REQUIRE_MOSQUITTO()                                                                              \
  do {                                                                                                   \
    if (TestBroker::Binary().isEmpty())                                                                  \
      QSKIP("mosquitto is not installed (Debian package mosquitto; scripts/install-deps.sh installs it)"); \
  } while (false)
