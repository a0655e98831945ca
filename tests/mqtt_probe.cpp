// A process that publishes as the program does (presence, a state, an event) and then waits:
// the tests end it with SIGKILL to see the broker's last will. Arguments: port oven_id
// [state], the state's JSON ({"probe":true} without it).
#include "mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3 && argc != 4) return 2;
  MqttConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = QByteArray(argv[1]).toInt();
  config.ovenId = QString::fromUtf8(argv[2]);
  MqttPublisher publisher(config);
  publisher.publishState(argc == 4 ? QByteArray(argv[3]) : QByteArray(R"({"probe":true})"));
  publisher.publishEvent(R"({"event":"Program started"})");
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!publisher.connected() || publisher.waiting() > 0) return;
    std::printf("ready\n");
    std::fflush(stdout);
    ready.stop();
  });
  ready.start(20);
  return app.exec();
}
