/*
 * Turns a supply voltage or a temperature count into a 12-bit register value and writes it to an
 * output port. A supply's voltage goes through PsSetPointCount and then, except for PS11 and PS12,
 * through calibration bytes read from the board. No state is kept between calls, and the pause
 * between those bytes blocks the caller.
 */
#include "io/AnalogOut.h"

#include "io/Boards.h"
#include "io/PortIo.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kOutputFullScaleCount = 4096;
constexpr int kMaxCount = 4095;
constexpr uint32_t kCalibrationPauseMs = 5;

uint16_t ClampToRegister(double count) {
  return static_cast<uint16_t>(std::clamp(count, 0.0, static_cast<double>(kMaxCount)));
}

[[noreturn]] void RefuseSetPoint(int ps, const QString& reason) {
  throw HardwareError(QStringLiteral("PS %1 cannot be set: %2").arg(ps).arg(reason));
}

}  // namespace

// The board's pause between the zero and the span byte.
DacCalibration ReadDacCalibration(const BoardMap& b, uint16_t offset) {
  const int zero = InPortB(b.DacCalBase + offset);
  Sleep(kCalibrationPauseMs);
  const int span = InPortB(b.DacCalBase + offset + 1);
  return {zero, span};
}

uint16_t CalibratedPsCount(const DacCalibration& cal, int count) {
  // Zero 10 and span 20 turn count 2048 into 2032.996 + 10, rounded to 2043; count 0 becomes 10,
  // the zero byte.
  const int64_t product = static_cast<int64_t>(kMaxCount - cal.span - cal.zero) * count;
  return ClampToRegister(std::nearbyint(static_cast<double>(product) / kMaxCount + cal.zero));
}

uint16_t CalibratedSetPointCount(const DacCalibration& cal, int count) {
  const double gain = (kMaxCount - cal.span - cal.zero) / static_cast<double>(kMaxCount);
  return ClampToRegister(std::nearbyint(gain * count + cal.zero));
}

int PsSetPointCount(int ps, const PsRange& range, double volts) {
  // NaN equals nothing and slips through the clamp below, and converting it to int is undefined,
  // so it is refused first.
  if (std::isnan(volts)) RefuseSetPoint(ps, QStringLiteral("the voltage is not a number"));
  const double span = range.MaxVoltsTenths / 10.0 - range.MinVolts;
  if (volts == 0) return 0;  // switching off never fails, whatever the span
  if (span == 0) RefuseSetPoint(ps, QStringLiteral("its maximum voltage equals its minimum"));
  // With a span of 10 V, 5 V gives 2.5 control volts and count 2048; 10 V gives 4096, which an
  // uncalibrated output holds at 4095.
  const double controlVolts = volts / (span / 5);
  // Out-of-range set points are held at the ends of the range, never wrapped.
  const double count = std::clamp(controlVolts * kOutputFullScaleCount / 5, 0.0, static_cast<double>(kOutputFullScaleCount));
  return static_cast<int>(std::nearbyint(count));
}

void SetPsVoltage(const BoardMap& b, int ps, const PsRange& range, double volts) {
  // Computed before any port access, so a refused voltage leaves the output as it was.
  const int count = PsSetPointCount(ps, range, volts);
  // PS11 and PS12 are set by the input board's own outputs, uncalibrated.
  const bool calibrated = ps != 11 && ps != 12;
  OutPort(b.PsDacPort[ps], calibrated ? CalibratedPsCount(ReadDacCalibration(b, b.PsCalOffset[ps]), count) : ClampToRegister(count));
}

void WriteTempDac(const BoardMap& b, int count) { OutPort(b.DacBase, CalibratedSetPointCount(ReadDacCalibration(b, 0), count)); }
