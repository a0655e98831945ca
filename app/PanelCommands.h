#pragma once
// The main window's buttons and supply rows as commands to supervision: each click sends what
// the panel shows at that moment (a zone's set points checked first, the set temperature as
// typed, a supply's enable box as ticked, a step as chosen).
#include <functional>

// windowOpen says whether the main window is still open: a reply that comes once it has closed
// shows none of its boxes.
void ConnectPanelCommands(std::function<bool()> windowOpen);
