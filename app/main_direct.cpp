// oven-controller: the program on the real boards, through the kernel's resource files of
// the boards, run as an operator of the group "oven", with its guard process beside it.
#include "app/OvenProgram.h"
#include "app/RootWarning.h"
#include "guard/GuardLink.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"
#include "ui/DialogMessagePresenter.h"
#include "platform/CommandLine.h"
#include "platform/GuardPipe.h"
#include "ui/OvenApplication.h"
#include "platform/TerminationRequests.h"
#include "platform/WorkerThread.h"

#include <QCommandLineParser>

#include <unistd.h>

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("oven-controller"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OVEN_VERSION));
  {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The oven controller on the oven's I/O boards."));
    parser.addHelpOption();
    parser.addVersionOption();
    if (const std::optional<int> exitCode = AnswerPrintOnlyOptions(argc, argv, parser)) return *exitCode;
  }
  IgnoreFileSizeSignal();
  IgnoreBrokenPipeSignal();
  OvenApplication app(argc, argv);
  SetBoxesUnattendedOnOffscreen(true);
  ResourceFileBackend ports;
  SysfsRegistrySource registry;
  SetPortBackend(&ports);
  SetRegistrySource(&registry);
  WarnWhenRoot(geteuid());

  // The guard starts once the boards are found and before any output is changed; the
  // program does not run without it.
  GuardLink guard;
  const QString guardExecutable = QCoreApplication::applicationDirPath() + QStringLiteral("/oven-guard");
  int code = 1;
  {
    OvenProgram program([&ports](const std::vector<PortRange>& ranges) { return ports.Open(ranges); },
                        OvenProgram::BoardLock::Take,
                        [&](int boardLockFd) { return guard.Start(guardExecutable, {}, boardLockFd); });
    if (program.started()) {
      program.KeepGuard(guard);
      program.SetFarewell([&guard] { guard.Release(); });
      program.CloseOnTerminationRequests();
      program.SuperviseOnItsOwnThread();
      program.mainWindow().showMaximized();
      code = app.exec();
    }
  }
  // Every way out through here is the program's own decision: the guard leaves the outputs.
  // Its farewell went as supervision stopped; here only when the start ended the program.
  guard.Release();
  return EndProcess(code);
}
