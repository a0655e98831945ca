// oven-controller-sim: the program on the simulated oven, with the simulator window beside it.
#include "app/OvenProgram.h"
#include "platform/OvenApplication.h"
#include "sim/SimMachine.h"

#include <QCommandLineParser>
#include <QScreen>
#include <cstdio>

namespace {
bool ParseConfig(const QStringList& arguments, SimConfig& config) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The oven controller on a simulated oven."));
  parser.addHelpOption();
  const QCommandLineOption outputBoard(QStringLiteral("output-board"),
                                       QStringLiteral("Analog output board: 16, 8 or none (default 16)."),
                                       QStringLiteral("kind"), QStringLiteral("16"));
  const QCommandLineOption noInputBoard(QStringLiteral("no-input-board"), QStringLiteral("Leave out the analog input board."));
  const QCommandLineOption twoOutputBoards(QStringLiteral("two-output-boards"),
                                           QStringLiteral("List a second analog output board after the first."));
  parser.addOptions({outputBoard, noInputBoard, twoOutputBoards});
  parser.process(arguments);
  const QString kind = parser.value(outputBoard);
  if (kind == QStringLiteral("16")) config.outputChannels = 16;
  else if (kind == QStringLiteral("8")) config.outputChannels = 8;
  else if (kind == QStringLiteral("none")) config.outputChannels = 0;
  else {
    std::fprintf(stderr, "--output-board must be 16, 8 or none\n");
    return false;
  }
  config.inputBoard = !parser.isSet(noInputBoard);
  config.secondOutputBoard = parser.isSet(twoOutputBoards);
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  OvenApplication app(argc, argv);
  SimConfig config;
  if (!ParseConfig(app.arguments(), config)) return 2;

  SimMachine machine(config);
  machine.setTraceLimit(0);  // runs for days: no trace
  SetPortBackend(&machine);
  SetRegistrySource(&machine);

  OvenProgram program;
  if (!program.started()) return 1;
  program.mainWindow().showMaximized();
  return app.exec();
}
