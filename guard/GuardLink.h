#pragma once
// The program's end of its guard process. The guard is started once the boards are found and
// before any output is changed; it opens the boards itself and, should the program end in any
// way but an orderly close, puts the oven into its safe state.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

class GuardLink {
 public:
  GuardLink();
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

  // Starts a new guard as the last Start did (same executable, arguments and board lock),
  // after the guard has ended. Returns why it could not (the reason alone).
  std::optional<QString> Restart();

  // Orderly close: tells the guard, which ends without touching anything, and reaps it
  // (waiting at most waitMs).
  void Release(int waitMs = 2000);

  // Called from the event loop as soon as a running guard ends on its own, whatever ended
  // it (its ready pipe closes); the guard has been reaped by then.
  void OnEnded(std::function<void()> handler) { onEnded_ = std::move(handler); }
  // How the last guard ended: "killed by signal 9", "ended with exit code 2".
  QString endText() const { return endText_; }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  // Start and Restart; returns the reason of a refusal.
  std::optional<QString> Spawn(const QString& executable, const QStringList& arguments, int lockFd, int readyTimeoutMs);
  std::optional<QString> AwaitReady(int readyTimeoutMs);
  void WatchForEnd();
  void Ended();
  // Waits at most waitMs for the guard to end; Force then ends it.
  enum class ReapEnd { Wait, Force };
  void Reap(int waitMs, ReapEnd end = ReapEnd::Wait);

  pid_t pid_ = -1;
  int watchFd_ = -1;  // write end; only this process holds it (a gone guard's until a new one is ready)
  int readyFd_ = -1;  // read end; closes when the guard ends
  std::unique_ptr<QSocketNotifier> endNotifier_;
  std::function<void()> onEnded_;
  QString endText_;
  QString executable_;
  QStringList arguments_;
  int lockFd_ = -1;
  int readyTimeoutMs_ = 0;
};

// The guard's failure text for the operator.
QString GuardRefusalText(const QString& reason);
