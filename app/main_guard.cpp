// oven-guard: started by oven-controller, never by hand. Opens the boards through the same
// backend as the program and switches the oven off should the program end unexpectedly.
#include "guard/Guard.h"
#include "guard/GuardProtocol.h"
#include "io/Boards.h"
#include "io/DirectPortBackend.h"
#include "io/SysfsRegistry.h"
#include "platform/MessagePresenter.h"

#include <QStringList>
#include <csignal>

namespace {
// Discovery's messages become the guard's reason for the program to show.
class CollectingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override { texts << box.text; }
  QStringList texts;
};

std::optional<QString> OpenBoards(DirectPortBackend& ports) {
  CollectingPresenter messages;
  SetMessagePresenter(&messages);
  SysfsRegistrySource registry;
  SetRegistrySource(&registry);
  FindBoards();
  SetRegistrySource(nullptr);
  SetMessagePresenter(nullptr);
  if (AdcBase == 0 || DacBase == 0) return messages.texts.join(QLatin1Char(' '));
  InitChannelMap();
  return ports.Grant(BoardPortRanges());
}
}  // namespace

int main() {
  // The guard ends only when its program does: signals meant for the program's terminal or
  // session do not end it.
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_IGN);
  DirectPortBackend ports;
  SetPortBackend(&ports);
  return RunGuard(guardproto::kWatchFd, guardproto::kReadyFd, [&ports] { return OpenBoards(ports); });
}
