#pragma once
// The setup file: data/kalvix.ini below the current directory, one 1928-byte record.
#include <QString>

// The folder below the current directory that holds the setup and log setup files.
inline const QString kDataFolder = QStringLiteral("data");

// Fills Setup from the setup file, or with the defaults (and the first-run notice) when
// there is none. Throws IoError when the file exists but cannot be read whole.
void LoadSetup();
// Saves Setup when the operator has committed a change (a dialog closed with OK, a zone
// started, temperature control switched on), so that a crash or a power cut loses nothing
// that was committed: through the record writer once supervision has a thread of its own
// (which shows a failure once and retries), until then at once. A failure is shown like any
// I/O error and the operator's action goes on.
void CommitSetup();

// The setup file path as the load finds it (any letter case) and as the save writes it.
QString SetupFileForLoad();
QString SetupFileForSave();
// Fixed notation of the panel's number boxes at start-up: to the hundredth, as the set
// display shows it (12.34 -> "12.34", 1234.5 -> "1234.50", 0.1 -> "0.10"). Rounding to fewer
// digits would change the value that the next start takes from the box and stores.
QString FormatSetupNumber(double value);
