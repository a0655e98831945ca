#pragma once
// The profile files of profiles/ (beside data/) as the profile editor and the Start Run dialog
// list them: every <file>.ini, read or refused with its problem, and written back whole.
#include "runs/Profile.h"

#include <QString>
#include <vector>

inline const QString kProfileSuffix = QStringLiteral(".ini");
inline constexpr qsizetype kMaxProfileFileName = 64;  // without the suffix

struct ProfileFileEntry {
  QString path;      // "profiles/example.ini"
  QString baseName;  // "example"
  ProfileRead read;  // the profile, or why the file is refused
};

// Every <file>.ini of folder, by file name; a missing folder lists none.
std::vector<ProfileFileEntry> ListProfiles(const QString& folder = kProfilesFolder);
// The path of the profile file baseName in folder.
QString ProfilePath(const QString& folder, const QString& baseName);
// Why baseName cannot name a profile file (empty when it can): letters, digits, blanks and
// "-_.()", at most kMaxProfileFileName characters, no dot or blank at its start, no blank at
// its end. A name of that kind is one file inside the folder on every file system.
QString ProfileFileNameProblem(const QString& baseName);
// Writes the profile's file text to path atomically (the old file or the new one, whole),
// creating its folder (one level) when missing. The problem, empty when written.
QString SaveProfileFile(const QString& path, const TempProfile& profile);
