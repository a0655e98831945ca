/*
 * Turns the outputs a close would leave on into a question for the operator or a line for the
 * journal, and the operator's answer into a CloseChoice. Both texts gather one phrase for each
 * output that is on and join them at the end, so an output that is off leaves no gap. The question
 * is built and asked only after needSupervision() says it is due; the text functions do not check
 * that themselves.
 */
#include "app/UnsupervisedClose.h"

#include "platform/MessagePresenter.h"
#include "setup/SupplyNames.h"

#include <QStringList>

namespace {
// "A", "A and B", "A, B and C".
QString Enumeration(const QStringList& items) {
  // Keeps last() below from being called on an empty list: no items give an empty text, one item
  // gives itself.
  if (items.size() < 2) return items.join(QString());
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QStringList ZoneLabels(const std::vector<int>& zones, const TSetupRecord& names) {
  QStringList labels;
  for (int zone : zones) labels << ZoneLabel(zone, names);
  return labels;
}
}  // namespace

QString UnsupervisedCloseQuestion(const OutputsLeftOn& outputs, const TSetupRecord& names) {
  QStringList facts;
  if (!outputs.runningZones.empty())
    facts << Enumeration(ZoneLabels(outputs.runningZones, names)) +
                 (outputs.runningZones.size() == 1 ? QStringLiteral(" is powered.") : QStringLiteral(" are powered."));
  // Zone 0 means no zone is being switched. A switching zone gets its own line because its
  // supplies drop to 0 V instead of staying on.
  if (outputs.switchingZone != 0)
    facts << QStringLiteral("%1 is being switched %2; closing now sets its supplies to 0 V at once.")
                 .arg(ZoneLabel(outputs.switchingZone, names),
                      outputs.switchingUp ? QStringLiteral("on") : QStringLiteral("off"));
  if (outputs.tempControlOn) facts << QStringLiteral("Temperature control is on at %1 °C.").arg(outputs.setTemp);
  if (outputs.vppOn) facts << QStringLiteral("V++ is on.");
  return facts.join(QLatin1Char('\n')) +
         QStringLiteral("\n\nOnce the program has closed, nothing supervises the oven: no supply is checked, no zone "
                        "trips and no over-temperature or oven fault is acted on.\n\n"
                        "Close the program and leave the oven running unsupervised?");
}

QString LeftOnDetails(const OutputsLeftOn& outputs, const TSetupRecord& names) {
  QStringList parts;
  if (!outputs.runningZones.empty())
    parts << ZoneLabels(outputs.runningZones, names).join(QStringLiteral(", ")) + QStringLiteral(" powered");
  if (outputs.tempControlOn) parts << QStringLiteral("temperature control on at %1 °C").arg(outputs.setTemp);
  if (outputs.vppOn) parts << QStringLiteral("V++ on");
  // Semicolons part the entries because the zone labels inside the first are already parted by
  // commas. The prefix is added only when there is an entry, so callers can test for an empty
  // text.
  return parts.isEmpty() ? QString() : QStringLiteral("left on: ") + parts.join(QStringLiteral("; "));
}

CloseChoice ConfirmUnsupervisedClose(const OutputsLeftOn& outputs, const TSetupRecord& names) {
  if (!outputs.needSupervision()) return CloseChoice::Close;
  // Supervision goes on while the question is up: it does not wait for the window.
  switch (AskQuestion(UnsupervisedCloseQuestion(outputs, names), QStringLiteral("Close"), kSwitchOffAndClose)) {
    case Answer::Yes: return CloseChoice::Close;
    case Answer::Third: return CloseChoice::SwitchOffAndClose;
    // No, like a value without a case, ends in KeepOpen, so only an explicit answer closes the
    // program.
    case Answer::No: break;
  }
  return CloseChoice::KeepOpen;
}

