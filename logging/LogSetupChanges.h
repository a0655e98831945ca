#pragma once
// Log settings changed through the log dialog, recorded in the event journal.
#include "logging/LogSetupRecord.h"

#include <QStringList>

QStringList DescribeLogSetupChanges(const TLogSetupRecord& before, const TLogSetupRecord& after);
// Records what differs between before and LogSetup, if anything.
void RecordLogSetupChanges(const TLogSetupRecord& before);
