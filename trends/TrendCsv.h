#pragma once
// The trends as a CSV file for a spreadsheet or another tool: UTF-8, RFC 4180 (CRLF line
// ends), one row per second or minute of the history, the time in ISO 8601 with the UTC
// offset, and per signal its lowest and highest reading in that slot, the unit in the header.
// A monitoring cycle's readings share their second (TrendCycle), so over the last hour a row
// is one cycle with every value it read; a second without a cycle has no row.
#include "trends/TrendHistory.h"

#include <QString>
#include <optional>
#include <vector>

struct TrendColumn {
  int signal;
  QString name;  // "Chamber", "Lot B-03 Flash, VPP (Zone 2 PS3) voltage"
  QString unit;  // "°C", "V", "A"
};

// The file's text: header "time,<name> min (<unit>),<name> max (<unit>),...", then the rows
// from..to in time order; a cell is empty where its signal has no reading in that slot.
QByteArray TrendCsv(const TrendHistory& history, const std::vector<TrendColumn>& columns, int64_t from, int64_t to);
// Writes it to path (replacing the file); the error text when it cannot.
std::optional<QString> WriteTrendCsv(const QString& path, const TrendHistory& history, const std::vector<TrendColumn>& columns,
                                     int64_t from, int64_t to);
