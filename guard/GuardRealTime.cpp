/*
 * Asks the system for locked memory and a real-time priority, returning refusals as texts instead
 * of failing, and separately empties the capability sets; the hold has to be taken first, as it
 * may depend on those capabilities.
 */
#include "guard/GuardRealTime.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
QString SystemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Touches the stack the guard may use, so that its pages are made (and locked) now.
[[gnu::noinline]] void PrefaultStack() {
  volatile unsigned char stack[kGuardStackPrefaultBytes];
  // One write per 4096 bytes, so 64 for the 256 KiB; volatile keeps the compiler from dropping
  // them.
  for (int i = 0; i < kGuardStackPrefaultBytes; i += 4096) stack[i] = 0;
  (void)stack[0];
}
}  // namespace

QStringList TakeRealTimeHold() {
  QStringList refused;
  if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0)
    PrefaultStack();
  else
    refused << QStringLiteral("its memory is not locked (%1)").arg(SystemError(errno));
  sched_param priority{};
  priority.sched_priority = kGuardRealTimePriority;
  if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
    refused << QStringLiteral("it has no real-time priority (%1)").arg(SystemError(errno));
  return refused;
}

void DropLentCapabilities() {
  if (getuid() == 0 || geteuid() == 0) return;
  // Pid 0 means the calling thread alone: threads created earlier keep their capabilities, later
  // ones inherit the emptied sets.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  syscall(SYS_capset, &header, none);  // giving up is always allowed
}
