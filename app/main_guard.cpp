// oven-guard: started by oven-controller, never by hand. Opens the boards through the same
// backend as the program and switches the oven off should the program end unexpectedly.
// Options, for tests on a fake board tree only: --devices DIR, --lockdown FILE,
// --silence-limit-ms MS.
#include "guard/Guard.h"
#include "guard/GuardProtocol.h"
#include "io/Boards.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"

#include <QStringList>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {
// Discovery's messages become the guard's reason for the program to show.
class CollectingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override { texts << box.text; }
  QStringList texts;
};

std::optional<QString> OpenBoards(ResourceFileBackend& ports, const QString& devicesDir) {
  CollectingPresenter messages;
  SetMessagePresenter(&messages);
  SysfsRegistrySource registry(devicesDir);
  SetRegistrySource(&registry);
  FindBoards();
  SetRegistrySource(nullptr);
  SetMessagePresenter(nullptr);
  if (AdcBase == 0 || DacBase == 0) return messages.texts.join(QLatin1Char(' '));
  InitChannelMap();
  return ports.Open(BoardPortRanges());
}

QString Option(int argc, char* argv[], const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
  return QString::fromLatin1(fallback);
}
}  // namespace

int main(int argc, char* argv[]) {
  // The guard ends only when its program does: signals meant for the program's terminal or
  // session do not end it.
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_IGN);
  const QString devicesDir = Option(argc, argv, "--devices", sysfs::kDevicesDir);
  ResourceFileBackend ports(devicesDir, Option(argc, argv, "--lockdown", sysfs::kLockdownFile));
  SetPortBackend(&ports);
  GuardOptions options;
  options.silenceLimitMs = Option(argc, argv, "--silence-limit-ms", "").toInt();
  if (options.silenceLimitMs <= 0) options.silenceLimitMs = kSilenceLimitMs;
  // The program that started the guard; it holds the watch pipe open while it lives, and the
  // guard ends it only while that pipe is open.
  const pid_t program = getppid();
  options.endProgram = [program] { kill(program, SIGKILL); };
  return RunGuard(guardproto::kWatchFd, guardproto::kReadyFd, [&] { return OpenBoards(ports, devicesDir); }, options);
}
