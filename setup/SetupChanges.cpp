/*
 * Turns edits of the setup record into a saved file and one journal event. WithSupplySettings and
 * WithNames build a merged record from their arguments alone; ChangeSetup lets its caller alter
 * the shared Sv().Setup, commits it, and hands the states before and after to
 * DescribeSetupChanges. Fields not compared there, such as SetVolts, are saved without an event.
 */
#include "setup/SetupChanges.h"

#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "setup/SetupFile.h"
#include "state/SupervisionState.h"

namespace {
struct PsField {
  const char* label;
  QString (*text)(const TSetupRecord&, int ps);
};

QString Number(int32_t value) { return QString::number(value); }

// Tenths are shown as volts, so 125 reads "12.5". The quotes keep an empty name visible in the
// journal.
const PsField kPsFields[] = {
    {"min volts", [](const TSetupRecord& r, int n) { return Number(r.MinVolts[n]); }},
    {"max volts", [](const TSetupRecord& r, int n) { return QString::number(r.MaxVoltsTenths[n] / 10.0, 'f', 1); }},
    {"full scale", [](const TSetupRecord& r, int n) { return Number(r.FullScale[n]); }},
    {"max amps", [](const TSetupRecord& r, int n) { return Number(r.MaxAmps[n]); }},
    {"current range", [](const TSetupRecord& r, int n) { return Number(r.AmpsRange[n]); }},
    {"name", [](const TSetupRecord& r, int n) { return QLatin1Char('"') + FromCp1252(r.PsNames[n]) + QLatin1Char('"'); }},
};

void AddChange(QStringList& changes, const QString& what, const QString& before, const QString& after) {
  // The values are compared as text, after formatting. The three-argument arg() fills all places
  // in one pass, so a name containing "%2" stays as typed.
  if (before != after) changes << QStringLiteral("%1 %2 -> %3").arg(what, before, after);
}
}  // namespace

QStringList DescribeSetupChanges(const TSetupRecord& before, const TSetupRecord& after) {
  QStringList changes;
  for (int n = 1; n <= kPsCount; ++n)
    for (const PsField& field : kPsFields)
      AddChange(changes, QStringLiteral("PS %1 %2").arg(n).arg(QLatin1String(field.label)), field.text(before, n),
                field.text(after, n));
  for (int z = 1; z <= kZoneCount; ++z)
    AddChange(changes, QStringLiteral("Zone %1 name").arg(z), QLatin1Char('"') + FromCp1252(before.ZoneNames[z]) + QLatin1Char('"'),
              QLatin1Char('"') + FromCp1252(after.ZoneNames[z]) + QLatin1Char('"'));
  AddChange(changes, QStringLiteral("power delay ms"), Number(static_cast<int32_t>(before.PowerDelayMs)),
            Number(static_cast<int32_t>(after.PowerDelayMs)));
  return changes;
}

void ChangeSetup(const std::function<void(TSetupRecord&)>& change) {
  // This must be a copy: change works on Setup in place, and a reference would make both sides of
  // the comparison equal.
  const TSetupRecord before = Sv().Setup;
  change(Sv().Setup);
  CommitSetup();
  const QStringList changes = DescribeSetupChanges(before, Sv().Setup);
  // WithSupplyLabels relies on this "; " and on "PS n" starting a part to find the supplies in the
  // text.
  if (!changes.isEmpty()) RecordEvent(EventKind::SettingsChanged, 0, 0, changes.join(QStringLiteral("; ")));
}

TSetupRecord WithSupplySettings(TSetupRecord record, const TSetupRecord& asked, const std::function<bool(int ps)>& keep) {
  for (int n = 1; n <= kPsCount; ++n) {
    // An empty keep holds nothing back, so every supply is taken from asked.
    if (keep && keep(n)) continue;
    record.MinVolts[n] = asked.MinVolts[n];
    record.MaxVoltsTenths[n] = asked.MaxVoltsTenths[n];
    record.FullScale[n] = asked.FullScale[n];
    record.MaxAmps[n] = asked.MaxAmps[n];
    record.AmpsRange[n] = asked.AmpsRange[n];
  }
  record.PowerDelayMs = asked.PowerDelayMs;
  return record;
}

TSetupRecord WithNames(TSetupRecord record, const NamesRecord& names) {
  record.ZoneNames = names.zones;
  record.PsNames = names.supplies;
  return record;
}
