// oven-controller: the program on the real boards, through direct port I/O.
#include "app/OvenProgram.h"
#include "io/DirectPortBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/OvenApplication.h"

int main(int argc, char* argv[]) {
  OvenApplication app(argc, argv);
  DirectPortBackend ports;
  SysfsRegistrySource registry;
  SetPortBackend(&ports);
  SetRegistrySource(&registry);

  OvenProgram program([&ports](const std::vector<PortRange>& ranges) { return ports.Grant(ranges); });
  if (!program.started()) return 1;
  program.mainWindow().showMaximized();
  return app.exec();
}
