// oven-fleet: the overview of the ovens that publish to a broker. The broker is the one of
// data/mqtt.ini in the current folder, or of the file given as the only argument (its
// oven_id is not used). Read-only: it subscribes and never publishes.
#include "fleet/FleetWindow.h"
#include "platform/CommandLine.h"
#include "platform/TerminationRequests.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QSysInfo>
#include <cstdio>

namespace {
void AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral("Shows the ovens that publish to the MQTT broker named in mqtt.ini."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("mqtt.ini"), QStringLiteral("The broker to watch (default: data/mqtt.ini)."), QStringLiteral("[mqtt.ini]"));
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("oven-fleet"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OVEN_VERSION));
  {
    QCommandLineParser parser;
    AddOptions(parser);
    if (const std::optional<int> exitCode = AnswerPrintOnlyOptions(argc, argv, parser)) return *exitCode;
  }
  QApplication app(argc, argv);
  QCommandLineParser parser;  // on the arguments that Qt has left
  AddOptions(parser);
  parser.process(app);  // an unknown option: said on stderr, exit code 1
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName())), stderr);
    return 2;
  }
  const QString path = files.isEmpty() ? kMqttConfigFile : files.front();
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
