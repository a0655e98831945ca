#pragma once
// What the program tells its guard process, through the write end of the watch pipe that
// the program's guard link installs here (nothing is written while no guard runs). Never
// blocks: the pipe is non-blocking, and a full or broken pipe drops the byte (SIGPIPE is
// ignored, IgnoreBrokenPipeSignal). Callable from any thread. The guard answers the signs of
// life; how long one has waited for its answer is kept here too.
#include <cstdint>

namespace guardproto {
// program -> guard, on the watch pipe
constexpr char kFarewell = 'B';      // orderly close: the guard ends without touching anything
constexpr char kSignOfLife = 'A';    // supervision runs
constexpr char kBoardsAnswer = 'C';  // the boards answered again after a failure
}  // namespace guardproto

// At most one sign of life is written in this time; the guard's limit of silence is far
// longer (kSilenceLimitMs in guard/GuardWatch.h).
constexpr uint32_t kSignOfLifeEveryMs = 250;

// The watch pipe's write end, -1 for none; the caller keeps it open while it is installed.
void SetGuardPipe(int fd);

// A sign that supervision does its work, written when kSignOfLifeEveryMs of real time have
// passed since the last one (RealTickCount: the guard's limits are real whatever the clock's speed). Given by each monitoring cycle that has run and inside
// the sequences' waits and pauses, never by a timer of its own: a cycle that no longer comes
// while the event loop still runs goes silent, and the guard acts.
void GiveSignOfLife();

// The boards answered again after a failure: the guard reads the calibration afresh.
void TellGuardBoardsAnswer();

// The guard has answered what it was told so far.
void GuardAnswered();
// How long, in real milliseconds, the oldest sign of life still without the guard's answer
// has waited; 0 when none waits (or no guard pipe is installed). Real time, whatever the
// program's clock: the guard is a process of its own.
int64_t GuardUnansweredMs();

// SIGPIPE would end the process at a write to a pipe whose reader has gone (a guard that
// died): the write fails with EPIPE instead.
void IgnoreBrokenPipeSignal();
