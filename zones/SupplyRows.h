#pragma once
// The supply rows of the zone panels: the key filter of their number boxes, the check of a
// zone's set points at its start, and what their enable boxes and step lists change.
class QChar;
class QObject;
class QString;
class QWidget;
#include <vector>

// Key filter of the 30 voltage and tolerance boxes: lets through backspace, "-", "." and
// the digits, turns a comma into "." (the decimal point); any other typed character is
// replaced by code 0 (nothing is inserted).
void EditKeyPress(QObject* sender, QChar& key);
// True when text may be pasted into a voltage or tolerance box: the key filter would
// let through every one of its characters.
bool NumberBoxAccepts(const QString& text);
// A supply row's enable box: PsEnabled at once while the zone is not live (running, being
// switched or tripped); a live zone takes it at its next start.
void ApplySupplyEnabled(int ps, bool enabled);
// A supply row's Up or Down list: the supply's step (1..5) in its zone's power-up or
// power-down, at once.
void ApplySupplyStep(int ps, bool powerUp, int step);

// The panel entries of live zones that differ from what the zone runs with: typed (or ticked)
// since its start, they apply at its next start.
std::vector<QWidget*> UnappliedEntries();

// Installs the key filter of all fifteen rows and applies the enable boxes of the fitted
// supplies as start-up left them.
void ConnectSupplyRows();
