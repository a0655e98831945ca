#include "platform/GuardPipe.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<int> pipeFd{-1};
std::atomic<bool> signGiven{false};
std::atomic<uint32_t> lastSign{0};
// The steady clock's nanoseconds at the oldest sign of life not answered yet, 0 for none.
std::atomic<int64_t> unansweredSince{0};

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
  unansweredSince.store(0);  // a new guard owes nothing yet
}

void GiveSignOfLife() {
  const uint32_t now = RealTickCount();
  if (signGiven.load() && now - lastSign.load() < kSignOfLifeEveryMs) return;
  lastSign.store(now);
  signGiven.store(true);
  if (pipeFd.load() < 0) return;
  int64_t none = 0;
  // Also when the pipe is full: a guard that no longer reads owes its answer all the same.
  unansweredSince.compare_exchange_strong(none, std::max<int64_t>(SteadyNs(), 1));
  Tell(guardproto::kSignOfLife);
}

void TellGuardBoardsAnswer() { Tell(guardproto::kBoardsAnswer); }

void GuardAnswered() { unansweredSince.store(0); }

int64_t GuardUnansweredMs() {
  const int64_t since = unansweredSince.load();
  return since == 0 ? 0 : (SteadyNs() - since) / 1000000;
}

void IgnoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }
