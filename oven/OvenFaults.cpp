// Over-temperature and oven-fault trips, the reset of everything they cause, the oven's
// reset pulse and the alarm line's release.
#include "io/Boards.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"
#include "oven/Oven.h"
#include "io/SupervisionTimers.h"
#include "zones/SwitchOffCheck.h"
#include "zones/Zones.h"

#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

namespace {
// Runs one press and keeps its error, if it is the first, instead of letting it end the
// caller.
void Press(const std::function<void()>& press, std::exception_ptr& firstError) {
  try {
    press();
  } catch (...) {
    if (!firstError) firstError = std::current_exception();
  }
}
}  // namespace

// The presses call the click handlers directly rather than through the buttons' signals:
// a click runs its handler under the default error handler, which would show a failing
// press's error in a modal box in the middle of the reset, with the later buttons not yet
// pressed and the temperature and oven input unsupervised for as long as the box stays up.
void ResetAllBecause(const QString& cause) {
  std::exception_ptr firstError;
  ResettingAll = true;
  ResetAllCause = cause;
  for (int z = 1; z <= kZoneCount; ++z) Press([z] { ZoneResetBtnClick(z); }, firstError);
  Press(OvenResetBtnClick, firstError);
  ResettingAll = false;
  ResetAllCause.clear();
  if (firstError) std::rethrow_exception(firstError);
}

// Temperature control is marked off by the reset of everything; the oven's own regulator
// must not go on heating to the last set point either.
void TripOverTemp() {
  // The limit in force: the set point's margin, or while cooling down to a lowered set point
  // the limit that follows the falling temperature.
  const QString target = CoolingTempLimit != 0 ? QStringLiteral("cooling to %1 °C") : QStringLiteral("set %1 °C");
  const RecordWhenDone record(EventKind::OverTemperature, 0, 0,
                              QStringLiteral("read %1 °C, limit %2 °C, %3")
                                  .arg(ActualTemp)
                                  .arg(OverTempLimit())
                                  .arg(target.arg(Setup.SetTemp)));
  // The over-temperature is latched and the alarm raised even when a reset press failed.
  std::exception_ptr resetError;
  Press([] { ResetAllBecause(QStringLiteral("over-temperature")); }, resetError);
  Press(TempOff, resetError);
  OverTempFault = true;
  SetPortALine(AlarmLine, true);
  if (resetError) std::rethrow_exception(resetError);
}

void TripOvenFault() {
  const RecordWhenDone record(EventKind::OvenFault, 0, 0, QStringLiteral("oven fault input raised"));
  OvenFault = true;
  std::exception_ptr resetError;
  Press([] { ResetAllBecause(QStringLiteral("oven fault")); }, resetError);
  Press(TempOff, resetError);
  if (resetError) std::rethrow_exception(resetError);
}

bool NoteTemperatureReading(bool read) {
  UnreadTempCycles = read ? 0 : UnreadTempCycles + 1;
  if (!TempControlOn || UnreadTempCycles < kUnreadTempCycleLimit) return false;
  // Without a temperature there is no over-temperature supervision.
  std::exception_ptr error;
  Press(TempOff, error);
  TempControlOn = false;
  TempSensorFault = true;
  SetPortALine(AlarmLine, true);
  if (error) std::rethrow_exception(error);
  return true;
}

void ReleaseAlarmUnlessNeeded() {
  if (!AlarmNeeded()) SetPortALine(AlarmLine, false);
}

void ClearOvenFault() {
  OvenFault = false;
  RecordEvent(EventKind::OvenFaultCleared, 0, 0);
}

void OvenResetBtnClick() {
  // Recorded once the reset is done, in the reverse order of declaration.
  std::optional<RecordWhenDone> reset;
  if (!ResettingAll) reset.emplace(EventKind::OvenReset, 0, 0, QStringLiteral("by the operator"));
  std::optional<RecordWhenDone> controlOff;
  if (TempControlOn) controlOff.emplace(EventKind::TempControlOff, 0, 0, QStringLiteral("by the oven reset"));
  TempControlOn = false;
  if (ResettingAll) return;
  SetPortALine(OvenResetLine, true);
  OverTempFault = false;
  EnableTimer(Timers.OvenPulseTimer);
  if (TempSensorFault) {
    TempSensorFault = false;
    ReleaseAlarmUnlessNeeded();
  }
}

void OvenPulseTimerTimer() {
  SetPortALine(OvenResetLine, false);
  Timers.OvenPulseTimer->stop();
}

bool FaultLatched() {
  for (int z = 1; z <= kZoneCount; ++z)
    if (ZoneFault[z] || ZoneStillPowered[z]) return true;
  return OverTempFault || OvenFault;
}

void AlarmTimerTimer() {
  ReleaseAlarmUnlessNeeded();
  if (!FaultLatched()) Timers.AlarmTimer->stop();
}
