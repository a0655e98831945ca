#pragma once
// What the safety soak looks at besides the program's own state: the plant's true values,
// whether a button still has a click handler, which message boxes are expected, and the
// shape of the CSV log.
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "logging/LogSetupRecord.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "sim/Plant.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace soakcheck {

inline std::vector<int> ZonePs(int zone) {
  std::vector<int> supplies;
  for (int k = 1; k <= 5; ++k) supplies.push_back(5 * (zone - 1) + k);
  return supplies;
}

struct PlantSnapshot {
  PsArray<double> volts{};
  ZoneArray<bool> zoneRunning{};
  bool overTemp = false;
  bool ovenFault = false;
};

inline PlantSnapshot Snapshot(Plant& plant) {
  PlantSnapshot s;
  for (int n = 1; n <= kPsCount; ++n) s.volts[n] = plant.supplyVolts(n);
  s.zoneRunning = Sv().ZoneRunning;
  s.overTemp = Sv().OverTempFault;
  s.ovenFault = Sv().OvenFault;
  return s;
}

// The journal's events while it lives.
struct JournalCapture {
  std::vector<JournalLine> lines;
  int listener = AddJournalListener([this](const JournalLine& line) { lines.push_back(line); });
  JournalCapture() = default;
  JournalCapture(const JournalCapture&) = delete;
  JournalCapture& operator=(const JournalCapture&) = delete;
  ~JournalCapture() { RemoveJournalListener(listener); }
};

// What is wrong with the journal of a zone that tripped in a cycle: no "Zone tripped" line,
// a supply not of the zone or not enabled, or a reading that was within the tolerance.
// Empty when the line is right.
inline QString TripLineFault(const std::vector<JournalLine>& lines, int zone) {
  for (const JournalLine& line : lines) {
    if (line.event != QStringLiteral("Zone tripped") || line.zone != zone) continue;
    const std::vector<int> supplies = ZonePs(zone);
    const int n = line.supply;
    if (std::find(supplies.begin(), supplies.end(), n) == supplies.end())
      return QStringLiteral("zone %1 trip journaled with PS%2").arg(zone).arg(n);
    if (line.details.startsWith(QStringLiteral("PS %1 not measured").arg(n))) return {};  // any supply of the zone
    if (!Sv().Setup.PsEnabled[n]) return QStringLiteral("zone %1 trip journaled with disabled PS%2").arg(zone).arg(n);
    static const QRegularExpression reading(QStringLiteral("^PS (\\d+) read (-?[0-9.]+) V, set "));
    const QRegularExpressionMatch m = reading.match(line.details);
    if (!m.hasMatch()) return QStringLiteral("zone %1 trip without a reading: %2").arg(zone).arg(line.details);
    const double volts = m.captured(2).toDouble();
    if (m.captured(1).toInt() != n || !(std::abs(volts - Sv().Setup.SetVolts[n]) > Sv().Setup.Tolerance[n]))
      return QStringLiteral("zone %1 trip journaled with a reading within tolerance: %2").arg(zone).arg(line.details);
    return {};
  }
  return QStringLiteral("zone %1 tripped without its journal line").arg(zone);
}

// Messages the soak's operator actions and faults may rightly raise.
inline bool ExpectedBox(const MessageBoxRecord& box) {
  static const QStringList exact = {
      QStringLiteral("Unable to get PS to reach set voltage within tolerance"),
      QStringLiteral("Logging already in progress"),
      QStringLiteral("Over-temperature: no zone can be started until the oven's Reset has cleared it"),
      QStringLiteral("Temperature control switched off and alarm raised: the oven temperature could not be read in "
                     "3 monitoring cycles in a row."),
  };
  // A supply stuck on: the Stop or the switch-off check names the zone still powered.
  const bool stillPowered = box.text.contains(QStringLiteral(" is still powered after its switch-off"));
  // A Start or Stop clicked while another zone's sequence runs.
  static const QRegularExpression otherSequence(
      QStringLiteral("^Zone [1-3] is powering (up|down); (start|stop) Zone [1-3] when it has finished$"));
  return exact.contains(box.text) || stillPowered || otherSequence.match(box.text).hasMatch() ||
         box.text.startsWith(QStringLiteral("PCI-A12-16A not responding"));
}

// A log setup file naming the CSV file, with a mix of logged rows.
inline std::vector<uint8_t> LogSetupImage(const QString& fileName) {
  TLogSetupRecord record;
  StoreLogFieldText(record.LogFileName, fileName);
  for (int k = 0; k < kLogRowCount; ++k) {
    StoreLogFieldText(record.Customers[static_cast<std::size_t>(k)], QStringLiteral("Customer, \"%1\"").arg(k));
    StoreLogFieldText(record.JobNumbers[static_cast<std::size_t>(k)], QStringLiteral("J%1").arg(k));
    record.RowLogged[static_cast<std::size_t>(k)] = k % 3 != 2 ? 1 : 0;
  }
  return EncodeLogSetup(record);
}

// The lines one log tick writes now: ticked rows of enabled supplies in running zones.
inline int ExpectedLogLines() {
  int lines = 0;
  for (int n = 1; n <= kPsCount; ++n) {
    if (!Sv().Setup.PsEnabled[n] || !Sv().ZoneRunning[(n - 1) / 5 + 1]) continue;
    for (int r = 1; r <= kLogRowsPerPs; ++r)
      if (logForm->LogChecks[static_cast<std::size_t>(LogRowIndex(n, r))]->isChecked()) ++lines;
  }
  return lines;
}

struct CsvState {
  bool exists = false;
  int lines = 0;
  bool wellFormed = true;  // every line ended by CR LF, six quoted and four plain fields
};

inline CsvState ReadCsv(const QString& path) {
  CsvState state;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return state;
  state.exists = true;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return state;
  state.wellFormed = bytes.endsWith("\r\n");
  static const QRegularExpression dataLine(
      QStringLiteral("^(\"(?:[^\"]|\"\")*\", ){6}[^\",]*, [^\",]*, [^\",]*, [^\",]*$"));
  const QList<QByteArray> lines = bytes.split('\n');
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (!line.endsWith('\r')) state.wellFormed = false;
    line.chop(1);
    if (i > 0 && !dataLine.match(QString::fromLatin1(line)).hasMatch()) state.wellFormed = false;
  }
  state.lines = static_cast<int>(lines.size() - 1);
  return state;
}

}  // namespace soakcheck
