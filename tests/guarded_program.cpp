// A stand-in for oven-controller on a fake board tree, for the guard's process tests: starts
// the way oven-controller does (resource files, guard before any output changes), then sets
// zone 1's supplies, the oven set point and V++ as a running zone and the oven leave them.
// There is nothing to measure on a fake tree, so its monitoring cycle does not run.
// Prints "running <guard pid>" and closes in order when "close" arrives on stdin; message
// boxes are printed instead of shown.
//   guarded_program <oven-guard> <devices dir> <lockdown file> [<devices dir for the guard>]
#include "app/OvenProgram.h"
#include "guard/GuardLink.h"
#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"
#include "platform/OvenApplication.h"
#include "ui/MainControls.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
class PrintingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override {
    std::printf("box: %s\n", qPrintable(box.text));
    std::fflush(stdout);
  }
};
}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) return 2;
  OvenApplication app(argc, argv);
  const QString guardExecutable = QString::fromLocal8Bit(argv[1]);
  const QString devices = QString::fromLocal8Bit(argv[2]);
  const QString lockdown = QString::fromLocal8Bit(argv[3]);
  const QString guardDevices = argc > 4 ? QString::fromLocal8Bit(argv[4]) : devices;
  PrintingPresenter presenter;
  SetMessagePresenter(&presenter);
  ResourceFileBackend ports(devices, lockdown);
  SysfsRegistrySource registry(devices);
  SetPortBackend(&ports);
  SetRegistrySource(&registry);

  GuardLink guard;
  OvenProgram program([&](const std::vector<PortRange>& ranges) -> std::optional<QString> {
    if (std::optional<QString> refusal = ports.Open(ranges)) return refusal;
    return guard.Start(guardExecutable,
                       {QStringLiteral("--devices"), guardDevices, QStringLiteral("--lockdown"), lockdown});
  });
  int code = 1;
  if (program.started()) {
    Controls.Timer1->stop();
    Controls.Timer1Timer = [] {};
    for (int ps = 1; ps <= 5; ++ps) SetPsVoltage(ps, 3.0);
    WriteTempDac(2048);
    SetPortALine(VppLine, true);
    std::printf("running %d\n", static_cast<int>(guard.pid()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char line[64];
      if (read(STDIN_FILENO, line, sizeof line) <= 0 || std::strncmp(line, "close", 5) == 0) {
        input.setEnabled(false);
        program.mainWindow().close();
        app.quit();
      }
    });
    code = app.exec();
  }
  guard.Release();
  return code;
}
