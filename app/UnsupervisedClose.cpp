#include "app/UnsupervisedClose.h"

#include "io/RunFlags.h"
#include "platform/CodePage.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "zones/Zones.h"

#include <QStringList>

namespace {
// The zone's name as the panel shows it; its number when the name is blank.
QString ZoneLabel(int zone) {
  const QString name = FromCp1252(Setup.ZoneNames[zone]).trimmed();
  return name.isEmpty() ? QStringLiteral("Zone %1").arg(zone) : name;
}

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

bool ConfirmUnsupervisedClose() {
  const OutputsLeftOn outputs = CurrentOutputsLeftOn();
  if (!outputs.needSupervision()) return true;
  // Timer1 runs while the question is up, as in any box: also in a sequence's pause, whose
  // monitoring cycle restarts it before the close can come.
  return AskQuestion(UnsupervisedCloseQuestion(outputs), QStringLiteral("Close")) == Answer::Yes;
}
