// oven-controller-sim: the program on the simulated oven, with the simulator window beside it.
#include "app/OvenProgram.h"
#include "app/StatusView.h"
#include "io/Heartbeat.h"
#include "state/SupervisionTimers.h"
#include "platform/MessagePresenter.h"
#include "ui/DialogMessagePresenter.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/ErrorHandler.h"
#include "ui/OvenApplication.h"
#include "setup/SetupRecord.h"
#include "sim/Scenario.h"
#include "sim/SimMachine.h"
#include "sim/SimWindow.h"
#include "supervision/BurnInRun.h"
#include "supervision/OvenCommand.h"
#include "setup/SupplyNames.h"
#include "supervision/SupervisionThread.h"
#include "ui/MainControls.h"
#include "platform/WorkerThread.h"
#include "state/SupervisionState.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

namespace {
struct SimOptions {
  SimConfig config;
  uint32_t relayTimeoutMs = 3000;
  int speed = 1;
  std::optional<Scenario> scenario;
  QString startRunProfile;  // --start-run: the profile's file, with the run's name
  QString runName;
};

const QCommandLineOption kOutputBoard(QStringLiteral("output-board"),
                                      QStringLiteral("Analog output board: 16, 8 or none (default 16)."),
                                      QStringLiteral("kind"), QStringLiteral("16"));
const QCommandLineOption kNoInputBoard(QStringLiteral("no-input-board"), QStringLiteral("Leave out the analog input board."));
const QCommandLineOption kTwoOutputBoards(QStringLiteral("two-output-boards"),
                                          QStringLiteral("List a second analog output board after the first."));
const QCommandLineOption kRelayTimeout(QStringLiteral("relay-timeout"),
                                       QStringLiteral("Time-out of the watchdog relay in ms (default 3000); the relay "
                                                      "is fitted when data/watchdog.ini turns the heartbeat on."),
                                       QStringLiteral("ms"), QStringLiteral("3000"));

const QCommandLineOption kSpeed(QStringLiteral("speed"),
                                QStringLiteral("Run the simulated oven and the program's clock N times faster (1 to 100, "
                                               "default 1), to rehearse a long run in minutes."),
                                QStringLiteral("N"), QStringLiteral("1"));
const QCommandLineOption kScenario(QStringLiteral("scenario"),
                                   QStringLiteral("Set the simulator window's faults at times of the run, as the file "
                                                  "schedules them (see scenarios/example.ini)."),
                                   QStringLiteral("file"));
const QCommandLineOption kStartRun(QStringLiteral("start-run"),
                                   QStringLiteral("Start a burn-in run of this profile file at start-up, as the Start Run "
                                                  "dialog would, with every zone whose settings make it startable powered "
                                                  "and the zones' names as lots (needs --run-name)."),
                                   QStringLiteral("profile"));
const QCommandLineOption kRunName(QStringLiteral("run-name"), QStringLiteral("The name of the run --start-run starts."),
                                  QStringLiteral("name"));

void AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral("The oven controller on a simulated oven."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({kOutputBoard, kNoInputBoard, kTwoOutputBoards, kRelayTimeout, kSpeed, kScenario, kStartRun, kRunName});
}

bool ParseRehearsal(const QCommandLineParser& parser, SimOptions& options) {
  bool ok = false;
  const int speed = parser.value(kSpeed).toInt(&ok);
  if (!ok || speed < 1 || speed > ScaledClock::kMaxSpeed) {
    std::fprintf(stderr, "--speed must be 1 to %d\n", ScaledClock::kMaxSpeed);
    return false;
  }
  options.speed = speed;
  if (!parser.isSet(kScenario)) return true;
  const ScenarioRead read = ReadScenarioFile(parser.value(kScenario));
  if (!read.scenario) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(read.problem));
    return false;
  }
  options.scenario = read.scenario;
  return true;
}

bool ParseConfig(const QStringList& arguments, SimOptions& options) {
  SimConfig& config = options.config;
  QCommandLineParser parser;
  AddOptions(parser);
  parser.process(arguments);
  const QString kind = parser.value(kOutputBoard);
  if (kind == QStringLiteral("16")) config.outputChannels = 16;
  else if (kind == QStringLiteral("8")) config.outputChannels = 8;
  else if (kind == QStringLiteral("none")) config.outputChannels = 0;
  else {
    std::fprintf(stderr, "--output-board must be 16, 8 or none\n");
    return false;
  }
  config.inputBoard = !parser.isSet(kNoInputBoard);
  config.secondOutputBoard = parser.isSet(kTwoOutputBoards);
  bool ok = false;
  const uint timeout = parser.value(kRelayTimeout).toUInt(&ok);
  if (!ok || timeout == 0 || timeout > 3'600'000) {
    std::fprintf(stderr, "--relay-timeout must be 1 to 3600000 ms\n");
    return false;
  }
  options.relayTimeoutMs = timeout;
  options.startRunProfile = parser.value(kStartRun);
  options.runName = parser.value(kRunName);
  if (options.startRunProfile.isEmpty() != options.runName.isEmpty()) {
    std::fprintf(stderr, "--start-run and --run-name go together\n");
    return false;
  }
  return ParseRehearsal(parser, options);
}

// --start-run: once the chamber's temperature has been read (a run starts from it), the run is
// asked for as the Start Run dialog's OK asks for it; a profile not understood, and every
// refusal of supervision, is shown in a box.
void StartRunAtStartUp(const QString& profilePath, const QString& name) {
  const ProfileRead read = ReadProfileFile(profilePath);
  if (!read.profile) {
    ShowMessage(read.problem, QStringLiteral("Error"), MessageIcon::Error);
    return;
  }
  RunRequest request{name, profilePath, *read.profile, {}, {}};
  constexpr int kPollMs = 100;
  constexpr int kWaitMs = 30000;  // for the first monitoring cycles to read the temperature
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(kPollMs);
  QObject::connect(poll, &QTimer::timeout, [poll, request, waited = 0]() mutable {
    waited += kPollMs;
    if (!ShownStatus().actualTemp && waited < kWaitMs) return;
    poll->deleteLater();
    InSupervision([request]() mutable {
      request.powered = StartableRunZones();
      // With none startable every zone is asked for: the refusal then says what stops the first.
      if (std::none_of(request.powered.begin(), request.powered.end(), [](bool p) { return p; })) request.powered.fill(true);
      for (int z = 1; z <= kZoneCount; ++z) request.lots[z] = ZoneLabel(z);
      SendCommand(command::StartRun{request});
    });
  });
  poll->start();
}

// The plant rates each supply as the program's setup record says. The record is supervision's:
// its thread reads it (a port access); the simulator window's thread takes the rating last read
// there. Both hold the machine meanwhile.
void InstallSetupRatings(Plant& plant) {
  auto lastRead = std::make_shared<std::array<SupplyRating, kPsCount + 1>>();
  plant.setRatingSource([lastRead](int ps) {
    if (OnSupervisionThread())
      (*lastRead)[ps] = SupplyRating{Sv().Setup.MaxVoltsTenths[ps], Sv().Setup.MinVolts[ps], Sv().Setup.MaxAmps[ps], Sv().Setup.AmpsRange[ps]};
    return (*lastRead)[ps];
  });
}

// The watchdog relay is fitted when the program's heartbeat is on, wired to the same bit.
void FitWatchdogRelay(Plant& plant, uint32_t timeoutMs) {
  const HeartbeatSettings settings = ReadHeartbeatSettings().settings;
  if (settings.enabled) plant.fitWatchdogRelay(settings.bit, timeoutMs);
}

// The program's clock at the speed asked for. It lives as long as the process: workers left
// running at the end still read it.
void InstallSpeed(int speed) {
  if (speed != 1) SetClock(new ScaledClock(speed));
}

// Sets each fault of the scenario in the simulator window when the run shown has run to its
// time, and tells it on stderr.
void PlayScenario(Scenario scenario, SimWindow& window, ScenarioPlayer::ElapsedSource runElapsedMs) {
  auto player = std::make_shared<ScenarioPlayer>(std::move(scenario), std::move(runElapsedMs), [&window](const ScenarioEntry& entry) {
    std::fprintf(stderr, "scenario: %s\n", qUtf8Printable(DescribeScenarioEntry(entry)));
    window.applyScenarioFault(entry.fault);
  });
  auto* timer = new QTimer(&window);
  timer->setInterval(RealIntervalMs(kScenarioPollMs));
  QObject::connect(timer, &QTimer::timeout, &window, Handler([player, timer] {
                     player->poll();
                     if (player->finished()) timer->stop();
                   }));
  timer->start();
}

// The run's clock as the main window shows it; none while no run is in progress.
ScenarioPlayer::ElapsedSource ShownRunElapsed(const MainWindow& window) {
  return [&window]() -> std::optional<int64_t> {
    const RunStatus& run = window.shownRun();
    if (run.phase == RunPhase::None) return std::nullopt;
    return run.elapsedMs;
  };
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("oven-controller-sim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OVEN_VERSION));
  {
    QCommandLineParser parser;
    AddOptions(parser);
    if (const std::optional<int> exitCode = AnswerPrintOnlyOptions(argc, argv, parser)) return *exitCode;
  }
  IgnoreFileSizeSignal();
  OvenApplication app(argc, argv);
  SetBoxesUnattendedOnOffscreen(true);
  SimOptions options;
  if (!ParseConfig(app.arguments(), options)) return 2;
  InstallSpeed(options.speed);

  SimMachine machine(options.config);
  machine.setTraceLimit(0);  // runs for days: no trace
  SetPortBackend(&machine);
  SetRegistrySource(&machine);
  InstallSetupRatings(machine.plant());
  FitWatchdogRelay(machine.plant(), options.relayTimeoutMs);

  int code = 1;
  {
    OvenProgram program;
    if (program.started()) {
      program.CloseOnTerminationRequests();
      SimWindow simWindow(machine);
      // The fault window can freeze the monitoring cycle, as a hung program would freeze it.
      std::atomic<bool> cycleFrozen = false;
      Sv().Timers.Timer1Timer = [cycle = Sv().Timers.Timer1Timer, &cycleFrozen] {
        if (!cycleFrozen) cycle();
      };
      simWindow.setCycleFreezer([&cycleFrozen](bool frozen) { cycleFrozen = frozen; });
      if (options.scenario) PlayScenario(std::move(*options.scenario), simWindow, ShownRunElapsed(program.mainWindow()));
      program.SuperviseOnItsOwnThread();
      simWindow.setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window
      ShowSimBesideMain(program.mainWindow(), simWindow);
      if (!options.startRunProfile.isEmpty()) StartRunAtStartUp(options.startRunProfile, options.runName);
      code = app.exec();
    }
  }  // the program's workers (journal, history, publishing) have finished or were left here
  return EndProcess(code);
}
