#pragma once
// The main window's buttons as commands to supervision: each click sends what the panel shows
// at that moment (a zone's set points checked first, the set temperature as typed).
void ConnectPanelCommands();
