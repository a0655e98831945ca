#pragma once
// The oven's safe state, for when nothing supervises it any more: every supply at 0 V
// (its calibrated zero, as a trip writes it), the temperature set point at the value the
// operator's Off writes, V++ off and the alarm line asserted so that the oven's own alarm
// tells people that supervision ended. Needs the boards found and the channel map filled.
#include <QString>
#include <optional>

// Writes the safe state on the installed backend. Every write is tried even when an earlier
// one fails; returns the text of the first failure, or nothing when all succeeded.
std::optional<QString> WriteSafeState();
