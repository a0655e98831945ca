#pragma once
// The oven's safe state, for when nothing supervises it any more: every supply at 0 V
// (its calibrated zero, as a trip writes it), the temperature set point at the value the
// operator's Off writes, V++ off and the alarm line asserted so that the oven's own alarm
// tells people that supervision ended.
//
// Setting it needs no read: the counts it writes are learnt beforehand, while the boards
// answer (ReadSafeStateCounts), so that a board whose calibration can no longer be read
// still gets every output switched off, and quickly (a calibration read takes the board's
// 5 ms pause). Needs the boards found and the channel map filled.
#include "io/Boards.h"
#include "platform/IndexedArray.h"

#include <QString>
#include <cstdint>
#include <optional>

// Port A as the safe state writes it, whole: every spare bit high as start-up leaves them,
// V++ off, the oven's reset released, the alarm asserted (the lines are active low).
constexpr uint8_t kSafePortA = static_cast<uint8_t>(0xFF & ~AlarmLine);

struct SafeStateCounts {
  PsArray<uint16_t> psOff{};     // each supply's 0 V register value
  uint16_t setPointOff = 0;      // the oven set point's Off register value
  // Why the calibration could not be read; the counts are then the uncalibrated zeros.
  std::optional<QString> readFailure;
};

// Reads the output board's calibration (every read tried even when one fails).
SafeStateCounts ReadSafeStateCounts(const BoardMap& boards);

// Writes the safe state with counts, in the order that makes the devices safe first: the
// supplies, the oven set point, then port A (V++ off and the alarm on). Writes only; every
// write is tried even when an earlier one fails. Returns the text of the first failed write.
std::optional<QString> WriteSafeState(const BoardMap& boards, const SafeStateCounts& counts);
