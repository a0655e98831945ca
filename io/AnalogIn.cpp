#include "io/AnalogIn.h"

#include "io/Boards.h"
#include "io/PortIo.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

#include <cmath>

namespace {

constexpr double kInputFullScaleCount = 4096;
constexpr double kInputFullScaleVolts = 10;
constexpr double kTemperatureFullScale = 200;
constexpr int kCurrentSamples = 100;
constexpr uint32_t kVoltageSettleMs = 5;
constexpr uint32_t kCurrentSettleMs = 10;
// Status reads before a conversion counts as lost: a few milliseconds on the board, which
// is thousands of conversion times.
constexpr int kStatusPollLimit = 20000;

uint16_t Port(const BoardMap& b, uint16_t offset) { return static_cast<uint16_t>(b.AdcBase + offset); }

// Control byte, then the select code twice (byte writes keep offset 3, word writes set
// it), then the discarded read of the select register and the settle pause.
void SelectByte(const BoardMap& b, uint8_t code) {
  OutPortB(Port(b, adc::kControl), adc::kMeasureControl);
  OutPortB(Port(b, adc::kSelect), code);
  OutPortB(Port(b, adc::kSelect), code);
  InPort(Port(b, adc::kSelect));
  Sleep(kVoltageSettleMs);
}

void SelectWord(const BoardMap& b, uint16_t code) {
  OutPortB(Port(b, adc::kControl), adc::kMeasureControl);
  OutPort(Port(b, adc::kSelect), code);
  OutPort(Port(b, adc::kSelect), code);
  InPort(Port(b, adc::kSelect));
  Sleep(kCurrentSettleMs);
}

const QString kNotResponding = QStringLiteral("PCI-A12-16A not responding");
constexpr uint8_t kStatusAllOnes = 0xFF;
constexpr uint16_t kResultAllOnes = 0xFFFF;

// Starts one conversion, waits for its status bit within the bound, returns the result.
int Convert(const BoardMap& b, uint8_t doneBit) {
  OutPortB(Port(b, adc::kConvert), 0);
  for (int poll = 0; poll < kStatusPollLimit; ++poll) {
    const uint8_t status = InPortB(Port(b, adc::kControl));
    if (status == kStatusAllOnes) throw BoardNotAnswering(kNotResponding);
    if (!(status & doneBit)) continue;
    const uint16_t result = InPort(Port(b, adc::kConvert));
    if (result == kResultAllOnes) throw BoardNotAnswering(kNotResponding);
    return result & adc::kResultMask;
  }
  throw HardwareError(kNotResponding);
}

// Supplies rated above 10.0 V read through a divider of 2, above 20.0 V of 4.
int VoltageDivider(int maxVoltsTenths) {
  if (maxVoltsTenths > 200) return 4;
  if (maxVoltsTenths > 100) return 2;
  return 1;
}

}  // namespace

double ReadPsVoltage(const BoardMap& b, int ps, const PsRange& range) {
  SelectByte(b, b.PsVoltChannel[ps]);
  const int raw = Convert(b, adc::kStatusVoltageDone);
  return raw / kInputFullScaleCount * kInputFullScaleVolts * VoltageDivider(range.MaxVoltsTenths);
}

double ReadPsCurrent(const BoardMap& b, int ps, const PsRange& range) {
  SelectWord(b, static_cast<uint16_t>((b.PsCurrentChannel[ps] + 256 * (range.AmpsRange & 0xFF)) & 0xFFFF));
  int sum = 0;
  for (int sample = 0; sample < kCurrentSamples; ++sample) sum += Convert(b, adc::kStatusCurrentDone);
  const double average = std::nearbyint(static_cast<double>(sum) / kCurrentSamples);
  return average / kInputFullScaleCount * kInputFullScaleVolts / 5 * range.MaxAmps;
}

int ReadTemperature(const BoardMap& b) {
  SelectWord(b, adc::kTemperatureCode);
  const int raw = Convert(b, adc::kStatusCurrentDone);
  return static_cast<int>(std::nearbyint(raw / kInputFullScaleCount * kTemperatureFullScale));
}
