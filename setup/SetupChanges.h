#pragma once
// Settings changed through the dialogs, recorded in the event journal with old and new values.
#include "setup/SetupRecord.h"

#include <QStringList>
#include <functional>

// "PS 3 max volts 30 -> 32"-style descriptions of every dialog field that differs.
QStringList DescribeSetupChanges(const TSetupRecord& before, const TSetupRecord& after);
// Runs the dialog and records what it changed in Setup, if anything.
void RecordSetupChanges(const std::function<void()>& dialog);
