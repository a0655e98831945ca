/*
 * Builds the question from the run's summary and turns the operator's answer into a choice;
 * nothing is resumed or ended here.
 */
#include "dialogs/InterruptedRunBox.h"

#include "dialogs/RunTexts.h"
#include "platform/MessagePresenter.h"

#include <QLocale>

QString InterruptedRunQuestion(const InterruptedRunSummary& run) {
  const QString segment = run.segment > 0 ? QStringLiteral("segment %1 of %2").arg(run.segment).arg(run.segments)
                                          : QStringLiteral("before its first segment");
  const QString when = run.lastRecorded.isValid() ? QLocale::system().toString(run.lastRecorded, QLocale::ShortFormat)
                                                  : QStringLiteral("unknown");
  // The five texts go in with one arg call, so a "%1" inside a run or profile name stays as typed.
  // Chained calls would treat it as a place to fill.
  return QStringLiteral("A run was in progress when the program last ended:\n\n"
                        "Run: %1\nProfile: %2\nAt %3, run time %4\nLast recorded: %5\n\n"
                        "The program cannot know what happened to the oven meanwhile. Resume checks the run's zones "
                        "and powers them up as a start does, then goes on from where the run was recorded. End run "
                        "ends it; its records and its report are kept.")
      .arg(run.name, run.profile, segment, HoursMinutesText(std::chrono::milliseconds(run.runMs)), when);
}

InterruptedRunChoice AskAboutInterruptedRun(const InterruptedRunSummary& run) {
  const Answer answer = AskNamedQuestion(InterruptedRunQuestion(run), QStringLiteral("Interrupted run"), kResumeRunAnswer, kEndRunAnswer);
  // Only a Yes resumes. Every other answer ends the run, so a new Answer value would do so too.
  return answer == Answer::Yes ? InterruptedRunChoice::Resume : InterruptedRunChoice::EndRun;
}
