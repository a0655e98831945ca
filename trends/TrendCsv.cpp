/*
 * Merges the stored slots of several signals into one table and saves it as text. The history is
 * read column by column, and an ordered map keyed by slot time lines the values up, so signals
 * recorded at different times still share the rows.
 */
#include "trends/TrendCsv.h"

#include "journal/JournalFile.h"

#include <QDateTime>
#include <QSaveFile>
#include <map>

namespace {
// Seven significant digits hide the noise of widening a float: 3.3f prints as 3.3, not 3.2999999.
QString Number(float value) { return std::isnan(value) ? QString() : QString::number(double(value), 'g', 7); }
}  // namespace

QByteArray TrendCsv(const TrendHistory& history, const std::vector<TrendColumn>& columns, int64_t from, int64_t to) {
  QStringList header{QStringLiteral("time")};
  // Row time -> the cells of every column (min, max), filled where the signal has a slot.
  std::map<int64_t, QStringList> rows;
  const auto emptyRow = [&] { return QStringList(qsizetype(2 * columns.size()), QString()); };
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const TrendColumn& column = columns[c];
    header << CsvField(QStringLiteral("%1 min (%2)").arg(column.name, column.unit))
           << CsvField(QStringLiteral("%1 max (%2)").arg(column.name, column.unit));
    for (const TrendHistory::Slot& slot : history.storedSlots(column.signal, from, to)) {
      // Skipped before the row is made, so a time with nothing but gaps gives no row.
      if (slot.isGap()) continue;
      auto [row, added] = rows.try_emplace(slot.ms, QStringList());
      if (added) row->second = emptyRow();
      row->second[qsizetype(2 * c)] = Number(slot.min);
      row->second[qsizetype(2 * c + 1)] = Number(slot.max);
    }
  }
  QByteArray text = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
  for (const auto& [ms, cells] : rows) {
    // The offset is looked up per row, so a span across a daylight-saving change stays
    // unambiguous.
    const QString time = QDateTime::fromMSecsSinceEpoch(ms).toOffsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc())
                             .toString(Qt::ISODate);
    text += (time + QLatin1Char(',') + cells.join(QLatin1Char(','))).toUtf8() + "\r\n";
  }
  return text;
}

std::optional<QString> WriteTrendCsv(const QString& path, const TrendHistory& history, const std::vector<TrendColumn>& columns,
                                     int64_t from, int64_t to) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(TrendCsv(history, columns, from, to));
  // A failed write also surfaces here, and path keeps its former content.
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}
