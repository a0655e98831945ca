#include "logging/LogFiles.h"

#include "platform/Files.h"
#include "setup/SetupFile.h"

#include <QDir>
#include <QFileInfo>

// Beside the data folder: the shared data folder's "logs" for the packaged program (its menu
// entry starts it there), the working folder's for a developer run.
QString LogsFolder() { return QFileInfo(kDataFolder).absoluteDir().absoluteFilePath(QStringLiteral("logs")); }

QString LogFilePath(const QString& typed) {
  if (typed.isEmpty() || typed.contains(QLatin1Char('/'))) return typed;
  return QDir(LogsFolder()).filePath(typed);
}

QString LogSetupFile() { return files::FindCaseInsensitive(kDataFolder, QStringLiteral("log.ini")); }
