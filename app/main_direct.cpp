// oven-controller: the program on the real boards, through the kernel's resource files of
// the boards, run as an operator of the group "oven".
#include "app/OvenProgram.h"
#include "app/RootWarning.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/OvenApplication.h"

#include <unistd.h>

int main(int argc, char* argv[]) {
  OvenApplication app(argc, argv);
  ResourceFileBackend ports;
  SysfsRegistrySource registry;
  SetPortBackend(&ports);
  SetRegistrySource(&registry);
  WarnWhenRoot(geteuid());

  OvenProgram program([&ports](const std::vector<PortRange>& ranges) { return ports.Open(ranges); });
  if (!program.started()) return 1;
  program.mainWindow().showMaximized();
  return app.exec();
}
