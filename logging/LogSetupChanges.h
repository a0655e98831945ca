#pragma once
// Log settings changed through the log dialog, recorded in the event journal.
#include "logging/LogSetupRecord.h"

#include <QStringList>

QStringList DescribeLogSetupChanges(const TLogSetupRecord& before, const TLogSetupRecord& after);
// Makes record the log setup, records what it changes, if anything, and writes it to the log
// setup file (failures throw IoError).
void ApplyLogSetup(const TLogSetupRecord& record);
