/*
 * Routes port accesses to the simulated boards. An access takes the lock, is decoded into a board
 * region and an offset, and is passed to that board's model and entered in the trace; a write that
 * may change an output then updates the plant. OpenDriverKey lists boards from the same
 * configuration that Decode uses, so the addresses a program discovers are the ones that answer.
 */
#include "sim/SimMachine.h"

#include "io/Boards.h"
#include "platform/ByteCodec.h"

namespace {
// Bytes 24 and 28 are base address registers 2 and 3 of a standard PCI header; the fields not set
// here stay zero.
std::vector<uint8_t> PciHeader(uint16_t device, uint16_t bar2, uint16_t bar3) {
  std::vector<uint8_t> header(pci::kHeaderSize, 0);
  bytecodec::PutU32(header, 0, pci::kVendorId | static_cast<uint32_t>(device) << 16);
  bytecodec::PutU32(header, 24, bar2 | 1u);  // I/O space flag set, as the BIOS reports it
  bytecodec::PutU32(header, 28, bar3 | 1u);
  return header;
}

void Append(std::vector<uint8_t>& data, const std::vector<uint8_t>& header) {
  data.insert(data.end(), header.begin(), header.end());
}

// Default calibration: non-zero zero and span bytes so calibration is always exercised.
void DefaultCalibration(DacBoard& board) {
  // Channel c has its zero byte at 2c and its span byte at 2c + 1: channel 3 gets 13 at offset 6
  // and 23 at offset 7.
  for (std::size_t c = 0; c < 16; ++c) {
    board.calibration[2 * c] = static_cast<uint8_t>(10 + c);
    board.calibration[2 * c + 1] = static_cast<uint8_t>(20 + c);
  }
}
}  // namespace

SimMachine::SimMachine(SimConfig config) : config_(config) {
  dac_.channels = config_.outputChannels;
  secondDac_.channels = config_.outputChannels;
  DefaultCalibration(dac_);
  DefaultCalibration(secondDac_);
  // Built last, so that the boards have their channel count and calibration before the plant is
  // handed the machine.
  plant_ = std::make_unique<Plant>(*this);
}

std::optional<RegistryKey> SimMachine::OpenDriverKey() {
  const auto held = hold();
  std::vector<uint8_t> data;
  Append(data, PciHeader(0x1234, 0xC000, 0));  // an unrelated device first
  if (config_.inputBoard) Append(data, PciHeader(pci::kDeviceA12_16A, config_.adcBase, 0));
  // Any count other than 8 is listed as the 16-channel board; 0 lists no output board, not even
  // the second.
  const uint16_t dacDevice = config_.outputChannels == 8 ? pci::kDeviceDA12_8 : pci::kDeviceDA12_16;
  if (config_.outputChannels != 0) {
    Append(data, PciHeader(dacDevice, config_.dacBase, config_.dacCalBase));
    if (config_.secondOutputBoard)
      Append(data, PciHeader(dacDevice, config_.secondDacBase, config_.secondDacCalBase));
  }
  RegistryKey key;
  // The count must be taken before the next statement moves data away. The default configuration
  // gives three headers: the unrelated device, the input board and one output board.
  key.Set(QStringLiteral("NumDevices"), RegistryValue::Int(static_cast<int32_t>(data.size() / pci::kHeaderSize)));
  key.Set(QStringLiteral("PCICommonConfig"), RegistryValue::Bin(std::move(data)));
  return key;
}

// A dead or unconfigured board matches no port. Regions are tried in order, so the first would win
// if two bases overlapped. With the default bases, port 0xE102 is offset 2 of the first output
// board, its channel 1.
SimMachine::Target SimMachine::Decode(uint16_t port) const {
  using R = Target::Region;
  const auto in = [port](uint16_t base) { return port >= base && port < base + pci::kPortsPerRegion; };
  if (config_.inputBoard && !inputDead_ && in(config_.adcBase)) return {R::Adc, static_cast<uint16_t>(port - config_.adcBase)};
  if (config_.outputChannels != 0 && !outputDead_) {
    if (in(config_.dacBase)) return {R::Dac, static_cast<uint16_t>(port - config_.dacBase)};
    if (in(config_.dacCalBase)) return {R::DacCal, static_cast<uint16_t>(port - config_.dacCalBase)};
    if (config_.secondOutputBoard && in(config_.secondDacBase))
      return {R::SecondDac, static_cast<uint16_t>(port - config_.secondDacBase)};
    if (config_.secondOutputBoard && in(config_.secondDacCalBase))
      return {R::SecondDacCal, static_cast<uint16_t>(port - config_.secondDacCalBase)};
  }
  return {R::None, 0};
}

// Writes that start a conversion or select its input change no output: the plant needs
// no update for them (the conversion itself reads the plant up to now).
bool SimMachine::ChangesOutputs(const Target& target) {
  if (target.region != Target::Region::Adc) return target.region != Target::Region::None;
  return target.offset != adc::kConvert && target.offset != adc::kSelect && target.offset != adc::kControl;
}

void SimMachine::Record(PortAccess::Kind kind, uint16_t port, uint16_t value) {
  if (traceLimit_ == 0) return;
  // The oldest entry makes room for the new one, so a full trace keeps the latest accesses.
  if (trace_.size() >= traceLimit_) trace_.pop_front();
  trace_.push_back({kind, port, value});
}

uint8_t SimMachine::InB(uint16_t port) {
  const auto held = hold();
  using R = Target::Region;
  const Target t = Decode(port);
  // Stays all ones when no board answers, which is what a caller sees from a dead board.
  uint8_t value = 0xFF;
  switch (t.region) {
    case R::Adc: value = adc_.ReadByte(t.offset); break;
    case R::Dac: value = dac_.ReadByte(t.offset); break;
    case R::DacCal: value = dac_.ReadCalibration(t.offset); break;
    case R::SecondDac: value = secondDac_.ReadByte(t.offset); break;
    case R::SecondDacCal: value = secondDac_.ReadCalibration(t.offset); break;
    case R::None: break;
  }
  Record(PortAccess::Kind::InB, port, value);
  return value;
}

void SimMachine::OutB(uint16_t port, uint8_t value) {
  const auto held = hold();
  using R = Target::Region;
  Record(PortAccess::Kind::OutB, port, value);
  const Target t = Decode(port);
  if (t.region == R::Adc) adc_.WriteByte(t.offset, value);
  if (t.region == R::Dac) dac_.WriteByte(t.offset, value);
  if (t.region == R::SecondDac) secondDac_.WriteByte(t.offset, value);
  // Comes after the board has taken the value, because the plant must see the new register
  // contents, and still under the lock, so no other access falls between write and update.
  if (ChangesOutputs(t)) plant_->update();
}

uint16_t SimMachine::InW(uint16_t port) {
  const auto held = hold();
  using R = Target::Region;
  const Target t = Decode(port);
  uint16_t value = 0xFFFF;
  // The calibration regions answer byte reads only; a word read there gives 0xFFFF, like a port
  // without a board.
  if (t.region == R::Adc) value = adc_.ReadWord(t.offset);
  if (t.region == R::Dac) value = dac_.ReadWord(t.offset);
  if (t.region == R::SecondDac) value = secondDac_.ReadWord(t.offset);
  Record(PortAccess::Kind::InW, port, value);
  return value;
}

void SimMachine::OutW(uint16_t port, uint16_t value) {
  const auto held = hold();
  using R = Target::Region;
  Record(PortAccess::Kind::OutW, port, value);
  const Target t = Decode(port);
  if (t.region == R::Adc) adc_.WriteWord(t.offset, value);
  if (t.region == R::Dac) dac_.WriteWord(t.offset, value);
  if (t.region == R::SecondDac) secondDac_.WriteWord(t.offset, value);
  if (ChangesOutputs(t)) plant_->update();
}

QString DescribeAccess(const PortAccess& a) {
  // Indexed by the value of PortAccess::Kind, so the names must keep the order of that enum. An
  // OutW of 0x7FF to port 0xE102 reads "OutPort(0xe102)=0x7ff".
  static const char* const kNames[] = {"InPortB", "OutPortB", "InPort", "OutPort"};
  return QStringLiteral("%1(0x%2)=0x%3")
      .arg(QLatin1String(kNames[static_cast<int>(a.kind)]))
      .arg(a.port, 4, 16, QLatin1Char('0'))
      .arg(a.value, 0, 16);
}
