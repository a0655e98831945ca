#include "io/AnalogOut.h"

#include "io/Boards.h"
#include "io/PortIo.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "setup/SetupRecord.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFullScaleCount = 4096;
constexpr int kMaxCount = 4095;
constexpr uint32_t kCalibrationPauseMs = 5;

struct Calibration {
  int zero;
  int span;
};

// The zero and span bytes of the output channel whose bytes start at offset; read from the
// board at every write, with the board's pause between them.
Calibration ReadCalibration(uint16_t offset) {
  const int zero = InPortB(DacCalBase + offset);
  Sleep(kCalibrationPauseMs);
  const int span = InPortB(DacCalBase + offset + 1);
  return {zero, span};
}

int ClampToRegister(double count) { return static_cast<int>(std::clamp(count, 0.0, static_cast<double>(kMaxCount))); }

[[noreturn]] void RefuseSetPoint(int ps, const QString& reason) {
  throw HardwareError(QStringLiteral("PS %1 cannot be set: %2").arg(ps).arg(reason));
}

}  // namespace

int PsSetPointCount(int ps, double volts) {
  if (std::isnan(volts)) RefuseSetPoint(ps, QStringLiteral("the voltage is not a number"));
  const double span = Setup.MaxVoltsTenths[ps] / 10.0 - Setup.MinVolts[ps];
  if (volts == 0) return 0;  // switching off never fails, whatever the span
  if (span == 0) RefuseSetPoint(ps, QStringLiteral("its maximum voltage equals its minimum"));
  const double controlVolts = volts / (span / 5);
  // Out-of-range set points are held at the ends of the range, never wrapped.
  const double count = std::clamp(controlVolts * kFullScaleCount / 5, 0.0, static_cast<double>(kFullScaleCount));
  return static_cast<int>(std::nearbyint(count));
}

void SetPsVoltage(int ps, double volts) {
  int count = PsSetPointCount(ps, volts);
  if (ps != 11 && ps != 12) {
    const Calibration cal = ReadCalibration(PsCalOffset[ps]);
    const int64_t product = static_cast<int64_t>(kMaxCount - cal.span - cal.zero) * count;
    count = static_cast<int>(std::nearbyint(static_cast<double>(product) / kMaxCount + cal.zero));
  }
  OutPort(PsDacPort[ps], static_cast<uint16_t>(ClampToRegister(count)));
}

void WriteTempDac(int count) {
  const Calibration cal = ReadCalibration(0);
  const double gain = (kMaxCount - cal.span - cal.zero) / static_cast<double>(kMaxCount);
  const double value = std::nearbyint(gain * count + cal.zero);
  OutPort(DacBase, static_cast<uint16_t>(ClampToRegister(value)));
}
