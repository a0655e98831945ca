/*
 * Gives the lower-case word for a run's phase, and an empty string for None or an unlisted value.
 */
#include "runs/RunTypes.h"

QString RunPhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::None: return {};
    case RunPhase::Starting: return QStringLiteral("starting");
    case RunPhase::Running: return QStringLiteral("running");
    case RunPhase::Paused: return QStringLiteral("paused");
    case RunPhase::Ending: return QStringLiteral("ending");
  }
  return {};
}
