/*
 * Takes the boards' port bases from the PCI configuration headers in the driver's registry data,
 * then derives each supply's output port and input codes from them. The order matters: FindBoards
 * sets the bases, InitChannelMap stores absolute ports computed from them, and InitPorts writes
 * the idle state through the bases directly. The bases and tables are globals that the analog
 * input and output code reads, so a changed base needs the tables filled again.
 */
#include "io/Boards.h"

#include "io/PortIo.h"
#include "io/RunFlags.h"
#include "platform/ByteCodec.h"
#include "platform/Errors.h"
#include "platform/MessagePresenter.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>

uint16_t AdcBase = 0;
uint16_t DacBase = 0;
uint16_t DacCalBase = 0;
bool Dac16 = false;

PsArray<uint16_t> PsDacPort;
PsArray<uint16_t> PsCalOffset;
PsArray<uint8_t> PsVoltChannel;
PsArray<uint16_t> PsCurrentChannel;

namespace {

// Signal number M of each supply: its input codes and, on the output board, its channel.
constexpr std::array<int, kPsCount> kSignalNumber = {1, 2, 3, 4, 10, 5, 6, 7, 11, 12, 8, 9, 13, 14, 15};

bool OnInputBoardOutput(int ps) { return ps == 11 || ps == 12; }

const QString kCaption = QStringLiteral("Error");
const QString kNumDevicesValue = QStringLiteral("NumDevices");
const QString kConfigValue = QStringLiteral("PCICommonConfig");

// The low bits of a PCI I/O base address register are flags, not address: 0xE401 gives base
// 0xE400.
uint16_t MaskedBase(std::span<const uint8_t> header, std::size_t barOffset) {
  return static_cast<uint16_t>(bytecodec::GetU32(header, barOffset) & 0xFFF8);
}

// Vendor and device numbers are stored low byte first. Of two boards of the same kind, the later
// header wins.
void ExamineHeader(std::span<const uint8_t> header) {
  const uint16_t vendor = static_cast<uint16_t>(header[0] | header[1] << 8);
  const uint16_t device = static_cast<uint16_t>(header[2] | header[3] << 8);
  if (vendor != pci::kVendorId) return;
  if (device == pci::kDeviceA12_16A) {
    AdcBase = MaskedBase(header, 24);
  } else if (device == pci::kDeviceDA12_8 || device == pci::kDeviceDA12_16) {
    DacBase = MaskedBase(header, 24);
    DacCalBase = MaskedBase(header, 28);
    Dac16 = device == pci::kDeviceDA12_16;
  }
}

// Reads the headers and examines those present, at most 64 of them.
void ExamineDriverData(const RegistryKey& key) {
  int32_t n = 0;
  try {
    n = key.ReadInteger(kNumDevicesValue);
  } catch (const RegistryError&) {
    ShowMessage(QStringLiteral("Could not get NumDevices"), kCaption, MessageIcon::None);
    return;
  }
  // A count of zero or less skips the read but still reaches both "not found" messages below.
  if (n > 0) {
    const std::size_t declared = static_cast<std::size_t>(n) * pci::kHeaderSize;
    const std::vector<uint8_t> data = key.ReadBinaryData(kConfigValue, declared);
    // Counts the whole headers really returned, whatever NumDevices declared: 150 bytes hold two,
    // and the rest is ignored.
    const std::size_t present = std::min<std::size_t>(data.size() / pci::kHeaderSize, pci::kMaxHeaders);
    const std::span<const uint8_t> bytes(data);
    for (std::size_t i = 0; i < present; ++i) ExamineHeader(bytes.subspan(i * pci::kHeaderSize, pci::kHeaderSize));
  }
  if (AdcBase == 0) ShowMessage(QStringLiteral("PCI-A12-16A not found!"), kCaption, MessageIcon::Error);
  if (DacBase == 0) ShowMessage(QStringLiteral("PCI-DA12-[8|16] not found!"), kCaption, MessageIcon::Error);
}

}  // namespace

// A ps outside 1..kPsCount makes at() throw std::out_of_range; 0 wraps to a huge index.
int PsOutputChannel(int ps) { return OnInputBoardOutput(ps) ? 0 : kSignalNumber.at(static_cast<std::size_t>(ps - 1)); }

void FindBoards() {
  AdcBase = 0;
  DacBase = 0;
  RegistrySource* source = CurrentRegistrySource();
  const std::optional<RegistryKey> key = source ? source->OpenDriverKey() : std::nullopt;
  ExamineDriverData(key ? *key : RegistryKey{});
}

std::vector<PortRange> BoardPortRanges() {
  return {{AdcBase, pci::kPortsPerRegion}, {DacBase, pci::kPortsPerRegion}, {DacCalBase, pci::kPortsPerRegion}};
}

void InitChannelMap() {
  for (int ps = 1; ps <= kPsCount; ++ps) {
    const int m = kSignalNumber[static_cast<std::size_t>(ps - 1)];
    if (OnInputBoardOutput(ps)) {
      PsDacPort[ps] = static_cast<uint16_t>(AdcBase + (ps == 11 ? adc::kAnalogOut0 : adc::kAnalogOut1));
      PsCalOffset[ps] = 0;
    } else {
      PsDacPort[ps] = static_cast<uint16_t>(DacBase + 2 * m);
      PsCalOffset[ps] = static_cast<uint16_t>(2 * m);
    }
    // PS5 has m = 10: output register DacBase + 20, voltage code 0xA4, current code 0xA004. The
    // current code leaves bits 8 to 11 clear for the range code that ReadPsCurrent adds.
    PsVoltChannel[ps] = static_cast<uint8_t>(16 * m + 4);
    PsCurrentChannel[ps] = static_cast<uint16_t>(4096 * m + 4);
  }
  // Filling the tables again during a run would also forget a recorded fault and the zone being
  // sequenced.
  OvenFault = false;
  OverTempFault = false;
  TempControlOn = false;
  ZoneRunning.fill(false);
  SequencingZone = 0;
  ResettingAll = false;
}

void InitPorts() {
  InPortB(DacBase + 4);
  InPortB(DacBase + 6);
  InPortB(DacBase + 2);
  // Sixteen word registers, channel 0 with the oven set point included.
  for (uint16_t offset = 0; offset <= 30; offset += 2) OutPort(DacBase + offset, 0);
  InPortB(DacBase + 15);
  // PS11 and PS12 are set by the input board's own two outputs, uncalibrated: 0 V is count 0.
  OutPort(AdcBase + adc::kAnalogOut0, 0);
  OutPort(AdcBase + adc::kAnalogOut1, 0);
  OutPortB(AdcBase + adc::kControl, 0);
  OutPortB(AdcBase + adc::kPpiControl, adc::kPpiModeAOutBCIn);
  // Must follow the mode word, since setting the mode of an 8255 clears its output latches and low
  // means active here; all ones releases the lines.
  OutPortB(AdcBase + adc::kPortA, 0xFF);
}

// The other lines are written back as read: activating 0x20 on 0xFF writes 0xDF. Overlapping calls
// could undo each other's change, so callers must take turns.
void SetPortALine(uint8_t line, bool active) {
  const uint16_t port = AdcBase + adc::kPortA;
  const uint8_t value = InPortB(port);
  OutPortB(port, active ? static_cast<uint8_t>(value & ~line) : static_cast<uint8_t>(value | line));
}
