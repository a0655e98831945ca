/*
 * Turns the differences between two log setups into readable texts and puts a new setup in force.
 * ApplyLogSetup journals those texts as one event, then hands the record on to be saved; an
 * unchanged record is saved too but leaves no event.
 */
#include "logging/LogSetupChanges.h"

#include "journal/Journal.h"
#include "logging/LogFiles.h"
#include "platform/RecordWriter.h"
#include "state/SupervisionState.h"

namespace {
QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

void AddChange(QStringList& changes, const QString& what, const QString& before, const QString& after) {
  // One arg call with all three texts fills them in a single pass, so a customer named "%2" stays
  // as typed.
  if (before != after) changes << QStringLiteral("%1 %2 -> %3").arg(what, before, after);
}

// "PS 7b": the supply and the row letter of a log row.
QString RowName(int k) { return QStringLiteral("PS %1%2").arg(k / kLogRowsPerPs + 1).arg(QChar(u'a' + k % kLogRowsPerPs)); }
}  // namespace

QStringList DescribeLogSetupChanges(const TLogSetupRecord& before, const TLogSetupRecord& after) {
  QStringList changes;
  AddChange(changes, QStringLiteral("log file"), Quoted(LogFieldText(before.LogFileName)), Quoted(LogFieldText(after.LogFileName)));
  for (int k = 0; k < kLogRowCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    AddChange(changes, RowName(k) + QStringLiteral(" customer"), Quoted(LogFieldText(before.Customers[i])),
              Quoted(LogFieldText(after.Customers[i])));
    AddChange(changes, RowName(k) + QStringLiteral(" job"), Quoted(LogFieldText(before.JobNumbers[i])),
              Quoted(LogFieldText(after.JobNumbers[i])));
    // Any nonzero value counts as logged, so 1 against 255 is no change.
    const auto logged = [](uint8_t v) { return v ? QStringLiteral("logged") : QStringLiteral("not logged"); };
    AddChange(changes, RowName(k), logged(before.RowLogged[i]), logged(after.RowLogged[i]));
  }
  return changes;
}

void ApplyLogSetup(const TLogSetupRecord& record) {
  // Compared before the assignment below, after which both records would be equal and no change
  // would be found.
  const QStringList changes = DescribeLogSetupChanges(Sv().LogSetup, record);
  Sv().LogSetup = record;
  if (!changes.isEmpty()) RecordEvent(EventKind::SettingsChanged, 0, 0, changes.join(QStringLiteral("; ")));
  SaveRecordSoon(LogSetupFile(), EncodeLogSetup(Sv().LogSetup));
}
