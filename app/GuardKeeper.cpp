/*
 * Watches the guard process through its link and starts a new one when it ends or falls silent.
 * Both cases meet in GuardEnded, which begins a restart; Settle then takes each poll of that
 * restart until it is ready or refused. What follows depends on purpose_: a refused replacement
 * leaves the oven unguarded and starts the retry timer, and a retry that succeeds ends that state.
 * The notifiers exist only while a guard is running and past its start, and all steps run from
 * timers and notifiers in one thread's event loop.
 */
#include "app/GuardKeeper.h"

#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/Errors.h"
#include "platform/GuardPipe.h"
#include "platform/HandOver.h"
#include "platform/MessagePresenter.h"
#include "supervision/StatusPublisher.h"

#include <QSocketNotifier>
#include <utility>

namespace {
// The alarm announces a missing guard; a board that has gone cannot take it, and that is
// reported by the monitoring cycle.
void DriveAlarm() {
  try {
    SetPortALine(Sv().Boards, AlarmLine, true);
  } catch (const OvenError&) {
  }
}
}  // namespace

GuardKeeper::GuardKeeper(GuardLink& link, QObject* parent, int answerLimitMs)
    : QObject(parent), link_(link), answerLimitMs_(answerLimitMs) {
  // The timers are members, but they also need the keeper as parent: moveToThread takes only
  // children along, and a timer must be started and stopped in its own thread.
  retry_.setParent(this);
  retry_.setObjectName(QStringLiteral("GuardRetry"));
  retry_.setInterval(kGuardRetryMs);
  connect(&retry_, &QTimer::timeout, this, &GuardKeeper::TryAgain);
  readyPoll_.setParent(this);
  readyPoll_.setObjectName(QStringLiteral("GuardReadyPoll"));
  readyPoll_.setInterval(kReadyPollMs);
  connect(&readyPoll_, &QTimer::timeout, this, [this] { Settle(link_.PollRestart()); });
  answerCheck_.setParent(this);
  answerCheck_.setObjectName(QStringLiteral("GuardAnswerCheck"));
  answerCheck_.setInterval(kAnswerCheckMs);
  connect(&answerCheck_, &QTimer::timeout, this, &GuardKeeper::CheckAnswers);
  // Runs for the keeper's whole life; CheckAnswers returns at once while there is no guard to
  // judge.
  answerCheck_.start();
  Watch();
}

GuardKeeper::~GuardKeeper() = default;

// Clears the old notifiers first, so a repeated call never leaves two on one descriptor. A guard
// still starting isn't watched; Settle calls this again once it is ready.
void GuardKeeper::Watch() {
  Unwatch();
  if (!link_.running() || link_.starting()) return;
  answers_ = new QSocketNotifier(link_.answerFd(), QSocketNotifier::Read, this);
  connect(answers_, &QSocketNotifier::activated, this, &GuardKeeper::Answered);
  end_ = new QSocketNotifier(link_.endFd(), QSocketNotifier::Read, this);
  connect(end_, &QSocketNotifier::activated, this, &GuardKeeper::CheckEnded);
}

void GuardKeeper::Unwatch() {
  // The members are set to null before the notifiers are dealt with, so a second call finds
  // nothing to do.
  for (QSocketNotifier* notifier : {std::exchange(answers_, nullptr), std::exchange(end_, nullptr)}) {
    if (!notifier) continue;
    // deleteLater acts only when control is back in the event loop, so the notifier is disabled
    // now to keep it from firing for a guard already given up.
    notifier->setEnabled(false);
    notifier->deleteLater();  // this may run inside its signal
  }
}

// A closed pipe stays readable, so a notifier left enabled would fire again and again without
// anything to read.
void GuardKeeper::Answered() {
  // A pipe closed: the guard is going, and its end is reported by the other notifier (or,
  // should it linger, by its silence).
  if (!link_.TakeAnswers() && answers_) answers_->setEnabled(false);
}

// A signal on the end descriptor isn't enough by itself: until the link has reaped the process,
// the watch stays in place and nothing is restarted.
void GuardKeeper::CheckEnded() {
  if (!link_.Reaped()) return;
  GuardEnded();
}

// Judged on what the guard has said by now, not on what the notifier has delivered: after a
// long turn of supervision its answer may be waiting in the pipe.
void GuardKeeper::CheckAnswers() {
  // With a limit of 5000 ms and a check every 500 ms, silence is normally noticed between 5000 and
  // 5500 ms. Only then are waiting answers taken in and the time measured again.
  if (!link_.running() || link_.starting() || GuardUnansweredMs() < answerLimitMs_) return;
  link_.TakeAnswers();
  if (GuardUnansweredMs() < answerLimitMs_) return;
  // Comes before GuardEnded, which asks the link how the guard ended. The division by 1000.0 keeps
  // fractions: 5000 gives "5", 1500 gives "1.5".
  link_.EndSilent(QStringLiteral("no answer for %1 s; ended by the program").arg(answerLimitMs_ / 1000.0));
  GuardEnded();
}

void GuardKeeper::GuardEnded() {
  Unwatch();
  // Kept in a member because the restart may take many polls, and the journal and the operator are
  // told only after it.
  endedHow_ = link_.endText();
  Begin(Purpose::Replace);
}

void GuardKeeper::TryAgain() {
  // An attempt still waiting when the next retry is due is left to finish, not begun anew.
  if (!link_.starting()) Begin(Purpose::Retry);
}

void GuardKeeper::Begin(Purpose purpose) {
  // Set before Settle, which may get a final result from this very call and then chooses by the
  // purpose.
  purpose_ = purpose;
  Settle(link_.BeginRestart());
}

// Called with the first result of a restart and then on each tick of readyPoll_. Waiting keeps the
// poll going; Ready and a refusal both stop it. A refused retry reports nothing, so a long time
// unguarded gives one message and one journal entry, not one every ten seconds.
void GuardKeeper::Settle(const GuardLink::RestartPoll& poll) {
  if (poll.state == GuardLink::RestartState::Waiting) {
    if (!readyPoll_.isActive()) readyPoll_.start();
    return;
  }
  readyPoll_.stop();
  if (poll.state == GuardLink::RestartState::Ready) Watch();
  if (purpose_ == Purpose::Replace) Replaced(poll);
  else if (poll.state == GuardLink::RestartState::Ready) GuardBack();
  // a retry refused: the next comes with retry_
}

void GuardKeeper::Replaced(const GuardLink::RestartPoll& poll) {
  if (poll.state != GuardLink::RestartState::Ready) return Unguard(poll.reason);
  RecordEvent(EventKind::GuardEnded, 0, 0, QStringLiteral("%1; a new guard took over").arg(endedHow_));
  HandMessageToWindow(QStringLiteral("The guard process ended unexpectedly (%1). A new guard process has taken over: "
                                     "the oven is guarded again.")
                          .arg(endedHow_),
                      QStringLiteral("Warning"), MessageIcon::Information);
}

// Reached only from a refused replacement. The flag is set before the status is published, so that
// the status sent out already carries it.
void GuardKeeper::Unguard(const QString& refusal) {
  Sv().Unguarded = true;
  DriveAlarm();
  PublishStatus();
  retry_.start();
  RecordEvent(EventKind::GuardEnded, 0, 0,
              QStringLiteral("%1; no new guard could be started: %2; the oven runs unguarded").arg(endedHow_, refusal));
  // The first arg call fills %1 and %2 and leaves %3 for the second, which puts in 10000 / 1000 =
  // 10.
  HandMessageToWindow(QStringLiteral("The guard process ended unexpectedly (%1) and no new one could be started: %2\n"
                                     "The oven now runs UNGUARDED: were the program to end unexpectedly, nothing would "
                                     "switch the oven off. The alarm line is driven until a guard is back; the program "
                                     "tries to start one every %3 seconds.")
                          .arg(endedHow_, refusal)
                          .arg(kGuardRetryMs / 1000),
                      QStringLiteral("Error"), MessageIcon::Error);
}

void GuardKeeper::GuardBack() {
  retry_.stop();
  // Cleared first, so that the alarm line is reconsidered and the status published with the oven
  // guarded again.
  Sv().Unguarded = false;
  // The line may still be needed for another alarm, so it isn't simply switched off. An OvenError
  // here must not keep the status and the journal entry below from going out.
  try {
    ReleaseAlarmUnlessNeeded();
  } catch (const OvenError&) {
  }
  PublishStatus();
  RecordEvent(EventKind::GuardBack, 0, 0, QStringLiteral("the oven is guarded again"));
}
