#include "platform/GuardPipe.h"

#include "platform/Clock.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<int> pipeFd{-1};
std::atomic<bool> signGiven{false};
std::atomic<uint32_t> lastSign{0};

void Tell(char byte) {
  const int fd = pipeFd.load();
  if (fd < 0) return;
  const ssize_t written = ::write(fd, &byte, 1);  // a full pipe (EAGAIN) or a gone guard (EPIPE) drops it
  (void)written;
}
}  // namespace

void SetGuardPipe(int fd) {
  if (fd >= 0) IgnoreBrokenPipeSignal();  // a write to a gone guard must not end the program
  pipeFd.store(fd);
  signGiven.store(false);
}

void GiveSignOfLife() {
  const uint32_t now = TickCount();
  if (signGiven.load() && now - lastSign.load() < kSignOfLifeEveryMs) return;
  lastSign.store(now);
  signGiven.store(true);
  Tell(guardproto::kSignOfLife);
}

void TellGuardBoardsAnswer() { Tell(guardproto::kBoardsAnswer); }

void IgnoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }
