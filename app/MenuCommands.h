#pragma once
// The main window's menus as commands to supervision: each dialog's Save or OK sends the whole
// record it built (checked by the dialog first); the dialogs write no record themselves.
void ConnectMenuCommands();
// The log dialog's "Save Settings" as a command; once the dialogs exist.
void ConnectDialogCommands();
// When the journal shows that logging was on as the previous run ended (closed or not), asks
// whether to resume it: to the same file, at the same interval, with the log form's rows (as
// its Start saved them). No, the default and an unattended start's answer, leaves logging off.
void OfferToResumeLogging();
