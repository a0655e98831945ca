#pragma once
// Oven control: temperature set point, over-temperature and oven-fault trips, the alarm and
// reset lines, the flashing fault pictures, and the V++ switch.

class QObject;
class QString;

// Temperature control. TempOn checks the set point as typed, stores it in Setup and writes it
// to the set-point output; TempOff writes 0. Both return success.
bool TempOn(const QString& setTempText);
bool TempOff();

// Trips and clears evaluated by the monitoring cycle. Both trips write the set-point output
// as the operator's Off does.
void TripOverTemp();
void TripOvenFault();
void ClearOvenFault();
// Presses every zone's Reset button and the oven's Reset button. Every press runs even when
// an earlier one fails; ResettingAll is clear again on return, and the first error of a
// press is then rethrown.
void ResetAll();
// Follows the outcome of the monitoring cycle's temperature reading. Temperature control
// that has not seen the temperature for kUnreadTempCycleLimit cycles in a row is switched
// off as the operator's Off does and the alarm line is driven until the oven's Reset;
// true in the cycle that does so.
constexpr int kUnreadTempCycleLimit = 3;
bool NoteTemperatureReading(bool read);

// The oven's buttons: temperature control On/Off (with the set temperature as typed), Reset,
// and V++ On/Off.
void TempOnOffBtnClick(const QString& setTempText);
void OvenResetBtnClick();
void vppButtonClick();
// Releases the alarm line unless a latched over-temperature, an unread temperature or a
// missing guard still needs it.
void ReleaseAlarmUnlessNeeded();
// Timer handlers.
void OvenPulseTimerTimer(QObject* sender);
void flashTimerTimer(QObject* sender);

// Connects the flash and pulse timers.
void ConnectOvenTimers();
