#pragma once
// The guard's side: watches the program through the watch pipe and tells how it ended.
#include <functional>

enum class ProgramEnd { Orderly, Unexpected, StoppedAnswering };

// The longest the program may stay silent once it has given its first sign of life. Its
// signs come with each monitoring cycle (every second) and from inside the sequences' waits
// and pauses; a cycle over boards that do not answer takes about a second.
constexpr int kSilenceLimitMs = 10000;

// Blocks until the program says farewell (Orderly), its end of the watch pipe closes
// without it or goneFd becomes readable with no farewell in the pipe (Unexpected; a read
// error counts as this), or, after its first sign of life, no byte came for silenceLimitMs
// (StoppedAnswering). Calls boardsAnswer for every kBoardsAnswer byte. Answers every read of
// signs with one kAnswer on answerFd (-1: none; written without waiting: a program that
// reads none of them loses them). Times are the system's monotonic time.
ProgramEnd WatchProgram(int watchFd, int silenceLimitMs = kSilenceLimitMs,
                        const std::function<void()>& boardsAnswer = {}, int answerFd = -1, int goneFd = -1);

// Makes fd() readable the moment the program's life lock (guard/LifeLock.h), given on
// lifeFd, passes to the guard: its holder has died. A thread of its own waits for that,
// created with the caller's scheduling and capabilities, and is left waiting when the
// program closes in order. Without a usable lock fd() never becomes readable.
class ProgramDeathWatch {
 public:
  explicit ProgramDeathWatch(int lifeFd);
  ~ProgramDeathWatch();
  ProgramDeathWatch(const ProgramDeathWatch&) = delete;
  ProgramDeathWatch& operator=(const ProgramDeathWatch&) = delete;
  int fd() const { return gone_; }
  // Whether a thread waits for the lock.
  bool watching() const { return watching_; }

 private:
  int gone_ = -1;
  bool watching_ = false;
};

// Waits at most waitMs for the watch pipe to close (the program has gone); true when it did.
bool WaitForWatchToClose(int watchFd, int waitMs);
