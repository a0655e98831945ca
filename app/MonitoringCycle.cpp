// The one-second monitoring cycle (Timer1). A measurement that fails does not end the
// supervision: the running zones it can no longer watch are switched off, the operator is
// told once, and the cycle keeps running so that supervision resumes when the board answers.
#include "app/MonitoringCycle.h"

#include "io/AnalogIn.h"
#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "io/PortIo.h"
#include "io/RunFlags.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "zones/Zones.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <cmath>
#include <optional>

namespace {
// Kept on Timer1 itself, so that each main window starts unreported.
const char* const kFailureReported = "measurementFailureReported";

struct MeasurementFailure {
  QString error;            // text of the first failed measurement
  QStringList zonesSwitchedOff;
  bool inputBoardDead = false;  // it read all ones: its fault line cannot be believed either
};

void NoteFailure(std::optional<MeasurementFailure>& failure, const HardwareError& error) {
  if (!failure) failure = MeasurementFailure{error.text(), {}, false};
  if (dynamic_cast<const BoardNotAnswering*>(&error)) failure->inputBoardDead = true;
}

void MeasureSupply(int zone, int n) {
  const double volts = ReadPsVoltage(n);
  if (std::abs(volts - Setup.SetVolts[n]) > Setup.Tolerance[n] && ZoneRunning[zone] && Setup.PsEnabled[n] != 0)
    TripZoneFault(zone);
  Controls.PsVoltDisplays[n]->setText(FormatFixed2(volts));
  Controls.PsAmpDisplays[n]->setText(FormatFixed2(ReadPsCurrent(n)));
}

// A zone whose supply cannot be measured can no longer be supervised: a running one is
// switched off, and its later supplies are not tried again this cycle.
void MeasureZone(int zone, std::optional<MeasurementFailure>& failure) {
  for (int n : ZoneSupplies(zone)) {
    try {
      MeasureSupply(zone, n);
    } catch (const HardwareError& error) {
      NoteFailure(failure, error);
      if (ZoneRunning[zone]) {
        TripZoneFault(zone);
        failure->zonesSwitchedOff << Controls.ZoneGroupBoxes[zone]->title();
      }
      return;
    }
  }
}

QString ClockText(const QDateTime& now) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(now.date(), QLocale::ShortFormat);
  const QTime time = now.time();
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
    text += QLatin1Char(' ') + locale.toString(time, QLocale::LongFormat);
  return text;
}

void WatchOvenTrips(bool faultLineReadable) {
  if (TempControlOn && ActualTemp > static_cast<long long>(Setup.SetTemp) + 4 && ActualTemp > 25 && !OverTempFault)
    TripOverTemp();
  if (!faultLineReadable) return;  // a dead board reads the line high: no trip on that
  const bool faultLine = (InPortB(AdcBase + adc::kPortB) & OvenFaultLine) != 0;
  if (faultLine && !OvenFault && !OverTempFault) {
    TripOvenFault();
  } else if (!faultLine && OvenFault) {
    ClearOvenFault();
  }
}

// Steps 3 to 10 of the cycle, after Timer1 has been stopped, after the watchdog heartbeat.
void RunCycleSteps(std::optional<MeasurementFailure>& failure) {
  HeartbeatBeat();
  for (int z = 1; z <= kZoneCount; ++z) MeasureZone(z, failure);
  Controls.TimeDisplayMemo->setPlainText(ClockText(CurrentClock().Now()));
  Controls.Timer1->start();
  bool temperatureRead = false;
  try {
    ActualTemp = ReadTemperature();
    temperatureRead = true;
  } catch (const HardwareError& error) {
    NoteFailure(failure, error);
  }
  if (ResettingAll) return;
  try {
    WatchOvenTrips(!failure || !failure->inputBoardDead);
  } catch (const HardwareError& error) {  // a board that has gone cannot be read
    NoteFailure(failure, error);
  }
  if (temperatureRead) Controls.ActualTempEdit->setText(QString::number(ActualTemp));
}

QString FailureText(const MeasurementFailure& failure) {
  QString text = failure.error;
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  if (failure.zonesSwitchedOff.isEmpty()) return text + QStringLiteral(" The readings shown are not up to date.");
  return text + QStringLiteral(" Switched off because they can no longer be supervised: ") +
         failure.zonesSwitchedOff.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Tells the operator of the first failed cycle after a good one; quiet while it lasts.
void ReportFailure(const std::optional<MeasurementFailure>& failure) {
  QTimer* timer = Controls.Timer1;
  if (!failure) {
    timer->setProperty(kFailureReported, false);
    return;
  }
  if (timer->property(kFailureReported).toBool()) return;
  timer->setProperty(kFailureReported, true);
  ShowMessage(FailureText(*failure), QStringLiteral("Error"), MessageIcon::Error);
}
}  // namespace

void Timer1Timer() {
  QTimer* timer = Controls.Timer1;
  timer->stop();
  if (AdcBase == 0) return;
  std::optional<MeasurementFailure> failure;
  try {
    RunCycleSteps(failure);
  } catch (...) {
    timer->start();  // whatever went wrong, the next cycle comes
    throw;
  }
  ReportFailure(failure);
}
