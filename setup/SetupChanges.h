#pragma once
// Settings changed through the dialogs, recorded in the event journal with old and new values.
#include "setup/SetupRecord.h"

#include <QStringList>
#include <functional>

// "PS 3 max volts 30 -> 32"-style descriptions of every dialog field that differs.
QStringList DescribeSetupChanges(const TSetupRecord& before, const TSetupRecord& after);
// Changes Setup, writes it to the setup file (CommitSetup) and records what changed, if anything.
void ChangeSetup(const std::function<void(TSetupRecord&)>& change);
// record with the fields of the settings dialog taken from asked: the limits (min, max volts,
// full scale, max amps, current range) of every supply for which keep(ps) is false, and the
// step delay. The other fields of asked are not looked at.
TSetupRecord WithSupplySettings(TSetupRecord record, const TSetupRecord& asked, const std::function<bool(int ps)>& keep);
// record with the names of names.
TSetupRecord WithNames(TSetupRecord record, const NamesRecord& names);
