#pragma once
// Builds the published status from the run-time state and hands it to the view that
// subscribed. Supervision publishes after every monitoring cycle, every sequence step and
// every command; the view never reads the run-time state itself.
#include "supervision/OvenStatus.h"

#include <functional>

// The status as the run-time state stands now (the number of the last publication).
OvenStatus BuildOvenStatus();
// Where every publication goes, called on supervision's thread; an empty function for none.
void SetStatusSink(std::function<void(const OvenStatus&)> sink);
// Whether the guard process watches the program (set once the guard has started).
void SetGuarded(bool guarded);
// Builds the status with the next number and hands it to the sink. A window that has taken
// none for kWindowSilenceMs while newer ones waited is journaled ("Window not answering"),
// shown in the status, and journaled again when it takes one.
void PublishStatus();
constexpr uint32_t kWindowSilenceMs = 10000;
// The window took the status of this number (called on the window's thread).
void NoteStatusTaken(uint64_t number);
// The last status published (number 0 before the first). Supervision's own: a view keeps the
// copy it was handed.
const OvenStatus& LastPublishedStatus();
