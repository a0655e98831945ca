#pragma once
// The main window's menus as commands to supervision: each dialog's Save or OK sends the whole
// record it built (checked by the dialog first); the dialogs write no record themselves.
void ConnectMenuCommands();
// The log dialog's "Save Settings" as a command; once the dialogs exist.
void ConnectDialogCommands();
