/*
 * Lists, names and writes the profile files of one folder. Listing reads each file on the spot and
 * keeps a refused one in the result with its problem, so it still shows up. Saving takes the path
 * as given, without running the name check, and hands an OvenError back as text.
 */
#include "runs/ProfileFolder.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

std::vector<ProfileFileEntry> ListProfiles(const QString& folder) {
  std::vector<ProfileFileEntry> entries;
  const QDir dir(folder);
  // Qt matches this filter without regard to case, so X.INI is listed too, and chopping by length
  // still leaves X.
  const QStringList names = dir.entryList({QLatin1Char('*') + kProfileSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    entries.push_back({path, name.chopped(kProfileSuffix.size()), ReadProfileFile(path)});
  }
  return entries;
}

QString ProfilePath(const QString& folder, const QString& baseName) { return QDir(folder).filePath(baseName + kProfileSuffix); }

QString ProfileFileNameProblem(const QString& baseName) {
  if (baseName.isEmpty()) return QStringLiteral("a profile needs a file name");
  if (baseName.size() > kMaxProfileFileName)
    return QStringLiteral("a file name has at most %1 characters").arg(kMaxProfileFileName);
  // Letters and digits of any script pass, not just ASCII.
  const auto allowed = [](QChar c) { return c.isLetterOrNumber() || QStringLiteral(" -_.()").contains(c); };
  if (!std::all_of(baseName.begin(), baseName.end(), allowed))
    return QStringLiteral("a file name holds letters, digits, blanks and - _ . ( ) only");
  // The empty name has already returned above, so front and back have a character to read.
  if (baseName.front() == u'.' || baseName.front() == u' ' || baseName.back() == u' ')
    return QStringLiteral("a file name starts with no dot or blank and ends with no blank");
  return {};
}

QString SaveProfileFile(const QString& path, const TempProfile& profile) {
  const QString folder = QFileInfo(path).path();
  try {
    if (!files::DirectoryExists(folder)) files::CreateDirectoryLevel(folder);
    const QByteArray text = ProfileFileText(profile);
    files::WriteRecord(path, std::vector<uint8_t>(text.begin(), text.end()));
    return {};
  } catch (const OvenError& error) {
    return QStringLiteral("%1 could not be written: %2").arg(path, error.text());
  }
}
