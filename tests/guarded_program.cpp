// A stand-in for oven-controller on a fake board tree, for the guard's process tests: starts
// the way oven-controller does (resource files, guard before any output changes, SIGPIPE
// ignored, a guard that ends or stops answering replaced, system requests closing it,
// supervision and the guard's keeper on a thread of their own), then sets zone 1's
// supplies, the oven set point and V++ as a running zone and the oven leave them. There is
// nothing to measure on a fake tree, so its monitoring cycle only gives the sign of life.
// Prints "running <guard pid>" and, whenever the guard changes, "guard <pid>" (-1: none);
// "pausing MS", "box up MS", "slow end MS" and "stalled 0" as those commands begin.
// Commands on stdin, one a line:
//   close      closes in order
//   pause MS   zone 1's power-up, its supplies written as they are and its one pause MS
//              milliseconds long (the monitoring cycle and events run between its ticks)
//   box MS     a message box that stays up for MS milliseconds (a nested event loop)
//   slow-end MS  the close takes MS milliseconds more once supervision has stopped
//   stall      the monitoring cycle stops coming while the event loop runs on
// Message boxes and questions are printed instead of shown; a question is answered Yes.
//   guarded_program <oven-guard> <devices dir> <lockdown file> [<devices dir for the guard> [<guard option>...]]
#include "app/OvenProgram.h"
#include "guard/GuardLink.h"
#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "state/SupervisionTimers.h"
#include "platform/GuardPipe.h"
#include "platform/MessagePresenter.h"
#include "platform/WorkerThread.h"
#include "supervision/SupervisionThread.h"
#include "ui/OvenApplication.h"
#include "ui/MainControls.h"
#include "setup/SetupRecord.h"
#include "zones/Zones.h"
#include "state/SupervisionState.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
class PrintingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override {
    std::printf("box: %s\n", qPrintable(box.text));
    std::fflush(stdout);
  }
  Answer Ask(const MessageBoxRecord& question, const QString&) override {
    std::printf("question: %s\n", qPrintable(question.text));
    std::fflush(stdout);
    return Answer::Yes;
  }
};

// The fake tree's converter: its status always reports both conversions done, so that a
// sequence's readings end at once (with the result bytes that the file holds).
class ConverterAlwaysDone final : public PortBackend {
 public:
  explicit ConverterAlwaysDone(PortBackend& inner) : inner_(inner) {}
  uint8_t InB(uint16_t port) override {
    const uint8_t value = inner_.InB(port);
    return port == Sv().Boards.AdcBase + adc::kControl ? value | adc::kStatusCurrentDone | adc::kStatusVoltageDone : value;
  }
  void OutB(uint16_t port, uint8_t value) override { inner_.OutB(port, value); }
  uint16_t InW(uint16_t port) override { return inner_.InW(port); }
  void OutW(uint16_t port, uint16_t value) override { inner_.OutW(port, value); }

 private:
  PortBackend& inner_;
};

// Zone 1's power-up on the supplies as they are set (3.0 V), every reading taken as settled, in
// one step followed by a pause of ms.
void PowerUpWithPause(uint32_t ms) {
  for (int n : ZoneSupplies(1)) {
    Sv().Setup.PsEnabled[n] = 1;
    Sv().Setup.UpOrder[n] = 1;
    Sv().Setup.SetVolts[n] = 3.0;
    Sv().Setup.Tolerance[n] = 1e6;
  }
  Sv().Setup.PowerDelayMs = ms;
  PowerUpZone(1);
}

void Print(const char* what, long value) {
  std::printf("%s %ld\n", what, value);
  std::fflush(stdout);
}

// Makes the program's close slow: destroyed with the main window, after supervision has
// stopped, it takes ms milliseconds.
class SlowToDestroy final : public QObject {
 public:
  SlowToDestroy(int ms, QObject* parent) : QObject(parent), ms_(ms) {}
  ~SlowToDestroy() override { usleep(useconds_t(ms_) * 1000); }

 private:
  int ms_;
};

void BoxFor(int ms) {
  QEventLoop box;
  QTimer::singleShot(ms, &box, &QEventLoop::quit);
  box.exec();
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) return 2;
  IgnoreBrokenPipeSignal();
  OvenApplication app(argc, argv);
  const QString guardExecutable = QString::fromLocal8Bit(argv[1]);
  const QString devices = QString::fromLocal8Bit(argv[2]);
  const QString lockdown = QString::fromLocal8Bit(argv[3]);
  const QString guardDevices = argc > 4 && argv[4][0] != '\0' ? QString::fromLocal8Bit(argv[4]) : devices;
  QStringList guardArguments = {QStringLiteral("--devices"), guardDevices, QStringLiteral("--lockdown"), lockdown};
  for (int i = 5; i < argc; ++i) guardArguments << QString::fromLocal8Bit(argv[i]);
  PrintingPresenter presenter;
  SetMessagePresenter(&presenter);
  ResourceFileBackend ports(devices, lockdown);
  ConverterAlwaysDone converter(ports);
  SysfsRegistrySource registry(devices);
  SetPortBackend(&converter);
  SetRegistrySource(&registry);

  GuardLink guard;
  // The guard shown last; read on supervision's thread once it has one, by work queued there
  // that may still run as the program closes.
  pid_t shownGuard = -1;
  int code = 1;
  {
    OvenProgram program([&](const std::vector<PortRange>& ranges) -> std::optional<QString> {
      if (std::optional<QString> refusal = ports.Open(ranges)) return refusal;
      return guard.Start(guardExecutable, guardArguments);
    });
    if (program.started()) {
      // No monitoring of the simulated files' readings: each cycle only tells the guard it ran.
      Sv().Timers.Timer1Timer = [] { GiveSignOfLife(); };
      for (int ps = 1; ps <= 5; ++ps) SetPsVoltage(Sv().Boards, ps, RangeOf(ps), 3.0);
      WriteTempDac(Sv().Boards, 2048);
      SetPortALine(Sv().Boards, VppLine, true);
      program.KeepGuard(guard);
      program.SetFarewell([&guard] { guard.Release(); });
      program.CloseOnTerminationRequests();
      shownGuard = guard.pid();
      Print("running", shownGuard);
      program.SuperviseOnItsOwnThread();
      program.mainWindow().show();  // a system request closes it, which ends the event loop
      QTimer guardChanges;
      QObject::connect(&guardChanges, &QTimer::timeout, [&] {
        InSupervision([&] {  // the guard's keeper changes the guard there
          if (guard.pid() != shownGuard) Print("guard", shownGuard = guard.pid());
        });
      });
      guardChanges.start(20);
      QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
      QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n > 0 && std::strncmp(line, "pause ", 6) == 0) {
          const int ms = std::atoi(line + 6);
          return InSupervision([ms] {
            Print("pausing", ms);
            PowerUpWithPause(static_cast<uint32_t>(ms));
          });
        }
        if (n > 0 && std::strncmp(line, "slow-end ", 9) == 0) {
          new SlowToDestroy(std::atoi(line + 9), &program.mainWindow());
          return Print("slow end", std::atoi(line + 9));
        }
        if (n > 0 && std::strncmp(line, "stall", 5) == 0) {
          return InSupervision([] {
            Sv().Timers.Timer1->stop();  // supervision's event loop goes on, the cycles do not
            Print("stalled", 0);
          });
        }
        if (n > 0 && std::strncmp(line, "box ", 4) == 0) {
          Print("box up", std::atoi(line + 4));
          return BoxFor(std::atoi(line + 4));
        }
        if (n <= 0 || std::strncmp(line, "close", 5) == 0) {
          input.setEnabled(false);
          program.mainWindow().close();
          app.quit();
        }
      });
      code = app.exec();
    }
  }  // the program's workers have finished or were left here
  guard.Release();
  return EndProcess(code);
}
