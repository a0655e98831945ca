#include "supervision/SwitchOffAtClose.h"

#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "zones/Zones.h"

#include <QStringList>
#include <memory>

OutputsLeftOn CurrentOutputsLeftOn() {
  OutputsLeftOn outputs;
  outputs.switchingZone = ZoneBeingSwitched();
  outputs.switchingUp = outputs.switchingZone != 0 && outputs.switchingZone == Sv().SequencingZone;
  for (int zone = 1; zone <= kZoneCount; ++zone)
    if (Sv().ZoneRunning[zone] && zone != outputs.switchingZone) outputs.runningZones.push_back(zone);
  outputs.tempControlOn = Sv().TempControlOn;
  outputs.setTemp = Sv().Setup.SetTemp;
  outputs.vppOn = Sv().VppOn;
  return outputs;
}

namespace {
// The switch-off in progress: the zones powered down so far, and whether every one went off.
struct SwitchingOff {
  QStringList stopped;
  bool ok = true;
  std::function<void(bool ok, const QString& switchedOff)> done;
};

// Temperature control and V++ off once every zone is down; done is told what went off.
void SwitchOvenOff(SwitchingOff& off) {
  QStringList done;
  if (!off.stopped.isEmpty()) done << off.stopped.join(QStringLiteral(", ")) + QStringLiteral(" powered down");
  RunHandler([&] {
    if (Sv().TempControlOn) {
      TempOff();
      Sv().TempControlOn = false;
      RecordEvent(EventKind::TempControlOff, 0, 0, QStringLiteral("by switch off and close"));
      done << QStringLiteral("temperature control off");
    }
    if (Sv().VppOn) {
      vppButtonClick();
      done << QStringLiteral("V++ off");
    }
  });
  PublishStatus();
  off.done(off.ok, done.join(QStringLiteral("; ")));
}

// Powers the first running zone down, and when it has ended the next; then the oven's outputs.
void PowerDownNext(const std::shared_ptr<SwitchingOff>& off) {
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (!Sv().ZoneRunning[zone]) continue;
    const bool begun = PowerDownZone(zone, [off, zone](PowerDownEnd end) {
      if (end == PowerDownEnd::EndedForClose) return;  // the window has gone: nothing more is switched
      if (end == PowerDownEnd::Off) {
        Sv().ZoneStarted[zone] = false;
        RecordEvent(EventKind::ZoneStopped, zone, 0, QStringLiteral("by switch off and close"));
        off->stopped << ZoneLabel(zone);
      } else {
        off->ok = false;  // tripped and still powered, or failed: it needs the program
      }
      PowerDownNext(off);
    });
    if (begun) return;
  }
  SwitchOvenOff(*off);
}
}  // namespace

void SwitchEverythingOffOnceIdle(std::function<void(bool ok, const QString& switchedOff)> done) {
  auto off = std::make_shared<SwitchingOff>();
  off->done = std::move(done);
  LaterInSupervision([off] { WhenNoSequence([off] { PowerDownNext(off); }); });
}
