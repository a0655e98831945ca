// Any bytes as data/log.ini, then the log dialog's load at start-up and one log tick with
// every zone running. Property: the CSV file holds the header and exactly one line per
// logged row, each ended by CR LF with no line break inside.
#include "FuzzCommon.h"

#include "io/RunFlags.h"
#include "logging/DataLog.h"
#include "logging/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

namespace {
constexpr uint32_t kBudgetMs = 30 * 1000;

// The file name the input asked for when it names a plain file in the working directory;
// any other name (a path, an absolute name) is replaced: the tick must not write elsewhere.
QString ContainedFileName(const QString& requested) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,40}$"));
  if (plain.match(requested).hasMatch() && requested != QStringLiteral("data")) return requested;
  return QStringLiteral("fuzz.csv");
}

int ExpectedLines() {
  int lines = 1;  // header
  for (int n = 1; n <= kPsCount; ++n) {
    if (!Setup.PsEnabled[n]) continue;
    for (int r = 1; r <= kLogRowsPerPs; ++r)
      if (logForm->LogChecks[static_cast<std::size_t>(LogRowIndex(n, r))]->isChecked()) ++lines;
  }
  return lines;
}

void CheckCsv(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;  // the tick refused the name; nothing written
  const QByteArray bytes = file.readAll();
  const QList<QByteArray> lines = bytes.split('\n');
  fuzz::Require(lines.last().isEmpty(), "last CSV line ended");
  fuzz::Require(lines.size() - 1 == ExpectedLines(), "one CSV line per logged row");
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    fuzz::Require(lines[i].endsWith('\r') && lines[i].count('\r') == 1, "CSV line ends in CR LF only");
  }
}

void RunOnce(const std::vector<uint8_t>& file) {
  OvenHarness h;
  h.writeSetup();
  h.writeDataFile(QStringLiteral("log.ini"), file);
  fuzz::BudgetClock clock(h.clock(), kBudgetMs);
  if (!h.start()) return;
  const QString name = ContainedFileName(logForm->fNameEdit->text());
  logForm->fNameEdit->setText(name);
  ZoneRunning.fill(true);
  RunHandler([] {
    CreateLogFile();
    logTimerTimer();
  });
  ZoneRunning.fill(false);
  CheckCsv(h.workDir().filePath(name));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::InitializeApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 2 * TLogSetupRecord::kSize) return -1;  // longer files only repeat the same load
  const std::vector<uint8_t> file(data, data + size);
  if (size >= TLogSetupRecord::kSize) {
    const std::vector<uint8_t> record(file.begin(), file.begin() + TLogSetupRecord::kSize);
    fuzz::Require(EncodeLogSetup(DecodeLogSetup(record)) == record, "log setup record round trip");
  }
  RunOnce(file);
  return 0;
}
