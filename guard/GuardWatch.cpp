#include "guard/GuardWatch.h"

#include "guard/GuardProtocol.h"

#include <QElapsedTimer>
#include <cerrno>
#include <poll.h>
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

void Answer(int fd) {
  if (fd < 0) return;
  const char answer = guardproto::kAnswer;
  while (write(fd, &answer, 1) < 0 && errno == EINTR) {
  }
}
}  // namespace

ProgramEnd WatchProgram(int watchFd, int silenceLimitMs, const std::function<void()>& boardsAnswer, int answerFd) {
  QElapsedTimer sinceSign;  // invalid until the first sign of life
  for (;;) {
    int waitMs = -1;
    if (sinceSign.isValid()) {
      const qint64 left = silenceLimitMs - sinceSign.elapsed();
      if (left <= 0) return ProgramEnd::StoppedAnswering;
      waitMs = static_cast<int>(left);
    }
    if (!WaitReadable(watchFd, waitMs)) continue;  // the limit is checked above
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
