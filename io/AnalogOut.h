#pragma once
// Analog outputs: a supply's set voltage and the oven temperature set point, corrected with
// the output board's calibration bytes.
#include "io/Boards.h"

#include <cstdint>

// Writes supply ps's set point. Throws HardwareError (naming the supply) for a non-zero
// voltage on a supply whose span is zero, or a voltage that is not a number; nothing is
// written then. 0 V always converts to count 0. Set points beyond the span (or below 0)
// are held at the ends of the 12-bit range, never wrapped.
void SetPsVoltage(const BoardMap& boards, int ps, const PsRange& range, double volts);
// Writes output channel 0, the oven temperature set point (count 0..4096 from its callers).
void WriteTempDac(const BoardMap& boards, int count);
// The set-point count that switching temperature control off writes.
constexpr int kTempOffCount = 0;

// The uncorrected count of a supply's set point, as SetPsVoltage computes it before
// calibration: 0..4096 (exposed for the settings checks and tests). Throws as SetPsVoltage.
int PsSetPointCount(int ps, const PsRange& range, double volts);

// An output channel's calibration: its zero and span bytes.
struct DacCalibration {
  int zero = 0;
  int span = 0;
};
// Reads the calibration bytes that start at offset of the calibration region, with the
// board's pause between them (SetPsVoltage and WriteTempDac read them at every write).
DacCalibration ReadDacCalibration(const BoardMap& boards, uint16_t offset);
// The register value of an uncalibrated count (0..4096) corrected by cal: for a supply's
// channel and for the oven set point's channel 0. Held at the ends of the 12-bit range.
uint16_t CalibratedPsCount(const DacCalibration& cal, int count);
uint16_t CalibratedSetPointCount(const DacCalibration& cal, int count);
