#include "app/GuardKeeper.h"

#include "guard/GuardLink.h"
#include "io/Boards.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/Errors.h"
#include "platform/HandOver.h"
#include "platform/MessagePresenter.h"
#include "supervision/StatusPublisher.h"

namespace {
// The alarm announces a missing guard; a board that has gone cannot take it, and that is
// reported by the monitoring cycle.
void DriveAlarm() {
  try {
    SetPortALine(AlarmLine, true);
  } catch (const OvenError&) {
  }
}
}  // namespace

GuardKeeper::GuardKeeper(GuardLink& link, QObject* parent) : QObject(parent), link_(link) {
  retry_.setParent(this);
  retry_.setInterval(kGuardRetryMs);
  connect(&retry_, &QTimer::timeout, this, &GuardKeeper::TryAgain);
  // The link's watch may run on the window's thread; the keeper's work is supervision's.
  link_.OnEnded([this] { RunOn(this, [this] { GuardEnded(); }); });
}

GuardKeeper::~GuardKeeper() { link_.OnEnded({}); }

void GuardKeeper::GuardEnded() {
  const QString how = link_.endText();
  const std::optional<QString> refusal = link_.Restart();
  if (!refusal) {
    RecordEvent(EventKind::GuardEnded, 0, 0, QStringLiteral("%1; a new guard took over").arg(how));
    HandMessageToWindow(QStringLiteral("The guard process ended unexpectedly (%1). A new guard process has taken over: "
                               "the oven is guarded again.")
                    .arg(how),
                QStringLiteral("Warning"), MessageIcon::Information);
    return;
  }
  Unguarded = true;
  DriveAlarm();
  PublishStatus();
  retry_.start();
  RecordEvent(EventKind::GuardEnded, 0, 0,
              QStringLiteral("%1; no new guard could be started: %2; the oven runs unguarded").arg(how, *refusal));
  HandMessageToWindow(QStringLiteral("The guard process ended unexpectedly (%1) and no new one could be started: %2\n"
                             "The oven now runs UNGUARDED: were the program to end unexpectedly, nothing would "
                             "switch the oven off. The alarm line is driven until a guard is back; the program tries "
                             "to start one every %3 seconds.")
                  .arg(how, *refusal)
                  .arg(kGuardRetryMs / 1000),
              QStringLiteral("Error"), MessageIcon::Error);
}

void GuardKeeper::TryAgain() {
  if (link_.Restart()) return;
  retry_.stop();
  Unguarded = false;
  try {
    ReleaseAlarmUnlessNeeded();
  } catch (const OvenError&) {
  }
  PublishStatus();
  RecordEvent(EventKind::GuardBack, 0, 0, QStringLiteral("the oven is guarded again"));
}
