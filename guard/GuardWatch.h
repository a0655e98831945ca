#pragma once
// The guard's side: watches the program through the watch pipe and tells how it ended.
#include <functional>

enum class ProgramEnd { Orderly, Unexpected, StoppedAnswering };

// The longest the program may stay silent once it has given its first sign of life. Its
// signs come with each monitoring cycle (every second) and from inside the sequences' waits
// and pauses; a cycle over boards that do not answer takes about a second.
constexpr int kSilenceLimitMs = 10000;

// Blocks until the program says farewell (Orderly), its end of the watch pipe closes
// without it (Unexpected; a read error counts as this), or, after its first sign of life,
// no byte came for silenceLimitMs (StoppedAnswering). Calls boardsAnswer for every
// kBoardsAnswer byte. Answers every read of signs with one kAnswer on answerFd (-1: none;
// written without waiting: a program that reads none of them loses them). Times are the
// system's monotonic time.
ProgramEnd WatchProgram(int watchFd, int silenceLimitMs = kSilenceLimitMs,
                        const std::function<void()>& boardsAnswer = {}, int answerFd = -1);

// Waits at most waitMs for the watch pipe to close (the program has gone); true when it did.
bool WaitForWatchToClose(int watchFd, int waitMs);
