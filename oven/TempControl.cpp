// Temperature control: the set point written to the oven's set-point output and the
// button that switches control on and off.
#include "io/AnalogOut.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "setup/NumberText.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kFullScaleCode = 4096.0;
}  // namespace

long long NextCoolingLimit(long long limit, int reading, int setTemp) {
  if (limit == 0) return 0;
  const long long next = std::min(limit, static_cast<long long>(reading) + kOverTempMargin);
  return next <= static_cast<long long>(setTemp) + kOverTempMargin ? 0 : next;
}

long long OverTempLimit() {
  return Sv().CoolingTempLimit != 0 ? Sv().CoolingTempLimit : static_cast<long long>(Sv().Setup.SetTemp) + kOverTempMargin;
}

bool AboveOverTempLimit(int reading) {
  Sv().CoolingTempLimit = static_cast<int>(NextCoolingLimit(Sv().CoolingTempLimit, reading, Sv().Setup.SetTemp));
  return reading > OverTempLimit();
}

QString CoolingText() {
  if (!Sv().TempControlOn || Sv().CoolingTempLimit == 0) return {};
  return QStringLiteral("cooling to %1 °C, limit %2 °C").arg(Sv().Setup.SetTemp).arg(Sv().CoolingTempLimit);
}

namespace {
// A chamber still hotter than the new set point allows is let cool down to it.
void LimitForCoolingChamber() {
  const long long limit = static_cast<long long>(Sv().ActualTemp) + kOverTempMargin;
  Sv().CoolingTempLimit = Sv().ActualTemp > static_cast<long long>(Sv().Setup.SetTemp) + kOverTempMargin ? static_cast<int>(limit) : 0;
}
}  // namespace

bool TempOn(const QString& setTempText) {
  const int t = TryStrToInt(setTempText).value_or(-1);
  Sv().Setup.SetTemp = t;  // kept even when refused: it is saved with the setup
  if (t < 0 || t > kMaxSetTemp) return false;
  WriteTempDac(Sv().Boards, static_cast<int>(std::nearbyint(t / double(kMaxSetTemp) * kFullScaleCode)));
  return true;
}

bool TempOff() {
  WriteTempDac(Sv().Boards, kTempOffCount);
  return true;
}

QString TempOnOffBtnClick(const QString& setTempText) {
  if (Sv().OverTempFault) return {};
  if (Sv().TempControlOn) {
    if (TempOff()) {
      Sv().TempControlOn = false;
      RecordEvent(EventKind::TempControlOff, 0, 0, QStringLiteral("by the operator"));
    }
    return {};
  }
  if (!TempOn(setTempText)) return QStringLiteral("Error in Set Temp");
  Sv().TempControlOn = true;
  LimitForCoolingChamber();
  CommitSetup();  // the set temperature just stored
  RecordEvent(EventKind::TempControlOn, 0, 0, QStringLiteral("set point %1 °C").arg(Sv().Setup.SetTemp));
  return {};
}

bool ChangeSetPoint(int setTemp) {
  if (!Sv().TempControlOn || Sv().OverTempFault || setTemp < 0 || setTemp > kMaxSetTemp) return false;
  if (!TempOn(QString::number(setTemp))) return false;
  LimitForCoolingChamber();
  return true;
}
