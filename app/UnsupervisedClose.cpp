#include "app/UnsupervisedClose.h"

#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "oven/Oven.h"
#include "supervision/StatusPublisher.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "zones/Zones.h"

#include <QStringList>

namespace {
// "A", "A and B", "A, B and C".
QString Enumeration(const QStringList& items) {
  if (items.size() < 2) return items.join(QString());
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QStringList ZoneLabels(const std::vector<int>& zones) {
  QStringList labels;
  for (int zone : zones) labels << ZoneLabel(zone);
  return labels;
}
}  // namespace

OutputsLeftOn CurrentOutputsLeftOn() {
  OutputsLeftOn outputs;
  outputs.switchingZone = ZoneBeingSwitched();
  outputs.switchingUp = outputs.switchingZone != 0 && outputs.switchingZone == SequencingZone;
  for (int zone = 1; zone <= kZoneCount; ++zone)
    if (ZoneRunning[zone] && zone != outputs.switchingZone) outputs.runningZones.push_back(zone);
  outputs.tempControlOn = TempControlOn;
  outputs.setTemp = Setup.SetTemp;
  outputs.vppOn = VppOn;
  return outputs;
}

QString UnsupervisedCloseQuestion(const OutputsLeftOn& outputs) {
  QStringList facts;
  if (!outputs.runningZones.empty())
    facts << Enumeration(ZoneLabels(outputs.runningZones)) +
                 (outputs.runningZones.size() == 1 ? QStringLiteral(" is powered.") : QStringLiteral(" are powered."));
  if (outputs.switchingZone != 0)
    facts << QStringLiteral("%1 is being switched %2; closing now sets its supplies to 0 V at once.")
                 .arg(ZoneLabel(outputs.switchingZone),
                      outputs.switchingUp ? QStringLiteral("on") : QStringLiteral("off"));
  if (outputs.tempControlOn) facts << QStringLiteral("Temperature control is on at %1 °C.").arg(outputs.setTemp);
  if (outputs.vppOn) facts << QStringLiteral("V++ is on.");
  return facts.join(QLatin1Char('\n')) +
         QStringLiteral("\n\nOnce the program has closed, nothing supervises the oven: no supply is checked, no zone "
                        "trips and no over-temperature or oven fault is acted on.\n\n"
                        "Close the program and leave the oven running unsupervised?");
}

QString LeftOnDetails(const OutputsLeftOn& outputs) {
  QStringList parts;
  if (!outputs.runningZones.empty())
    parts << ZoneLabels(outputs.runningZones).join(QStringLiteral(", ")) + QStringLiteral(" powered");
  if (outputs.tempControlOn) parts << QStringLiteral("temperature control on at %1 °C").arg(outputs.setTemp);
  if (outputs.vppOn) parts << QStringLiteral("V++ on");
  return parts.isEmpty() ? QString() : QStringLiteral("left on: ") + parts.join(QStringLiteral("; "));
}

CloseChoice ConfirmUnsupervisedClose() {
  const OutputsLeftOn outputs = CurrentOutputsLeftOn();
  if (!outputs.needSupervision()) return CloseChoice::Close;
  // Timer1 runs while the question is up, as in any box: also in a sequence's pause, whose
  // monitoring cycle restarts it before the close can come.
  switch (AskQuestion(UnsupervisedCloseQuestion(outputs), QStringLiteral("Close"), kSwitchOffAndClose)) {
    case Answer::Yes: return CloseChoice::Close;
    case Answer::Third: return CloseChoice::SwitchOffAndClose;
    case Answer::No: break;
  }
  return CloseChoice::KeepOpen;
}

QString SwitchEverythingOff(bool& ok) {
  ok = true;
  QStringList done;
  QStringList stopped;
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (!ZoneRunning[zone]) continue;
    if (!PowerDownZone(zone)) {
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
