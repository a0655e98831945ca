// oven-controller-sim: the program on the simulated oven, with the simulator window beside it.
#include "app/OvenProgram.h"
#include "platform/OvenApplication.h"
#include "setup/SetupRecord.h"
#include "sim/SimMachine.h"
#include "sim/SimWindow.h"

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

// The plant rates each supply as the program's setup record says.
void InstallSetupRatings(Plant& plant) {
  plant.setRatingSource([](int ps) {
    return SupplyRating{Setup.MaxVoltsTenths[ps], Setup.MinVolts[ps], Setup.MaxAmps[ps], Setup.AmpsRange[ps]};
  });
}

// The main window takes the screen but for a strip on the right where the simulator window
// stands; on a screen too narrow for both, the main window is maximised and the simulator
// window stands over its right edge.
void PlaceWindows(QWidget& main, QWidget& sim) {
  main.adjustSize();  // lays the window out, so its width is what its controls need
  const int mainWidth = std::max(1024, main.width());
  const QRect screen = main.screen()->availableGeometry();
  const int simWidth = sim.sizeHint().width();
  sim.resize(simWidth, std::min(sim.sizeHint().height(), screen.height()));
  if (screen.width() - simWidth >= mainWidth) {
    main.setGeometry(screen.adjusted(0, 0, -simWidth, 0));
    main.show();
  } else {
    main.showMaximized();
  }
  sim.move(screen.right() - simWidth + 1, screen.top());
  sim.show();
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
  InstallSetupRatings(machine.plant());

  OvenProgram program;
  if (!program.started()) return 1;
  SimWindow simWindow(machine);
  PlaceWindows(program.mainWindow(), simWindow);
  return app.exec();
}
