#pragma once
// Handlers of the supply rows on the zone panels; the PS number is the sender's Tag.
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
// Write the row's control into Setup at once: UpOrder, DownOrder, and PsEnabled while the
// zone is not live (running, being switched or tripped).
void enableCheckClick(QObject* sender);
void upBoxChange(QObject* sender);
void dnBoxChange(QObject* sender);

// The panel entries of live zones that differ from what the zone runs with: typed (or ticked)
// since its start, they apply at its next start.
std::vector<QWidget*> UnappliedEntries();

// Installs the key filter and connects the row handlers of all fifteen rows.
void ConnectSupplyRows();
