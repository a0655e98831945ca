// Temperature control: the set point written to the oven's set-point output and the
// button that switches control on and off.
#include "io/AnalogOut.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/MessagePresenter.h"
#include "setup/NumberText.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"

#include <QString>
#include <cmath>

namespace {
constexpr int kMaxSetTemp = 200;
constexpr double kFullScaleCode = 4096.0;
}  // namespace

bool TempOn(const QString& setTempText) {
  const int t = TryStrToInt(setTempText).value_or(-1);
  Setup.SetTemp = t;  // kept even when refused: it is saved with the setup
  if (t < 0 || t > kMaxSetTemp) {
    ShowMessage(QStringLiteral("Error in Set Temp"), QStringLiteral("Error"), MessageIcon::Error);
    return false;
  }
  WriteTempDac(static_cast<int>(std::nearbyint(t / double(kMaxSetTemp) * kFullScaleCode)));
  return true;
}

bool TempOff() {
  WriteTempDac(kTempOffCount);
  return true;
}

void TempOnOffBtnClick(const QString& setTempText) {
  if (OverTempFault) return;
  if (!TempControlOn) {
    if (TempOn(setTempText)) {
      TempControlOn = true;
      CommitSetup();  // the set temperature just stored
      RecordEvent(EventKind::TempControlOn, 0, 0, QStringLiteral("set point %1 °C").arg(Setup.SetTemp));
    }
  } else if (TempOff()) {
    TempControlOn = false;
    RecordEvent(EventKind::TempControlOff, 0, 0, QStringLiteral("by the operator"));
  }
}
