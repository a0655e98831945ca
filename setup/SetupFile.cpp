/*
 * Moves the setup record between the shared Sv().Setup and its file. LoadSetup reads and decodes
 * the file or falls back to defaults, which it does not write to disk; the file first appears with
 * a later CommitSetup, which encodes the current Setup and passes the bytes to the record writer.
 */
#include "setup/SetupFile.h"

#include "platform/CodePage.h"
#include "setup/NumberText.h"
#include "platform/ErrorHandler.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/MessagePresenter.h"
#include "platform/RecordWriter.h"
#include "setup/SetupRecord.h"
#include "state/SupervisionState.h"

#include <QDir>

namespace {
QString DataDirFile(const QString& name) {
  return files::FindCaseInsensitive(kDataFolder, name);
}
}  // namespace

QString SetupFileForLoad() { return DataDirFile(QStringLiteral("kalVix.ini")); }
QString SetupFileForSave() { return DataDirFile(QStringLiteral("kalvix.ini")); }

void LoadSetup() {
  if (!files::DirectoryExists(kDataFolder)) files::CreateDirectoryLevel(kDataFolder);
  const QString path = SetupFileForLoad();
  if (files::FileExists(path)) {
    std::vector<uint8_t> partial;
    try {
      Sv().Setup = DecodeSetup(files::ReadRecord(path, TSetupRecord::kSize, &partial));
    } catch (const IoError& error) {
      // A short file still yields the fields it holds: from 900 bytes, everything below offset 896
      // is kept and PowerDelayMs becomes 0. After any other error Setup stays as it was. Both
      // cases rethrow, so the caller learns of the failure.
      if (error.code() == IoError::kReadBeyondEnd) Sv().Setup = DecodeSetup(partial);
      throw;
    }
    return;
  }
  FillSetupDefaults(Sv().Setup);
  ShowMessage(QStringLiteral("kalVix.ini was not found. Default values loaded. If this is your first time "
                             "running this program then this is not an error.\n\n"
                             "The settings are kept in %1.\n"
                             "Next: set each supply's Max V in Settings > Power Supplies (the defaults "
                             "refuse every start), then its set voltage and tolerance in its zone's row.")
                  .arg(QDir(kDataFolder).absolutePath()),
              QStringLiteral("INFO"), MessageIcon::None);
}

void CommitSetup() { RunHandler([] { SaveRecordSoon(SetupFileForSave(), EncodeSetup(Sv().Setup)); }); }

QString FormatSetupNumber(double value) { return FormatFixed2(value); }

