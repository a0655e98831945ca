// oven-controller: the program on the real boards, through the kernel's resource files of
// the boards, run as an operator of the group "oven", with its guard process beside it.
#include "app/OvenProgram.h"
#include "app/RootWarning.h"
#include "guard/GuardLink.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"
#include "platform/OvenApplication.h"

#include <unistd.h>

int main(int argc, char* argv[]) {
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
  OvenProgram program([&](const std::vector<PortRange>& ranges) -> std::optional<QString> {
    if (std::optional<QString> refusal = ports.Open(ranges)) return refusal;
    return guard.Start(guardExecutable, {});
  });
  int code = 1;
  if (program.started()) {
    program.mainWindow().showMaximized();
    code = app.exec();
  }
  // Every way out through here is the program's own decision: the guard leaves the outputs.
  guard.Release();
  return code;
}
