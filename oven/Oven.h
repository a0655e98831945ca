#pragma once
// Oven control: temperature set point, over-temperature and oven-fault trips, the alarm and
// reset lines, and the V++ switch.

#include <QString>

class QString;

// The highest set point the oven takes, whole degrees Celsius; the lowest is 0.
inline constexpr int kMaxSetTemp = 200;

// Temperature control. TempOn checks the set point as typed, stores it in Setup and writes it
// to the set-point output (false for a set point refused: not a whole number 0..kMaxSetTemp);
// TempOff writes 0. Both return success.
bool TempOn(const QString& setTempText);
bool TempOff();

// A new set point while control is on (a burn-in run's profile), written as TempOn writes it;
// the over-temperature limit follows it as when the operator switches control on at that set
// point: a chamber hotter than it allows is let cool down to it. False (nothing written) while
// control is off or an over-temperature is latched, or for a set point TempOn refuses.
bool ChangeSetPoint(int setTemp);

// The over-temperature limit. Normally the set point + 4; when control goes on with the chamber
// above that (a lowered set point while hot), the limit starts at the reading + 4 and follows
// the chamber down as it cools until it reaches the set point + 4. A chamber that rises above
// the limit in force trips.
inline constexpr int kOverTempMargin = 4;
// The next cooling limit after a reading; 0 once the chamber has cooled to the set point's own
// limit (or when none applied).
long long NextCoolingLimit(long long limit, int reading, int setTemp);
// The limit in force now.
long long OverTempLimit();
// Follows the chamber with the cycle's reading; true when it is above the limit in force.
bool AboveOverTempLimit(int reading);
// "cooling to 72 °C, limit 80 °C" while a cooling limit applies; empty otherwise.
QString CoolingText();

// Trips and clears evaluated by the monitoring cycle. Both trips write the set-point output
// as the operator's Off does.
void TripOverTemp();
void TripOvenFault();
void ClearOvenFault();
// Presses every zone's Reset button and the oven's Reset button. Every press runs even when
// an earlier one fails; ResettingAll is clear again on return, and the first error of a
// press is then rethrown. The cause ("over-temperature") is what the reset zones show.
void ResetAllBecause(const QString& cause);
inline void ResetAll() { ResetAllBecause(QString()); }
// Follows the outcome of the monitoring cycle's temperature reading. Temperature control
// that has not seen the temperature for kUnreadTempCycleLimit cycles in a row is switched
// off as the operator's Off does and the alarm line is driven until the oven's Reset;
// true in the cycle that does so.
constexpr int kUnreadTempCycleLimit = 3;
bool NoteTemperatureReading(bool read);

// The oven's buttons: temperature control On/Off (with the set temperature as typed), Reset,
// and V++ On/Off. The On/Off button returns what refused it for the operator ("Error in Set
// Temp"), empty when nothing did.
QString TempOnOffBtnClick(const QString& setTempText);
void OvenResetBtnClick();
void vppButtonClick();
// Releases the alarm line unless something still needs it (AlarmNeeded).
void ReleaseAlarmUnlessNeeded();
// Whether a fault is latched: an over-temperature, an oven fault, a tripped zone or one whose
// switch-off is not confirmed. While one is, the alarm timer runs, as the fault pictures flash.
bool FaultLatched();
// Timer handlers: the end of the oven's reset pulse; the alarm line's release tick, which
// releases the alarm unless something still needs it and stops once no fault is latched, so
// that an operator's Reset releases it at the tick after the Reset, not at the Reset itself.
void OvenPulseTimerTimer();
void AlarmTimerTimer();
