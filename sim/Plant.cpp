#include "sim/Plant.h"

#include "io/Boards.h"
#include "platform/Clock.h"
#include "sim/SimMachine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kFullScaleCount = 4096;
constexpr uint16_t kMaxRaw = 4095;
constexpr double kInputFullScaleVolts = 10;   // voltage inputs read 0..10 V
constexpr double kTemperatureFullScale = 200;  // degrees at the full-scale count

// Signal number M of each supply: its input codes (and, on the output board, its channel).
constexpr std::array<int, kPsCount> kSignalNumber = {1, 2, 3, 4, 10, 5, 6, 7, 11, 12, 8, 9, 13, 14, 15};

// The supply measured by signal number m, 0 when none.
int PsOfSignal(int m) {
  const auto* found = std::find(kSignalNumber.begin(), kSignalNumber.end(), m);
  return found == kSignalNumber.end() ? 0 : static_cast<int>(found - kSignalNumber.begin()) + 1;
}

// The count before calibration that makes a calibrated channel output `written`
// (the board maps count 0 to z and 4095 to 4095 - s).
double UncalibratedCount(uint16_t written, uint8_t zero, uint8_t span) {
  const int range = 4095 - span - zero;
  if (range <= 0) return 0;
  return std::max(0.0, (written - zero) * 4095.0 / range);
}

// The 12-bit result of an input at value; a value that is not a number reads 0.
uint16_t RawCode(double value, double fullScale) {
  const double raw = std::nearbyint(value / fullScale * kFullScaleCount);
  if (std::isnan(raw)) return 0;
  return static_cast<uint16_t>(std::clamp(raw, 0.0, static_cast<double>(kMaxRaw)));
}

// The input divider a supply's rating implies.
int Divider(int maxVoltsTenths) {
  if (maxVoltsTenths > 200) return 4;
  if (maxVoltsTenths > 100) return 2;
  return 1;
}

}  // namespace

uint32_t ElapsedMs(uint32_t start, uint32_t now) {
  const uint32_t elapsed = now - start;
  return elapsed > 0x8000'0000u ? 0 : elapsed;
}

double Plant::Ramp::at(uint32_t now) const {
  const uint32_t elapsed = ElapsedMs(start, now);
  if (elapsed >= settleMs) return to;
  return from + (to - from) * elapsed / settleMs;
}

double Plant::Lag::at(uint32_t now) const {
  const double elapsed = ElapsedMs(start, now);
  return target + (from - target) * std::exp(-elapsed / kThermalTimeConstantMs);
}

Plant::Plant(SimMachine& machine) : machine_(machine) {
  loadOhms_.fill(kDefaultLoadOhms);
  machine_.adc().source = [this](uint16_t code) { return convert(code); };
}

void Plant::setRatingSource(std::function<SupplyRating(int ps)> source) { rating_ = std::move(source); }

SupplyRating Plant::rating(int ps) const { return rating_ ? rating_(ps) : SupplyRating{}; }

// --- set points -------------------------------------------------------------------------

double Plant::supplySetPoint(int ps) {
  double count = 0;
  if (ps == 11 || ps == 12) {
    count = machine_.adc().analogOut[ps == 11 ? 0 : 1];
  } else {
    const DacBoard& board = machine_.programDac();
    const int channel = PsOutputChannel(ps);
    if (channel < board.channels)
      count = UncalibratedCount(board.output[channel], board.calibration[2 * channel], board.calibration[2 * channel + 1]);
  }
  const SupplyRating r = rating(ps);
  const double span = r.maxVoltsTenths / 10.0 - r.minVolts;
  return std::max(0.0, count / kFullScaleCount * span);
}

double Plant::chamberSetPoint() const {
  const DacBoard& board = machine_.programDac();
  if (board.channels == 0) return 0;
  const double count = UncalibratedCount(board.output[0], board.calibration[0], board.calibration[1]);
  return count / kFullScaleCount * kTemperatureFullScale;
}

double Plant::chamberTarget() const {
  if (relay_.open) return kAmbientCelsius;  // the heater has no power
  return std::max(kAmbientCelsius, chamberSetPoint()) + overheat_;
}

void Plant::update() {
  const uint32_t now = TickCount();
  updateRelay(now);
  for (int ps = 1; ps <= kPsCount; ++ps) updateSupply(ps, now);
  updateChamber(now);
}

void Plant::updateSupply(int ps, uint32_t now) {
  Ramp& ramp = ramps_[ps];
  const double target = relay_.open ? 0.0 : supplySetPoint(ps);
  if (target == ramp.to) return;
  ramp = {ramp.at(now), target, now, faults_[ps].settleMs.value_or(kDefaultSettleMs)};
}

void Plant::updateChamber(uint32_t now) {
  const double target = chamberTarget();
  if (target != chamber_.target) chamber_ = {chamber_.at(now), target, now};
}

// --- true values --------------------------------------------------------------------------

double Plant::outputVolts(int ps, uint32_t now) const {
  const SupplyFault& fault = faults_[ps];
  if (relay_.open) return std::max(0.0, ramps_[ps].at(now));  // no power, whatever its fault
  if (fault.stuckVolts) return *fault.stuckVolts;
  return std::max(0.0, ramps_[ps].at(now) + fault.driftVolts);
}

// A reading brings only its own supply up to now (a rating may have changed since the last
// write); the writes bring every output up to now.
double Plant::supplyVolts(int ps) {
  const uint32_t now = TickCount();
  updateRelay(now);
  updateSupply(ps, now);
  return outputVolts(ps, now);
}

double Plant::supplyAmps(int ps) {
  const double ohms = loadOhms_[ps];
  return ohms > 0 ? supplyVolts(ps) / ohms : 0;
}

double Plant::chamberTemp() {
  const uint32_t now = TickCount();
  updateRelay(now);
  updateChamber(now);
  return chamber_.at(now);
}

// --- watchdog relay ----------------------------------------------------------------------

void Plant::fitWatchdogRelay(int bit, uint32_t timeoutMs) {
  relay_ = Relay{};
  relay_.fitted = true;
  relay_.bit = bit;
  relay_.timeoutMs = timeoutMs;
  relay_.level = (machine_.adc().portA >> bit) & 1;
}

// The time-out is judged before a new edge counts, so a late edge does not hide it.
void Plant::updateRelay(uint32_t now) {
  if (!relay_.fitted || relay_.open) return;
  if (relay_.armed && ElapsedMs(relay_.lastEdge, now) > relay_.timeoutMs) {
    cutPower(relay_.lastEdge + relay_.timeoutMs);
    return;
  }
  const bool level = (machine_.adc().portA >> relay_.bit) & 1;
  if (level == relay_.level) return;
  relay_.level = level;
  relay_.armed = true;
  relay_.lastEdge = now;
}

// Every output starts falling, and the chamber cooling, at the moment the relay opened.
void Plant::cutPower(uint32_t at) {
  for (int ps = 1; ps <= kPsCount; ++ps) updateSupply(ps, at);
  updateChamber(at);
  relay_.open = true;
  for (int ps = 1; ps <= kPsCount; ++ps) updateSupply(ps, at);
  updateChamber(at);
}

bool Plant::watchdogRelayOpen() {
  updateRelay(TickCount());
  return relay_.open;
}

void Plant::resetWatchdogRelay() {
  if (!relay_.fitted) return;
  fitWatchdogRelay(relay_.bit, relay_.timeoutMs);
  update();
}

// --- conversions ----------------------------------------------------------------------------

uint16_t Plant::convert(uint16_t code) {
  const int low = code & 0xFF;
  if (code == adc::kTemperatureCode) return RawCode(chamberTemp(), kTemperatureFullScale);
  if (low == 0x04) {  // current: 4096 x M + 4, the range code in bits 8-11
    const int ps = PsOfSignal(code >> 12);
    const int maxAmps = ps ? rating(ps).maxAmps : 0;
    return maxAmps > 0 ? RawCode(supplyAmps(ps), 2.0 * maxAmps) : 0;
  }
  if ((low & 0x0F) == 0x04) {  // voltage: 16 x M + 4 in the low byte
    const int ps = PsOfSignal(low >> 4);
    if (!ps) return 0;
    return RawCode(supplyVolts(ps) / Divider(rating(ps).maxVoltsTenths), kInputFullScaleVolts);
  }
  return 0;
}

// --- faults ---------------------------------------------------------------------------------

void Plant::setSupplyStuck(int ps, double volts) { faults_[ps].stuckVolts = volts; }

void Plant::setSupplySlow(int ps, uint32_t settleMs) {
  update();
  faults_[ps].settleMs = settleMs;
}

void Plant::setSupplyDrift(int ps, double volts) { faults_[ps].driftVolts = volts; }

void Plant::clearSupplyFault(int ps) { faults_[ps] = {}; }

void Plant::setLoadOhms(int ps, double ohms) { loadOhms_[ps] = ohms; }

void Plant::setChamberTemp(double celsius) {
  update();
  chamber_ = {celsius, chamber_.target, TickCount()};
}

void Plant::setOverheat(double degreesAboveSetPoint) {
  update();
  overheat_ = degreesAboveSetPoint;
  update();
}

void Plant::setConverterHung(bool hung) { machine_.adc().converterHung = hung; }
bool Plant::converterHung() const { return machine_.adc().converterHung; }

// --- lines ------------------------------------------------------------------------------------

void Plant::setOvenFaultLine(bool high) {
  uint8_t& port = machine_.adc().portBInput;
  port = high ? static_cast<uint8_t>(port | OvenFaultLine) : static_cast<uint8_t>(port & ~OvenFaultLine);
}

bool Plant::ovenFaultLine() const { return machine_.adc().portBInput & OvenFaultLine; }

namespace {
// A port A line is driven only once the 8255 is in mode 0 with port A as output; then it
// is active when its bit is low.
bool LineActive(const AdcBoard& board, uint8_t line) {
  const bool modeSet = board.ppiControl & 0x80;
  const bool portAOutput = !(board.ppiControl & 0x10);
  return modeSet && portAOutput && !(board.portA & line);
}
}  // namespace

bool Plant::alarmActive() const { return LineActive(machine_.adc(), AlarmLine); }
bool Plant::vppOn() const { return LineActive(machine_.adc(), VppLine); }
bool Plant::ovenResetActive() const { return LineActive(machine_.adc(), OvenResetLine); }
