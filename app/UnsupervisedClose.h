#pragma once
// What a close leaves switched on. Once the program has closed nothing supervises the oven,
// so the operator's close asks first whenever a zone is powered or being switched or
// temperature control is on.
#include "setup/SetupRecord.h"
#include "supervision/SwitchOffAtClose.h"

#include <QString>


// The question, naming what stays on, one line each ("Zone 1 and Zone 3 are powered."), the
// zones named as in names.
QString UnsupervisedCloseQuestion(const OutputsLeftOn& outputs, const TSetupRecord& names);
// What a close leaves on, for the event journal ("Zone 1, Zone 3 powered; temperature control
// on at 125 °C; V++ on"); the zone being switched goes to 0 V with the close and is left out.
// Empty when nothing stays on.
QString LeftOnDetails(const OutputsLeftOn& outputs, const TSetupRecord& names);

// The operator's answer to the close question.
enum class CloseChoice { Close, KeepOpen, SwitchOffAndClose };
inline const QString kSwitchOffAndClose = QStringLiteral("Switch off and close");

// Asks, when the close would leave the oven powered, whether to close anyway (leaving it
// running unsupervised), keep the program open, or switch everything off and then close.
// Close when nothing needs asking.
CloseChoice ConfirmUnsupervisedClose(const OutputsLeftOn& outputs, const TSetupRecord& names);
