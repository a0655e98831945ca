#pragma once
// A real mosquitto broker for a test, on a free loopback port, with a configuration of its
// own in a temporary folder; stopped (and started again on the same port) at will.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

  // Starts it and waits until it takes connections.
  bool start() {
    QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_type error\nlog_type warning\n").arg(port_).toUtf8());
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
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  QTemporaryDir dir_;
  QProcess process_;
  int port_;
};

#define REQUIRE_MOSQUITTO()                                                                              \
  do {                                                                                                   \
    if (TestBroker::Binary().isEmpty())                                                                  \
      QSKIP("mosquitto is not installed (Debian package mosquitto; scripts/install-deps.sh installs it)"); \
  } while (false)
