#pragma once
// What the program tells its guard process, through the write end of the watch pipe that
// the program's guard link installs here (nothing is written while no guard runs). Never
// blocks: the pipe is non-blocking, and a full or broken pipe drops the byte (SIGPIPE is
// ignored, IgnoreBrokenPipeSignal). Callable from any thread.
#include <QObject>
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

// A sign that supervision runs, written when kSignOfLifeEveryMs have passed on the program's
// clock since the last one. Given by the monitoring cycle, inside the sequences' waits and
// pauses, and by a SignOfLifeTimer while the event loop runs (a message box, a dialog).
void GiveSignOfLife();

// The boards answered again after a failure: the guard reads the calibration afresh.
void TellGuardBoardsAnswer();

// Gives a sign of life every kSignOfLifeEveryMs while the event loop of the thread it lives on
// runs: it belongs on the thread that runs supervision, so that a blocked supervision
// stops the signs.
class SignOfLifeTimer : public QObject {
 public:
  explicit SignOfLifeTimer(QObject* parent = nullptr);

 protected:
  void timerEvent(QTimerEvent* event) override;
};

// SIGPIPE would end the process at a write to a pipe whose reader has gone (a guard that
// died): the write fails with EPIPE instead.
void IgnoreBrokenPipeSignal();
