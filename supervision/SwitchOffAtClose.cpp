/*
 * Reports which outputs a close would leave on and switches them off in order: running zones,
 * temperature control, then V++. SwitchEverythingOffOnceIdle queues itself to supervision until no
 * zone is being switched, runs SwitchEverythingOff there and passes the outcome to its callback.
 */
#include "supervision/SwitchOffAtClose.h"

#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "zones/Zones.h"

#include <QStringList>

OutputsLeftOn CurrentOutputsLeftOn() {
  OutputsLeftOn outputs;
  outputs.switchingZone = ZoneBeingSwitched();
  // The zone being switched is going up when it is also SequencingZone; with no zone being
  // switched this stays false.
  outputs.switchingUp = outputs.switchingZone != 0 && outputs.switchingZone == SequencingZone;
  // The zone being switched is left out here because switchingZone already reports it.
  for (int zone = 1; zone <= kZoneCount; ++zone)
    if (ZoneRunning[zone] && zone != outputs.switchingZone) outputs.runningZones.push_back(zone);
  outputs.tempControlOn = TempControlOn;
  outputs.setTemp = Setup.SetTemp;
  outputs.vppOn = VppOn;
  return outputs;
}

QString SwitchEverythingOff(bool& ok) {
  ok = true;
  QStringList done;
  QStringList stopped;
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (!ZoneRunning[zone]) continue;
    if (!PowerDownZone(zone)) {
      // The remaining zones are still powered down after a failure, and this zone stays marked as
      // started.
      ok = false;  // tripped and still powered: it needs the program
      continue;
    }
    ZoneStarted[zone] = false;
    RecordEvent(EventKind::ZoneStopped, zone, 0, QStringLiteral("by switch off and close"));
    stopped << ZoneLabel(zone);
  }
  if (!stopped.isEmpty()) done << stopped.join(QStringLiteral(", ")) + QStringLiteral(" powered down");
  if (TempControlOn) {
    TempOff();
    TempControlOn = false;
    RecordEvent(EventKind::TempControlOff, 0, 0, QStringLiteral("by switch off and close"));
    done << QStringLiteral("temperature control off");
  }
  if (VppOn) {
    vppButtonClick();
    done << QStringLiteral("V++ off");
  }
  PublishStatus();
  return done.join(QStringLiteral("; "));
}

void SwitchEverythingOffOnceIdle(std::function<void(bool ok, const QString& switchedOff)> done) {
  LaterInSupervision([done = std::move(done)] {
    // Queues a fresh look instead of waiting in place, which would hold up the very sequence it
    // waits for.
    if (ZoneBeingSwitched() != 0) return SwitchEverythingOffOnceIdle(done);
    bool ok = false;
    QString switchedOff;
    RunHandler([&] { switchedOff = SwitchEverythingOff(ok); });
    done(ok, switchedOff);
  });
}
