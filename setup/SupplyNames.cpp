/*
 * Builds the operator's labels for zones and supplies from the names in a given record, and puts
 * those labels into journal texts. A number out of range gives an empty label. Names are trimmed
 * first, so one made of blanks counts as missing.
 */
#include "setup/SupplyNames.h"

#include "platform/CodePage.h"
#include "platform/IndexedArray.h"
#include "setup/SetupRecord.h"

#include <QRegularExpression>

QString ZoneLabel(int zone, const TSetupRecord& names) {
  if (zone < 1 || zone > kZoneCount) return QString();
  const QString name = FromCp1252(names.ZoneNames[zone]).trimmed();
  return name.isEmpty() ? QStringLiteral("Zone %1").arg(zone) : name;
}

QString ZoneLabelWithNumber(int zone, const TSetupRecord& names) {
  if (zone < 1 || zone > kZoneCount) return QString();
  const QString number = QStringLiteral("Zone %1").arg(zone);
  const QString name = ZoneLabel(zone, names);
  return name == number || name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(name, number);
}

QString SupplyLabel(int ps, const TSetupRecord& names) {
  if (ps < 1 || ps > kPsCount) return QString();
  const int zone = ZoneOfSupply(ps);
  const QString number = QStringLiteral("Zone %1 PS%2").arg(zone).arg(RowInZone(ps));
  const QString zoneName = ZoneLabel(zone, names);
  QString psName = FromCp1252(names.PsNames[ps]).trimmed();
  const QString shortName = QStringLiteral("PS%1").arg(RowInZone(ps));
  // For the third row, a blank name, "PS3" and "PS 3" all count as the default.
  const bool defaultPsName = psName.isEmpty() || psName == shortName || psName == QStringLiteral("PS %1").arg(RowInZone(ps));
  // One name of its own is enough for the long form: "VPP" in an unnamed zone 2 gives "Zone 2, VPP
  // (Zone 2 PS3)".
  if (zoneName == QStringLiteral("Zone %1").arg(zone) && defaultPsName) return number;
  if (psName.isEmpty()) psName = shortName;
  return QStringLiteral("%1, %2 (%3)").arg(zoneName, psName, number);
}

QString WithSupplyLabels(const QString& text, const TSetupRecord& names) {
  // The lookahead stops the number from matching in part.
  static const QRegularExpression supply(QStringLiteral("(^|; )PS (\\d+)(?!\\d)"));
  QString told;
  qsizetype from = 0;
  for (QRegularExpressionMatchIterator it = supply.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const int ps = m.captured(2).toInt();
    // Such a number stays in the text, because from does not move and the next copy includes it.
    // One too large for an int converts to 0 and ends here too.
    if (ps < 1 || ps > kPsCount) continue;
    // The match includes the "; " before the supply, so it is put back.
    told += text.mid(from, m.capturedStart() - from) + m.captured(1) + SupplyLabel(ps, names);
    from = m.capturedEnd();
  }
  return told + text.mid(from);
}
