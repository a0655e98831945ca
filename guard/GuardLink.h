#pragma once
// The program's end of its guard process. The guard is started once the boards are found and
// before any output is changed; it opens the boards itself and, should the program end in any
// way but an orderly close, puts the oven into its safe state. The link starts, replaces,
// ends and reaps guards; watching the running one is its keeper's (app/GuardKeeper.h).
#include "guard/LifeLock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

class GuardLink {
 public:
  GuardLink();
  // Without Release, the guard sees the program end unexpectedly.
  ~GuardLink();
  GuardLink(const GuardLink&) = delete;
  GuardLink& operator=(const GuardLink&) = delete;

  // Starts the guard executable with arguments and waits, at most readyTimeoutMs, until it
  // has opened the boards. lockFd, when not -1, is passed on so that the guard holds the
  // board lock until it has finished. The first Start makes the program's life lock, held by
  // the calling thread, which must live as long as the program (its main thread). Returns
  // the text to show the operator when the guard could not be started or could not open the
  // boards; no guard runs then.
  std::optional<QString> Start(const QString& executable, const QStringList& arguments, int lockFd = -1,
                               int readyTimeoutMs = 10000);

  // A new guard as the last Start made one (same executable, arguments and board lock), after
  // the guard has ended, without waiting: BeginRestart starts it, PollRestart reads what it
  // has said so far, both at once. Ready: it has opened the boards and watches; Waiting: not
  // yet; Refused: it could not be started, said why and ended, or did not report within the
  // ready time-out (and was ended): reason alone.
  enum class RestartState { Ready, Waiting, Refused };
  struct RestartPoll {
    RestartState state;
    QString reason;
  };
  RestartPoll BeginRestart();
  RestartPoll PollRestart();
  // Whether a guard has been started and has not reported yet.
  bool starting() const { return pendingWatch_ >= 0; }

  // Orderly close: tells the guard, which ends without touching anything, and reaps it
  // (waiting at most waitMs).
  void Release(int waitMs = 2000);

  // What the running guard says, for the program's watch of it (GuardKeeper), never waiting:
  // answerFd becomes readable when it has answered (or closed its pipe), endFd once it has
  // ended, whatever ended it; -1 while no guard runs.
  int answerFd() const { return running() && !starting() ? readyFd_ : -1; }
  int endFd() const { return running() && !starting() ? pidFd_ : -1; }
  // Reads its answers so far; tells GuardAnswered when one came. False once its pipe has
  // closed (it is ending).
  bool TakeAnswers();
  // Whether the running guard has ended; then it is reaped (endText) and no longer runs.
  bool Reaped();
  // A guard that stopped answering is ended (SIGKILL, with whatever it started), how being
  // the endText; nothing waits for it to go: it is reaped later, and a new guard can be
  // started at once.
  void EndSilent(const QString& how);
  // How the last guard ended: "killed by signal 9", "ended with exit code 2".
  QString endText() const { return endText_; }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  // Starts the guard process as the last Start asked; the reason of a refusal.
  std::optional<QString> Launch();
  // Reads what the starting guard has said, without waiting.
  enum class ReadyRead { Ready, More, Ended };
  ReadyRead ReadReady();
  // Waits for the starting guard's word, at most until its ready time-out.
  std::optional<QString> AwaitReady();
  // The guard that reported ready watches from now on.
  void Install();
  // The starting guard did not report ready (timedOut: in time; it is ended): the reason.
  // It is reaped within waitMs, or later.
  QString Refuse(bool timedOut, int waitMs);
  // Waits at most waitMs for the guard to end and reaps it; one that has not ended by then
  // is reaped later (Strays).
  void Reap(int waitMs);
  // The guard's process no longer belongs to the link: reaped once it has ended.
  void Abandon();
  void ReapStrays();

  pid_t pid_ = -1;
  int pidFd_ = -1;    // readable once the guard has ended
  int watchFd_ = -1;  // write end; only this process holds it (a gone guard's until a new one is ready)
  int readyFd_ = -1;  // read end: the starting guard's word, then the running guard's answers
  int pendingWatch_ = -1;  // write end of a starting guard's watch pipe, until it reports ready
  QElapsedTimer launched_;  // since the starting guard was launched
  QByteArray readySaid_;    // what it has said on its ready pipe
  QString endText_;
  QString executable_;
  QStringList arguments_;
  int lockFd_ = -1;
  int readyTimeoutMs_ = 0;
  LifeLock life_;  // held by the thread of the first Start; each guard is given it
  struct Stray {
    pid_t pid;
    int pidFd;
  };
  std::vector<Stray> strays_;  // guards ended or refused, not yet reaped
};

// The guard's failure text for the operator.
QString GuardRefusalText(const QString& reason);
