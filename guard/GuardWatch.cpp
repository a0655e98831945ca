#include "guard/GuardWatch.h"

#include "guard/GuardProtocol.h"
#include "guard/LifeLock.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Waits up to ms (-1: for ever) for the pipe to have bytes or to close; false on time-out.
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r >= 0 || errno != EINTR) return r != 0;
  }
}

// Waits as WaitReadable does for the watch pipe, or for goneFd: Gone when that came first.
enum class Woken { Watch, Gone, TimedOut };
Woken WaitForWatchOrGone(int watchFd, int goneFd, int ms) {
  pollfd p[2] = {{watchFd, POLLIN, 0}, {goneFd, POLLIN, 0}};
  for (;;) {
    const int r = poll(p, goneFd >= 0 ? 2 : 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return Woken::TimedOut;
    return r > 0 && (p[1].revents & POLLIN) && !(p[0].revents & (POLLIN | POLLHUP)) ? Woken::Gone : Woken::Watch;
  }
}

// The program has died: a farewell it gave before is still in the pipe, unread.
ProgramEnd EndOnceGone(int watchFd) {
  const int flags = fcntl(watchFd, F_GETFL);
  fcntl(watchFd, F_SETFL, flags | O_NONBLOCK);
  char buffer[256];
  for (ssize_t n; (n = read(watchFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == guardproto::kFarewell) return ProgramEnd::Orderly;
  return ProgramEnd::Unexpected;
}

void Answer(int fd) {
  if (fd < 0) return;
  const char answer = guardproto::kAnswer;
  while (write(fd, &answer, 1) < 0 && errno == EINTR) {
  }
}
}  // namespace

ProgramEnd WatchProgram(int watchFd, int silenceLimitMs, const std::function<void()>& boardsAnswer, int answerFd,
                        int goneFd) {
  QElapsedTimer sinceSign;  // invalid until the first sign of life
  for (;;) {
    int waitMs = -1;
    if (sinceSign.isValid()) {
      const qint64 left = silenceLimitMs - sinceSign.elapsed();
      if (left <= 0) return ProgramEnd::StoppedAnswering;
      waitMs = static_cast<int>(left);
    }
    const Woken woken = WaitForWatchOrGone(watchFd, goneFd, waitMs);
    if (woken == Woken::TimedOut) continue;  // the limit is checked above
    if (woken == Woken::Gone) return EndOnceGone(watchFd);
    char buffer[64];
    const ssize_t n = read(watchFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ProgramEnd::Unexpected;
    sinceSign.start();  // any byte is a sign of life
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == guardproto::kFarewell) return ProgramEnd::Orderly;
      if (buffer[i] == guardproto::kBoardsAnswer && boardsAnswer) boardsAnswer();
    }
    Answer(answerFd);
  }
}

namespace {
struct DeathWait {
  LifeLock lock;
  int gone;
};

void* AwaitDeath(void* state) {
  const std::unique_ptr<DeathWait> wait(static_cast<DeathWait*>(state));
  if (wait->lock.AwaitHolderEnd()) {
    const uint64_t one = 1;
    while (write(wait->gone, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  close(wait->gone);
  return nullptr;
}

// The guard's memory is locked, all of it: a thread that only waits needs little stack.
constexpr size_t kDeathWaitStackBytes = 64 * 1024;
}  // namespace

ProgramDeathWatch::ProgramDeathWatch(int lifeFd) : gone_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  LifeLock lock = LifeLock::Of(lifeFd);
  if (!lock.valid() || gone_ < 0) return;
  auto* wait = new DeathWait{std::move(lock), fcntl(gone_, F_DUPFD_CLOEXEC, 0)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kDeathWaitStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  watching_ = wait->gone >= 0 && pthread_create(&thread, &attributes, AwaitDeath, wait) == 0;
  pthread_attr_destroy(&attributes);
  if (!watching_) {
    if (wait->gone >= 0) close(wait->gone);
    delete wait;
  }
}

ProgramDeathWatch::~ProgramDeathWatch() {
  if (gone_ >= 0) close(gone_);
}

bool WaitForWatchToClose(int watchFd, int waitMs) {
  QElapsedTimer since;
  since.start();
  for (;;) {
    const qint64 left = waitMs - since.elapsed();
    if (left <= 0 || !WaitReadable(watchFd, static_cast<int>(left))) return false;
    char buffer[64];
    const ssize_t n = read(watchFd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}
