#include "setup/SetupFile.h"

#include "platform/CodePage.h"
#include "setup/NumberText.h"
#include "platform/ErrorHandler.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace {
QString DataDirFile(const QString& name) {
  return files::FindCaseInsensitive(kDataFolder, name);
}

// The list entry of a power step: steps 1..5 are entries 0..4; any other value the file
// holds selects no entry (without computing step - 1, which overflows for the lowest int).
int StepEntry(int32_t step) { return step >= 1 && step <= 5 ? step - 1 : -1; }
}  // namespace

QString SetupFileForLoad() { return DataDirFile(QStringLiteral("kalVix.ini")); }
QString SetupFileForSave() { return DataDirFile(QStringLiteral("kalvix.ini")); }

void LoadSetup() {
  if (!files::DirectoryExists(kDataFolder)) files::CreateDirectoryLevel(kDataFolder);
  const QString path = SetupFileForLoad();
  if (files::FileExists(path)) {
    std::vector<uint8_t> partial;
    try {
      Setup = DecodeSetup(files::ReadRecord(path, TSetupRecord::kSize, &partial));
    } catch (const IoError& error) {
      if (error.code() == IoError::kReadBeyondEnd) Setup = DecodeSetup(partial);
      throw;
    }
    return;
  }
  FillSetupDefaults(Setup);
  ShowMessage(QStringLiteral("kalVix.ini was not found. Default values loaded. If this is your first time "
                             "running this program then this is not an error."),
              QStringLiteral("INFO"), MessageIcon::None);
}

void SaveSetup() { files::WriteRecord(SetupFileForSave(), EncodeSetup(Setup)); }

void CommitSetup() { RunHandler([] { SaveSetup(); }); }

QString FormatSetupNumber(double value) {
  // Round to 3 significant digits first, then show with exactly 2 decimals.
  if (std::isfinite(value) && value != 0.0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2e", value);
    value = std::strtod(buffer, nullptr);
  }
  return FormatFixed2(value);
}

void ApplySetupToPanel() {
  MainControls& c = Controls;
  DrawImage(c.ovenFaultImage, c.ovenFaultList, 0);
  DrawImage(c.otFaultImage, c.otFaultList, 0);
  for (int z = 1; z <= kZoneCount; ++z) DrawImage(c.ZoneFaultImages[z], c.zoneFaultList, 0);
  for (int n = 1; n <= kPsCount; ++n) {
    c.PsUpBoxes[n]->setCurrentIndex(StepEntry(Setup.UpOrder[n]));
    c.PsDownBoxes[n]->setCurrentIndex(StepEntry(Setup.DownOrder[n]));
    c.PsEnableChecks[n]->setChecked(Setup.PsEnabled[n] != 0);
    c.PsToleranceEdits[n]->setText(FormatSetupNumber(Setup.Tolerance[n]));
    c.PsVoltageEdits[n]->setText(FormatSetupNumber(Setup.SetVolts[n]));
    c.PsSetDisplays[n]->setText(c.PsVoltageEdits[n]->text());
  }
  for (int n = 1; n <= kPsCount; ++n) c.PsLabels[n]->setText(FromCp1252(Setup.PsNames[n]));
  for (int z = 1; z <= kZoneCount; ++z) c.ZoneGroupBoxes[z]->setTitle(FromCp1252(Setup.ZoneNames[z]));
  c.SetTempEdit->setText(QString::number(Setup.SetTemp));
}
