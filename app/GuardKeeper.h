#pragma once
// Keeps a guard process beside the program. A guard that ends on its own, whatever ended it,
// is noticed at once, and so is one that no longer answers the signs of life within
// kAnswerLimitMs (stopped, or hung): that one is ended. Either way a new guard is started on
// the spot, handed the board lock as at start-up; the journal records it and the operator is
// told once. While no new guard can be started the oven runs unguarded: the operator is told
// so plainly, the status line says so, the alarm line is driven, and a new guard is tried
// every kGuardRetryMs until one is back. A new guard's word that it is ready is looked for
// every kReadyPollMs. Nothing here waits for a guard: its answers and its end are watched by
// notifiers on the keeper's thread (supervision's), so supervision goes on meanwhile.
#include "guard/GuardLink.h"

#include <QObject>
#include <QTimer>

class QSocketNotifier;

class GuardKeeper : public QObject {
 public:
  static constexpr int kGuardRetryMs = 10000;
  static constexpr int kReadyPollMs = 50;
  // The longest a sign of life may wait for the guard's answer; a running guard answers
  // within milliseconds. Looked at every kAnswerCheckMs.
  static constexpr int kAnswerLimitMs = 5000;
  static constexpr int kAnswerCheckMs = 500;

  explicit GuardKeeper(GuardLink& link, QObject* parent = nullptr, int answerLimitMs = kAnswerLimitMs);
  ~GuardKeeper() override;

 private:
  // What the guard being started is for: replacing one that ended, or a retry while unguarded.
  enum class Purpose { Replace, Retry };

  // Watches the running guard's answers and its end.
  void Watch();
  void Unwatch();
  void Answered();
  void CheckEnded();
  void CheckAnswers();
  void GuardEnded();
  void TryAgain();
  void Begin(Purpose purpose);
  void Settle(const GuardLink::RestartPoll& poll);
  void Replaced(const GuardLink::RestartPoll& poll);
  void Unguard(const QString& refusal);
  void GuardBack();

  GuardLink& link_;
  const int answerLimitMs_;
  QTimer retry_;
  QTimer readyPoll_;
  QTimer answerCheck_;
  QSocketNotifier* answers_ = nullptr;  // children: they go with the keeper to its thread
  QSocketNotifier* end_ = nullptr;
  Purpose purpose_ = Purpose::Replace;
  QString endedHow_;  // how the guard being replaced ended
};
