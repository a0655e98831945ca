// oven-guard: started by oven-controller, never by hand. Opens the boards through the same
// backend as the program and switches the oven off should the program end unexpectedly.
// Options, for tests on a fake board tree only: --devices DIR, --lockdown FILE,
// --silence-limit-ms MS.
#include "guard/Guard.h"
#include "guard/GuardProtocol.h"
#include "guard/GuardRealTime.h"
#include "io/Boards.h"
#include "io/ResourceFileBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"

#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Discovery's messages become the guard's reason for the program to show.
class CollectingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override { texts << box.text; }
  QStringList texts;
};

std::optional<QString> OpenBoards(ResourceFileBackend& ports, const QString& devicesDir, BoardMap& boards) {
  CollectingPresenter messages;
  SetMessagePresenter(&messages);
  SysfsRegistrySource registry(devicesDir);
  SetRegistrySource(&registry);
  boards = FindBoards();
  SetRegistrySource(nullptr);
  SetMessagePresenter(nullptr);
  if (boards.AdcBase == 0 || boards.DacBase == 0) return messages.texts.join(QLatin1Char(' '));
  InitChannelMap(boards);
  return ports.Open(BoardPortRanges(boards));
}

QString Option(int argc, char* argv[], const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
  return QString::fromLatin1(fallback);
}

bool HasOption(int argc, char* argv[], const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// Said once, on the guard's standard error (the program's: the session's journal).
void SayWhatWasRefused(const QStringList& refused) {
  if (refused.isEmpty()) return;
  std::fprintf(stderr,
               "oven-guard: %s. The guard works on, but on a busy machine its safe state may come later; it needs "
               "the capabilities cap_ipc_lock and cap_sys_nice (the package gives them: setcap "
               "cap_ipc_lock,cap_sys_nice=ep on oven-guard)\n",
               qPrintable(refused.join(QStringLiteral("; "))));
}

// Opens the boards, then takes the real-time hold, which only a guard that could open the
// boards keeps; the lent capabilities are given up either way.
std::optional<QString> OpenBoardsAndHold(ResourceFileBackend& ports, const QString& devicesDir, BoardMap& boards) {
  std::optional<QString> failure = OpenBoards(ports, devicesDir, boards);
  if (!failure) SayWhatWasRefused(TakeRealTimeHold());
  DropLentCapabilities();
  return failure;
}
}  // namespace

int main(int argc, char* argv[]) {
  // The guard ends only when its program does: signals meant for the program's terminal or
  // session do not end it.
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_IGN);
  // On a board tree of the caller's choosing the guard keeps no lent capability: through it,
  // anyone could otherwise hold locked memory and a real-time priority. The oven's own boards
  // only the group oven may open.
  if (HasOption(argc, argv, "--devices") || HasOption(argc, argv, "--lockdown")) DropLentCapabilities();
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
  if (fcntl(guardproto::kLifeFd, F_GETFD) >= 0) options.lifeFd = guardproto::kLifeFd;
  return RunGuard(guardproto::kWatchFd, guardproto::kReadyFd, [&](BoardMap& boards) { return OpenBoardsAndHold(ports, devicesDir, boards); },
                  options);
}
