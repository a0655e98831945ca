#pragma once
// The box shown at start-up for a run that was in progress when the program last ended: it
// says which run, where it stood and when it was last recorded, and offers "Resume" or
// "End run". It never resumes without the operator's click: closing it, and an unattended
// start, end the run (its records and report stay).
#include <QDateTime>
#include <QString>
#include <cstdint>

struct InterruptedRunSummary {
  QString name;
  QString profile;           // the profile's name
  int segment = 0;           // segment n of m, every pass counted (0: before the first)
  int segments = 0;
  int64_t runMs = 0;         // the run's clock when last recorded
  QDateTime lastRecorded;    // when its progress was last written
};

enum class InterruptedRunChoice { Resume, EndRun };
inline const QString kResumeRunAnswer = QStringLiteral("Resume");
inline const QString kEndRunAnswer = QStringLiteral("End run");

QString InterruptedRunQuestion(const InterruptedRunSummary& run);
InterruptedRunChoice AskAboutInterruptedRun(const InterruptedRunSummary& run);
