#pragma once
// What the supply rows of the zone panels change in Setup: a zone's entries at its start
// (TakeZoneEntries in zones/Zones.h), the enable boxes and the step lists.
#include "zones/Zones.h"

#include <vector>

// Whether none of a start's refused entries stops it.
bool EntriesAllowStart(const std::vector<EntryRefusal>& refused);
// A supply row's enable box: PsEnabled at once while the zone is not live (running, being
// switched or tripped); a live zone takes it at its next start.
void ApplySupplyEnabled(int ps, bool enabled);
// A supply row's Up or Down list: the supply's step (1..5) in its zone's power-up or
// power-down, stored at once. A power-down in progress keeps the steps it started with; the
// stored step waits for the next one.
void ApplySupplyStep(int ps, bool powerUp, int step);
