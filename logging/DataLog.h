#pragma once
// The CSV data log and the Logging menu.

// Connects the Logging menu items and the log timer.
void ConnectLoggingHandlers();
