#include "guard/GuardWatch.h"

#include "guard/GuardProtocol.h"

#include <cerrno>
#include <unistd.h>

ProgramEnd WaitForProgramEnd(int watchFd) {
  for (;;) {
    char buffer[64];
    const ssize_t n = read(watchFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ProgramEnd::Unexpected;
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == guardproto::kFarewell) return ProgramEnd::Orderly;
  }
}
