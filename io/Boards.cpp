/*
 * Locates the two boards from the PCI headers in the driver's registry data, derives each supply's
 * ports and select codes, and drives the boards' idle state and port A lines. The BoardMap carries
 * the results: FindBoards fills the bases, InitChannelMap computes the tables from them, and only
 * then can InitPorts and the measuring and setting code use the map. A base of 0 marks a board
 * that was not found.
 */
#include "io/Boards.h"

#include "io/PortIo.h"
#include "platform/ByteCodec.h"
#include "platform/Errors.h"
#include "platform/MessagePresenter.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>

namespace {

// Signal number M of each supply: its input codes and, on the output board, its channel.
constexpr std::array<int, kPsCount> kSignalNumber = {1, 2, 3, 4, 10, 5, 6, 7, 11, 12, 8, 9, 13, 14, 15};

bool OnInputBoardOutput(int ps) { return ps == 11 || ps == 12; }

const QString kCaption = QStringLiteral("Error");
const QString kNumDevicesValue = QStringLiteral("NumDevices");
const QString kConfigValue = QStringLiteral("PCICommonConfig");

// Clears the low three bits, where an I/O base register keeps its flags, and keeps 16 bits as the
// port number: 0x0000D001 gives 0xD000.
uint16_t MaskedBase(std::span<const uint8_t> header, std::size_t barOffset) {
  return static_cast<uint16_t>(bytecodec::GetU32(header, barOffset) & 0xFFF8);
}

void ExamineHeader(std::span<const uint8_t> header, BoardMap& b) {
  const uint16_t vendor = static_cast<uint16_t>(header[0] | header[1] << 8);
  const uint16_t device = static_cast<uint16_t>(header[2] | header[3] << 8);
  // Other makers' devices leave the map alone; if two boards of one kind are listed, the later
  // header overwrites the earlier.
  if (vendor != pci::kVendorId) return;
  if (device == pci::kDeviceA12_16A) {
    b.AdcBase = MaskedBase(header, 24);
  } else if (device == pci::kDeviceDA12_8 || device == pci::kDeviceDA12_16) {
    b.DacBase = MaskedBase(header, 24);
    b.DacCalBase = MaskedBase(header, 28);
    b.Dac16 = device == pci::kDeviceDA12_16;
  }
}

// Reads the headers and examines those present, at most 64 of them.
void ExamineDriverData(const RegistryKey& key, BoardMap& b) {
  int32_t n = 0;
  try {
    n = key.ReadInteger(kNumDevicesValue);
  } catch (const RegistryError&) {
    ShowMessage(QStringLiteral("Could not get NumDevices"), kCaption, MessageIcon::None);
    return;
  }
  if (n > 0) {
    const std::size_t declared = static_cast<std::size_t>(n) * pci::kHeaderSize;
    const std::vector<uint8_t> data = key.ReadBinaryData(kConfigValue, declared);
    // Counts whole headers in the data actually returned, not the declared number, so subspan
    // stays within the data: 130 bytes give 2 headers and the last 2 bytes are ignored.
    const std::size_t present = std::min<std::size_t>(data.size() / pci::kHeaderSize, pci::kMaxHeaders);
    const std::span<const uint8_t> bytes(data);
    for (std::size_t i = 0; i < present; ++i) ExamineHeader(bytes.subspan(i * pci::kHeaderSize, pci::kHeaderSize), b);
  }
  if (b.AdcBase == 0) ShowMessage(QStringLiteral("PCI-A12-16A not found!"), kCaption, MessageIcon::Error);
  if (b.DacBase == 0) ShowMessage(QStringLiteral("PCI-DA12-[8|16] not found!"), kCaption, MessageIcon::Error);
}

}  // namespace

// A number outside the table, such as 0, makes at() throw std::out_of_range.
int PsOutputChannel(int ps) { return OnInputBoardOutput(ps) ? 0 : kSignalNumber.at(static_cast<std::size_t>(ps - 1)); }

BoardMap FindBoards() {
  BoardMap found;
  RegistrySource* source = CurrentRegistrySource();
  const std::optional<RegistryKey> key = source ? source->OpenDriverKey() : std::nullopt;
  ExamineDriverData(key ? *key : RegistryKey{}, found);
  return found;
}

std::vector<PortRange> BoardPortRanges(const BoardMap& b) {
  return {{b.AdcBase, pci::kPortsPerRegion}, {b.DacBase, pci::kPortsPerRegion}, {b.DacCalBase, pci::kPortsPerRegion}};
}

// Needs the bases already set. PS5 has signal number 10, so its register is DacBase + 20, its
// calibration offset 20, its voltage code 164 and its current code 40964. PS11 and PS12 differ
// only in their outputs; their input codes still come from the table.
void InitChannelMap(BoardMap& b) {
  for (int ps = 1; ps <= kPsCount; ++ps) {
    const int m = kSignalNumber[static_cast<std::size_t>(ps - 1)];
    if (OnInputBoardOutput(ps)) {
      b.PsDacPort[ps] = static_cast<uint16_t>(b.AdcBase + (ps == 11 ? adc::kAnalogOut0 : adc::kAnalogOut1));
      b.PsCalOffset[ps] = 0;
    } else {
      b.PsDacPort[ps] = static_cast<uint16_t>(b.DacBase + 2 * m);
      b.PsCalOffset[ps] = static_cast<uint16_t>(2 * m);
    }
    b.PsVoltChannel[ps] = static_cast<uint8_t>(16 * m + 4);
    // Bits 8 to 11 stay clear here, which leaves room for the range code that ReadPsCurrent adds
    // times 256.
    b.PsCurrentChannel[ps] = static_cast<uint16_t>(4096 * m + 4);
  }
}

void InitPorts(const BoardMap& b) {
  InPortB(b.DacBase + 4);
  InPortB(b.DacBase + 6);
  InPortB(b.DacBase + 2);
  for (uint16_t offset = 0; offset <= 30; offset += 2) OutPort(b.DacBase + offset, 0);
  InPortB(b.DacBase + 15);
  // PS11 and PS12 are set by the input board's own two outputs, uncalibrated: 0 V is count 0.
  OutPort(b.AdcBase + adc::kAnalogOut0, 0);
  OutPort(b.AdcBase + adc::kAnalogOut1, 0);
  OutPortB(b.AdcBase + adc::kControl, 0);
  OutPortB(b.AdcBase + adc::kPpiControl, adc::kPpiModeAOutBCIn);
  // Setting the 8255's mode clears its output latches, which would hold the active-low lines
  // active, so this write must follow the control word at once.
  OutPortB(b.AdcBase + adc::kPortA, 0xFF);
}

// line is a bit mask, not a bit number: with 0xFF on the port, activating 0x20 writes 0xDF. The
// read and the write are separate accesses, so no other change to port A, HeartbeatBeat's
// included, may come between them.
void SetPortALine(const BoardMap& b, uint8_t line, bool active) {
  const uint16_t port = b.AdcBase + adc::kPortA;
  const uint8_t value = InPortB(port);
  OutPortB(port, active ? static_cast<uint8_t>(value & ~line) : static_cast<uint8_t>(value | line));
}
