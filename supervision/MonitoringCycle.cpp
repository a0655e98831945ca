// The one-second monitoring cycle (Timer1). A measurement that fails does not end the
// supervision: the running zones it can no longer watch are switched off, the operator is
// told once, and the cycle keeps running so that supervision resumes when the board answers.
#include "supervision/MonitoringCycle.h"

#include "io/AnalogIn.h"
#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "io/PortIo.h"
#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "trends/TrendHistory.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/GuardPipe.h"
#include "platform/MessagePresenter.h"
#include "setup/NumberText.h"
#include "setup/SetupRecord.h"
#include "supervision/BurnInRun.h"
#include "supervision/StatusPublisher.h"
#include "zones/SwitchOffCheck.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <cmath>
#include <algorithm>
#include <optional>

namespace {
// Kept on Timer1 itself, so that each main window starts unreported.
const char* const kFailureReported = "measurementFailureReported";

struct MeasurementFailure {
  QString error;            // text of the first failed measurement
  QStringList zonesSwitchedOff;
  bool inputBoardDead = false;  // it read all ones: its fault line cannot be believed either
};

// What one cycle has to tell the operator once its supervision is done.
struct CycleReport {
  std::optional<MeasurementFailure> failure;
  std::vector<QString> stillPowered;  // zones whose switch-off the readings do not confirm
  bool tempControlStopped = false;  // the temperature could not be read for too long
};

void NoteFailure(std::optional<MeasurementFailure>& failure, const HardwareError& error) {
  if (!failure) failure = MeasurementFailure{error.text(), {}, false};
  if (dynamic_cast<const BoardNotAnswering*>(&error)) failure->inputBoardDead = true;
}

void MeasureSupply(int zone, int n) {
  const double volts = ReadPsVoltage(Sv().Boards, n, RangeOf(n));
  NoteSupplyReading(n, volts);
  const bool supervised = Sv().ZoneRunning[zone] && Sv().Setup.PsEnabled[n] != 0;
  if (std::abs(volts - Sv().Setup.SetVolts[n]) > Sv().Setup.Tolerance[n] && supervised) {
    const QString reading = SupplyReading(n, volts, Sv().Setup.SetVolts[n], Sv().Setup.Tolerance[n]);
    {
      const RecordWhenDone record(EventKind::ZoneTripped, zone, n, reading);
      TripZoneFault(zone);
    }
    NoteRunZoneTrip(zone, n, QStringLiteral("out of tolerance"), reading);
  }
  const double amps = ReadPsCurrent(Sv().Boards, n, RangeOf(n));
  Sv().PsReadings[n] = {volts, amps, false};
  RecordSupplyTrend(n, volts, amps, supervised && !Sv().ZoneFault[zone], Sv().Setup.SetVolts[n], Sv().Setup.Tolerance[n]);
}

void MarkNotMeasured(int n) { Sv().PsReadings[n].missing = true; }

// A zone whose supply cannot be measured can no longer be supervised: a running one is
// switched off, and its later supplies are not tried again this cycle. None of the
// supplies left unmeasured keeps a number on its displays.
void MeasureZone(int zone, std::optional<MeasurementFailure>& failure) {
  const std::vector<int> supplies = ZoneSupplies(zone);
  for (auto n = supplies.begin(); n != supplies.end(); ++n) {
    try {
      MeasureSupply(zone, *n);
    } catch (const HardwareError& error) {
      NoteFailure(failure, error);
      std::for_each(n, supplies.end(), MarkNotMeasured);
      if (Sv().ZoneRunning[zone]) {
        {
          const RecordWhenDone record(EventKind::ZoneTripped, zone, *n,
                                      QStringLiteral("PS %1 not measured: %2").arg(*n).arg(error.text()));
          TripZoneFault(zone);
        }
        failure->zonesSwitchedOff << FromCp1252(Sv().Setup.ZoneNames[zone]);
        NoteRunZoneTrip(zone, *n, QStringLiteral("not measured"), error.text());
      }
      return;
    }
  }
}

// The over-temperature is judged only on a temperature read in this cycle.
void WatchOvenTrips(bool temperatureRead, bool faultLineReadable) {
  if (temperatureRead && Sv().TempControlOn && AboveOverTempLimit(Sv().ActualTemp) && Sv().ActualTemp > 25 && !Sv().OverTempFault)
    TripOverTemp();
  if (!faultLineReadable) return;  // a dead board reads the line high: no trip on that
  const bool faultLine = (InPortB(Sv().Boards.AdcBase + adc::kPortB) & OvenFaultLine) != 0;
  if (faultLine && !Sv().OvenFault && !Sv().OverTempFault) {
    TripOvenFault();
  } else if (!faultLine && Sv().OvenFault) {
    ClearOvenFault();
  }
}

// Steps 3 to 10 of the cycle, after Timer1 has been stopped, after the watchdog heartbeat.
void RunCycleSteps(CycleReport& report) {
  const TrendCycle trendCycle;  // the trends take the cycle's readings as of one moment
  HeartbeatBeat(Sv().Boards, Sv().Heartbeat);
  std::optional<MeasurementFailure>& failure = report.failure;
  for (int z = 1; z <= kZoneCount; ++z) MeasureZone(z, failure);
  report.stillPowered = EndSwitchOffCycle();
  Sv().CycleClock = CurrentClock().Now();
  Sv().Timers.Timer1->start();
  bool temperatureRead = false;
  try {
    Sv().ActualTemp = ReadTemperature(Sv().Boards);
    temperatureRead = true;
  } catch (const HardwareError& error) {
    NoteFailure(failure, error);
  }
  if (Sv().ResettingAll) return;
  try {
    WatchOvenTrips(temperatureRead, !failure || !failure->inputBoardDead);
  } catch (const HardwareError& error) {  // a board that has gone cannot be read
    NoteFailure(failure, error);
  }
  Sv().LastTempReading = temperatureRead ? std::optional<int>(Sv().ActualTemp) : std::nullopt;
  if (temperatureRead) RecordTemperatureTrend(Sv().ActualTemp, Sv().TempControlOn, Sv().Setup.SetTemp);
  report.tempControlStopped = NoteTemperatureReading(temperatureRead);
  AdvanceRun();
}

QString FailureText(const MeasurementFailure& failure) {
  QString text = failure.error;
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  if (failure.zonesSwitchedOff.isEmpty())
    return text + QStringLiteral(" Readings that could not be made are shown as \"%1\".").arg(NoReadingText());
  return text + QStringLiteral(" Switched off because they can no longer be supervised: ") +
         failure.zonesSwitchedOff.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Tells the operator of the first failed cycle after a good one; quiet while it lasts.
void ReportFailure(const std::optional<MeasurementFailure>& failure) {
  QTimer* timer = Sv().Timers.Timer1;
  if (!failure) {
    if (timer->property(kFailureReported).toBool()) {
      TellGuardBoardsAnswer();  // its safe state's calibration is read afresh
      RecordEvent(EventKind::MeasurementRecovered, 0, 0);
    }
    timer->setProperty(kFailureReported, false);
    return;
  }
  if (timer->property(kFailureReported).toBool()) return;
  timer->setProperty(kFailureReported, true);
  RecordEvent(EventKind::MeasurementFailed, 0, 0, FailureText(*failure));
  HandMessageToWindow(FailureText(*failure), QStringLiteral("Error"), MessageIcon::Error);
}
}  // namespace

void Timer1Timer() {
  Sv().CycleBeganTick = TickCount();
  QTimer* timer = Sv().Timers.Timer1;
  timer->stop();
  // The guard hears from each cycle that has run, also one that ended in an error: a cycle
  // that no longer comes or never ends leaves it silent.
  const ScopeExit signOfLife([] { GiveSignOfLife(); });
  if (Sv().Boards.AdcBase == 0) return;
  CycleReport report;
  try {
    RunCycleSteps(report);
  } catch (...) {
    timer->start();  // whatever went wrong, the next cycle comes
    PublishStatus();
    throw;
  }
  PublishStatus();  // what the cycle measured, before any message about it
  ReportFailure(report.failure);
  for (const QString& message : report.stillPowered) HandMessageToWindow(message, QStringLiteral("Error"), MessageIcon::Error);
  if (report.tempControlStopped)
    HandMessageToWindow(QStringLiteral("Temperature control switched off and alarm raised: the oven temperature could not be "
                               "read in %1 monitoring cycles in a row.")
                    .arg(kUnreadTempCycleLimit),
                QStringLiteral("Error"), MessageIcon::Error);
  JournalHeartbeat();
}
