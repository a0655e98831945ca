#pragma once
// The supply rows' boxes on the window's side: the key filter of their number boxes, a zone's
// entries read as the operator left them, the refused entries of a start shown where they
// are, and the entries of a live zone that it does not use yet.
#include "supervision/OvenStatus.h"
#include "zones/Zones.h"

#include <vector>

class QChar;
class QObject;
class QString;
class QWidget;

// Shows the setup record in force on the main window at start-up: the supply rows
// entries, steps and enables, the names, the set temperature, the fault pictures off.
void ApplySetupToPanel(const TSetupRecord& setup);

// Key filter of the 30 voltage and tolerance boxes: lets through backspace, "-", "." and
// the digits, turns a comma into "." (the decimal point); any other typed character is
// replaced by code 0 (nothing is inserted).
void EditKeyPress(QObject* sender, QChar& key);
// True when text may be pasted into a voltage or tolerance box: the key filter would
// let through every one of its characters.
bool NumberBoxAccepts(const QString& text);

// The zone's rows as they stand: each supply's enable box and its set voltage and tolerance
// as numbers ("." or "," as the decimal point), none for a box that holds no number.
std::vector<SupplyEntry> ReadZoneEntries(int zone);
// Marks the box of every refused entry; the first has the focus.
void MarkRefusedEntries(const std::vector<EntryRefusal>& refused);

// The panel entries of live zones that differ from what the status says the zone runs with:
// typed (or ticked) since its start, they apply at its next start; a Down list changed during
// the zone's power-down, at its next power-down.
std::vector<QWidget*> UnappliedEntries(const OvenStatus& status);

// Installs the key filter of all fifteen rows and sends the enable boxes of the fitted
// supplies as start-up left them.
void ConnectSupplyRows();
