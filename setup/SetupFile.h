#pragma once
// The setup file: data/kalvix.ini below the current directory, one 1928-byte record.
#include <QString>

// Fills Setup from the setup file, or with the defaults (and the first-run notice) when
// there is none. Throws IoError when the file exists but cannot be read whole.
void LoadSetup();
// Writes Setup to the setup file; throws IoError on failure.
void SaveSetup();
// Shows Setup on the main window.
void ApplySetupToPanel();

// The setup file path as the load finds it (any letter case) and as the save writes it.
QString SetupFileForLoad();
QString SetupFileForSave();
// Fixed notation of the panel's number boxes: 3 significant digits, 2 decimals
// (12.345 -> "12.30", 0.1 -> "0.10").
QString FormatSetupNumber(double value);
