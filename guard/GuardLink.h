#pragma once
// The program's end of its guard process. The guard is started once the boards are found and
// before any output is changed; it opens the boards itself and, should the program end in any
// way but an orderly close, puts the oven into its safe state.
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class GuardLink {
 public:
  GuardLink() = default;
  // Without Release, the guard sees the program end unexpectedly.
  ~GuardLink();
  GuardLink(const GuardLink&) = delete;
  GuardLink& operator=(const GuardLink&) = delete;

  // Starts the guard executable with arguments and waits, at most readyTimeoutMs, until it
  // has opened the boards. lockFd, when not -1, is passed on so that the guard holds the
  // board lock until it has finished. Returns the text to show the operator when the guard
  // could not be started or could not open the boards; no guard runs then.
  std::optional<QString> Start(const QString& executable, const QStringList& arguments, int lockFd = -1,
                               int readyTimeoutMs = 10000);

  // Orderly close: tells the guard, which ends without touching anything, and reaps it
  // (waiting at most waitMs).
  void Release(int waitMs = 2000);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  std::optional<QString> AwaitReady(int readyTimeoutMs);
  void Reap(int waitMs);

  pid_t pid_ = -1;
  int watchFd_ = -1;  // write end; only this process holds it
  int readyFd_ = -1;  // read end
};

// The guard's failure text for the operator.
QString GuardRefusalText(const QString& reason);
