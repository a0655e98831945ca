// oven-fleet: the overview of the ovens that publish to a broker. The broker is the one of
// data/mqtt.ini in the current folder, or of the file given as the only argument (its
// oven_id is not used). Read-only: it subscribes and never publishes.
#include "fleet/FleetWindow.h"
#include "platform/TerminationRequests.h"

#include <QApplication>
#include <QMessageBox>
#include <QSysInfo>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("oven-fleet"));
  const QStringList args = QApplication::arguments().mid(1);
  if (args.contains(QStringLiteral("--help")) || args.size() > 1) {
    std::printf("Usage: oven-fleet [mqtt.ini]\nShows the ovens that publish to the broker named in mqtt.ini "
                "(default: data/mqtt.ini).\n");
    return args.contains(QStringLiteral("--help")) ? 0 : 2;
  }
  const QString path = args.isEmpty() ? kMqttConfigFile : args.front();
  const MqttConfigRead read = ReadMqttConfig(path, QSysInfo::machineHostName());
  if (!read.config) {
    const QString text = read.problem.isEmpty() ? QStringLiteral("%1 is missing: it names the broker to watch.").arg(path) : read.problem + QLatin1Char('.');
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox::critical(nullptr, QStringLiteral("Oven fleet"), text);
    return 1;
  }
  FleetWindow window(read.config);
  // A system request (logout, shutdown, Ctrl+C) closes the window as its close box does.
  const TerminationRequests requests([&window](int) { window.close(); });
  window.show();
  return app.exec();
}
