// oven-bench-startup: the simulator executable's start-up with two reports on stdout, for
// the benchmark that spawns it: when start-up has ended with both windows shown, and when
// the first monitoring cycle began and completed (CLOCK_MONOTONIC, nanoseconds). The
// message boxes are counted, not shown; the run ends after the first cycle.
#include "BenchSupport.h"

#include "supervision/MonitoringCycle.h"
#include "app/OvenProgram.h"
#include "state/SupervisionTimers.h"
#include "ui/OvenApplication.h"
#include "sim/SimWindow.h"
#include "ui/MainControls.h"
#include "state/SupervisionState.h"

#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
  bench::DropQtWarnings();
  OvenApplication app(argc, argv);
  SimMachine machine;
  bench::InstallMachine(machine);
  bench::CountingPresenter presenter;
  SetMessagePresenter(&presenter);

  OvenProgram program;
  if (!program.started()) return 1;
  SimWindow simWindow(machine);
  program.mainWindow().show();
  simWindow.show();
  std::printf("started %lld\n", static_cast<long long>(bench::MonotonicNs()));

  Sv().Timers.Timer1Timer = [] {
    std::printf("cycle-begin %lld\n", static_cast<long long>(bench::MonotonicNs()));
    Timer1Timer();
  };
  // Connected after the program's own handler, so it runs once the cycle has completed.
  QObject::connect(Sv().Timers.Timer1, &QTimer::timeout, &app, [&] {
    std::printf("cycle-end %lld\nboxes %d\n", static_cast<long long>(bench::MonotonicNs()), presenter.count);
    if (presenter.count > 0) std::printf("last-box %s\n", qPrintable(presenter.last.text));
    QCoreApplication::quit();
  });
  const int result = app.exec();
  SetMessagePresenter(nullptr);
  return result;
}
