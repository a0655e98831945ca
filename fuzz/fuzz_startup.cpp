// The whole program for every input, slow (a few inputs a second): any bytes as
// data/kalvix.ini and data/log.ini, then start-up on the simulated oven, ApplySetupToPanel,
// one monitoring cycle, one log tick with every zone running, a zone start and a close.
//
// Input: the first 1928 bytes are the setup file; the byte after them chooses the zone; any
// bytes after that are the log setup file (none: no log setup file).
// Properties: a whole setup record survives decoding and encoding unchanged; the CSV file
// holds the header and exactly one line per logged row, each ended by CR LF with no line
// break inside; the setup file a close writes equals the record in memory.
#include "FuzzStartup.h"

#include "state/SupervisionState.h"
#include "logging/DataLog.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "app/PanelEntries.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
constexpr uint32_t kBudgetMs = 30 * 1000;  // virtual time for start-up, a cycle, a log tick and a short power-up

// The file name the log setup asked for when it names a plain file in the working directory;
// any other name (a path, an absolute name) is replaced: the tick must not write elsewhere.
QString ContainedFileName(const QString& requested) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,40}$"));
  if (plain.match(requested).hasMatch() && requested != QStringLiteral("data")) return requested;
  return QStringLiteral("fuzz.csv");
}

int ExpectedLines() {
  int lines = 1;  // header
  for (int n = 1; n <= kPsCount; ++n) {
    if (!Sv().Setup.PsEnabled[n]) continue;
    for (int r = 1; r <= kLogRowsPerPs; ++r)
      if (logForm->LogChecks[static_cast<std::size_t>(LogRowIndex(n, r))]->isChecked()) ++lines;
  }
  return lines;
}

void CheckCsv(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;  // the tick refused the name; nothing written
  const QList<QByteArray> lines = file.readAll().split('\n');
  fuzz::Require(lines.last().isEmpty(), "last CSV line ended");
  fuzz::Require(lines.size() - 1 == ExpectedLines(), "one CSV line per logged row");
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    fuzz::Require(lines[i].endsWith('\r') && lines[i].count('\r') == 1, "CSV line ends in CR LF only");
}

// One log tick with every zone running, into a file in the working directory.
void LogOnce(OvenHarness& h) {
  const QString name = ContainedFileName(logForm->fNameEdit->text());
  logForm->fNameEdit->setText(name);
  QFile::remove(h.workDir().filePath(name));
  const auto running = Sv().ZoneRunning;
  Sv().ZoneRunning.fill(true);
  RunHandler([] {
    StartDataLog(logForm->TypedLogSettings());  // the file and one tick's lines
    StopDataLog();
  });
  Sv().ZoneRunning = running;
  CheckCsv(h.workDir().filePath(name));
}

void RunOnce(const std::vector<uint8_t>& setupFile, int zone, const std::vector<uint8_t>& logFile) {
  OvenHarness h;
  h.writeDataFile(QStringLiteral("kalvix.ini"), setupFile);
  if (!logFile.empty()) h.writeDataFile(QStringLiteral("log.ini"), logFile);
  fuzz::BudgetClock clock(h.clock(), kBudgetMs);
  if (!h.start()) return;
  RunHandler([] { ApplySetupToPanel(Sv().Setup); });
  h.runCycle();
  if (!clock.spent()) LogOnce(h);
  if (!clock.spent()) Controls.ZoneStartStopBtns[zone]->click();
  if (clock.spent()) return;
  h.answerQuestions(Answer::Yes);  // the zone may be running: close anyway
  if (h.close()) fuzz::Require(h.readDataFile(QStringLiteral("kalvix.ini")) == EncodeSetup(Sv().Setup), "setup file equals the setup in force after a close");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::InitializeApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > TSetupRecord::kSize + 1 + 2 * TLogSetupRecord::kSize) return -1;  // longer log files only repeat the same load
  fuzz::ByteReader in(data, size);
  const std::vector<uint8_t> setupFile = in.Bytes(TSetupRecord::kSize);
  if (setupFile.size() == TSetupRecord::kSize) fuzz::Require(EncodeSetup(DecodeSetup(setupFile)) == setupFile, "setup record round trip");
  const int zone = in.Byte() % kZoneCount + 1;
  RunOnce(setupFile, zone, in.Rest());
  return 0;
}
