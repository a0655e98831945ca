#pragma once
// Keeps a guard process beside the program. A guard that ends on its own, whatever ended it,
// is noticed at once (in the event loop) and a new one is started on the spot, handed the
// board lock as at start-up; the journal records it and the operator is told once. While no
// new guard can be started the oven runs unguarded: the operator is told so plainly, the
// status line says so, the alarm line is driven, and a new guard is tried every
// kGuardRetryMs until one is back.
#include <QObject>
#include <QTimer>

class GuardLink;

class GuardKeeper : public QObject {
 public:
  static constexpr int kGuardRetryMs = 10000;

  explicit GuardKeeper(GuardLink& link, QObject* parent = nullptr);
  ~GuardKeeper() override;

 private:
  void GuardEnded();
  void TryAgain();

  GuardLink& link_;
  QTimer retry_;
};
