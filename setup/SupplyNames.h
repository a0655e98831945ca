#pragma once
// How the program names a zone and a supply to the operator: by the names the panel shows,
// with the number the settings dialog uses ("Lot B-03 Flash, VPP (Zone 2 PS3)"). The journal's
// zone and supply columns keep their numbers. The names are those of a setup record: the one in
// force for supervision, the one of the published status for a view.
#include "setup/SetupRecord.h"
#include "state/SupervisionState.h"

#include <QString>

// The zone's name as its group box shows it; "Zone 2" when the name is blank.
QString ZoneLabel(int zone, const TSetupRecord& names = Sv().Setup);
// "Lot B-03 Flash (Zone 2)"; "Zone 2" while the name is blank or the default.
QString ZoneLabelWithNumber(int zone, const TSetupRecord& names = Sv().Setup);
// "Lot B-03 Flash, VPP (Zone 2 PS3)"; "Zone 2 PS3" while both names are blank or the defaults.
QString SupplyLabel(int ps, const TSetupRecord& names = Sv().Setup);
// A journal text with each "PS 8" that starts it or one of its "; "-separated parts told the
// operator's way ("Lot B-03 Flash, VPP (Zone 2 PS3) read 3.05 V, ..."); the rest as it is
// (a quoted name stays the name).
QString WithSupplyLabels(const QString& text, const TSetupRecord& names = Sv().Setup);
