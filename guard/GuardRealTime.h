#pragma once
// The guard's hold on a busy machine: its memory locked, so that nothing on the way to the
// safe state waits for a page to be read back or made, and a real-time priority (SCHED_FIFO),
// so that the guard gets a core as soon as the program's watch pipe closes, ahead of every
// ordinary process however many are runnable. The system grants them to root, and to
// oven-guard installed with the file capabilities CAP_SYS_NICE and CAP_IPC_LOCK (given by the
// package); elsewhere the guard goes on without them.
#include <QStringList>

// Modest: above every ordinary process, below the kernel's interrupt threads (50). The guard
// sleeps in poll() until the program goes, so it never keeps a core from anyone.
constexpr int kGuardRealTimePriority = 10;
// The stack the guard may use, made resident (and so locked) in advance.
constexpr int kGuardStackPrefaultBytes = 256 * 1024;

// Locks the memory (all of it, and what comes later) and takes the real-time priority for
// the calling thread, which threads it creates later inherit (the guard starts no process);
// what the system refused, one text each, empty when everything was granted.
QStringList TakeRealTimeHold();

// Gives up the capabilities that the executable's file lent the process (none remain, in any
// set); root's own are left alone. From then on the guard can do nothing its user could not.
void DropLentCapabilities();
