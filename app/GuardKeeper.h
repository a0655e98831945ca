#pragma once
// Keeps a guard process beside the program. A guard that ends on its own, whatever ended it,
// is noticed at once (in the event loop) and a new one is started on the spot, handed the
// board lock as at start-up; the journal records it and the operator is told once. While no
// new guard can be started the oven runs unguarded: the operator is told so plainly, the
// status line says so, the alarm line is driven, and a new guard is tried every
// kGuardRetryMs until one is back. A new guard's word that it is ready is looked for every
// kReadyPollMs: nothing waits for it, so supervision goes on meanwhile.
#include "guard/GuardLink.h"

#include <QObject>
#include <QTimer>

class GuardKeeper : public QObject {
 public:
  static constexpr int kGuardRetryMs = 10000;
  static constexpr int kReadyPollMs = 50;

  explicit GuardKeeper(GuardLink& link, QObject* parent = nullptr);
  ~GuardKeeper() override;

 private:
  // What the guard being started is for: replacing one that ended, or a retry while unguarded.
  enum class Purpose { Replace, Retry };

  void GuardEnded();
  void TryAgain();
  void Begin(Purpose purpose);
  void Settle(const GuardLink::RestartPoll& poll);
  void Replaced(const GuardLink::RestartPoll& poll);
  void Unguard(const QString& refusal);
  void GuardBack();

  GuardLink& link_;
  QTimer retry_;
  QTimer readyPoll_;
  Purpose purpose_ = Purpose::Replace;
  QString endedHow_;  // how the guard being replaced ended
};
