// Over-temperature and oven-fault trips, the reset of everything they cause, the oven's
// reset pulse and the alarm line's release.
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"
#include "oven/Oven.h"
#include "state/SupervisionTimers.h"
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
  Sv().ResettingAll = true;
  Sv().ResetAllCause = cause;
  for (int z = 1; z <= kZoneCount; ++z) Press([z] { ZoneResetBtnClick(z); }, firstError);
  Press(OvenResetBtnClick, firstError);
  Sv().ResettingAll = false;
  Sv().ResetAllCause.clear();
  if (firstError) std::rethrow_exception(firstError);
}

// Temperature control is marked off by the reset of everything; the oven's own regulator
// must not go on heating to the last set point either.
void TripOverTemp() {
  // The limit in force: the set point's margin, or while cooling down to a lowered set point
  // the limit that follows the falling temperature.
  const QString target = Sv().CoolingTempLimit != 0 ? QStringLiteral("cooling to %1 °C") : QStringLiteral("set %1 °C");
  const RecordWhenDone record(EventKind::OverTemperature, 0, 0,
                              QStringLiteral("read %1 °C, limit %2 °C, %3")
                                  .arg(Sv().ActualTemp)
                                  .arg(OverTempLimit())
                                  .arg(target.arg(Sv().Setup.SetTemp)));
  // The over-temperature is latched and the alarm raised even when a reset press failed.
  std::exception_ptr resetError;
  Press([] { ResetAllBecause(QStringLiteral("over-temperature")); }, resetError);
  Press(TempOff, resetError);
  Sv().OverTempFault = true;
  SetPortALine(Sv().Boards, AlarmLine, true);
  if (resetError) std::rethrow_exception(resetError);
}

void TripOvenFault() {
  const RecordWhenDone record(EventKind::OvenFault, 0, 0, QStringLiteral("oven fault input raised"));
  Sv().OvenFault = true;
  std::exception_ptr resetError;
  Press([] { ResetAllBecause(QStringLiteral("oven fault")); }, resetError);
  Press(TempOff, resetError);
  if (resetError) std::rethrow_exception(resetError);
}

bool NoteTemperatureReading(bool read) {
  Sv().UnreadTempCycles = read ? 0 : Sv().UnreadTempCycles + 1;
  if (!Sv().TempControlOn || Sv().UnreadTempCycles < kUnreadTempCycleLimit) return false;
  // Without a temperature there is no over-temperature supervision.
  std::exception_ptr error;
  Press(TempOff, error);
  Sv().TempControlOn = false;
  Sv().TempSensorFault = true;
  SetPortALine(Sv().Boards, AlarmLine, true);
  if (error) std::rethrow_exception(error);
  return true;
}

void ReleaseAlarmUnlessNeeded() {
  if (!AlarmNeeded()) SetPortALine(Sv().Boards, AlarmLine, false);
}

void ClearOvenFault() {
  Sv().OvenFault = false;
  RecordEvent(EventKind::OvenFaultCleared, 0, 0);
}

void OvenResetBtnClick() {
  // Recorded once the reset is done, in the reverse order of declaration.
  std::optional<RecordWhenDone> reset;
  if (!Sv().ResettingAll) reset.emplace(EventKind::OvenReset, 0, 0, QStringLiteral("by the operator"));
  std::optional<RecordWhenDone> controlOff;
  if (Sv().TempControlOn) controlOff.emplace(EventKind::TempControlOff, 0, 0, QStringLiteral("by the oven reset"));
  Sv().TempControlOn = false;
  if (Sv().ResettingAll) return;
  SetPortALine(Sv().Boards, OvenResetLine, true);
  Sv().OverTempFault = false;
  EnableTimer(Sv().Timers.OvenPulseTimer);
  if (Sv().TempSensorFault) {
    Sv().TempSensorFault = false;
    ReleaseAlarmUnlessNeeded();
  }
}

void OvenPulseTimerTimer() {
  SetPortALine(Sv().Boards, OvenResetLine, false);
  Sv().Timers.OvenPulseTimer->stop();
}

bool FaultLatched() {
  for (int z = 1; z <= kZoneCount; ++z)
    if (Sv().ZoneFault[z] || Sv().ZoneStillPowered[z]) return true;
  return Sv().OverTempFault || Sv().OvenFault;
}

void AlarmTimerTimer() {
  ReleaseAlarmUnlessNeeded();
  if (!FaultLatched()) Sv().Timers.AlarmTimer->stop();
}
