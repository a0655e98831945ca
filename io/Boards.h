#pragma once
// The two PCI boards: discovery results, register offsets, the oven's digital lines and
// the channel map that wires each supply to its output register and input codes.
#include "io/PortIo.h"
#include "platform/IndexedArray.h"

#include <cstdint>

// Where the boards are and how each supply is wired to them: discovery's results (0 = not
// found) and the channel tables by PS number, which InitChannelMap fills.
struct BoardMap {
  uint16_t AdcBase = 0;     // analog input board PCI-A12-16A
  uint16_t DacBase = 0;     // analog output board PCI-DA12-8 or PCI-DA12-16
  uint16_t DacCalBase = 0;  // the output board's calibration region
  bool Dac16 = false;       // the output board is the 16-channel PCI-DA12-16
  PsArray<uint16_t> PsDacPort{};         // output register (port number) of the set point
  PsArray<uint16_t> PsCalOffset{};       // calibration bytes from DacCalBase (none for PS11/12)
  PsArray<uint8_t> PsVoltChannel{};      // input select code of the output voltage
  PsArray<uint16_t> PsCurrentChannel{};  // input select code of the current, before the range code
  bool operator==(const BoardMap&) const = default;
};

// A supply's ranges, as its setup gives them: its output span and its inputs' scales.
struct PsRange {
  int32_t MinVolts = 0;        // whole volts
  int32_t MaxVoltsTenths = 0;  // tenths of a volt
  int32_t MaxAmps = 0;         // whole amps
  int32_t AmpsRange = 0;       // current input range code: 0, 1 or 4
};

namespace pci {
constexpr uint16_t kVendorId = 0x494F;
constexpr uint16_t kDeviceA12_16A = 0xECAA;
constexpr uint16_t kDeviceDA12_8 = 0x6CA8;
constexpr uint16_t kDeviceDA12_16 = 0x6CB0;
constexpr int kHeaderSize = 64;
constexpr int kMaxHeaders = 64;
constexpr int kPortsPerRegion = 32;  // ports reserved for each board region
}  // namespace pci

// Registers of the analog input board, offsets from AdcBase.
namespace adc {
constexpr uint16_t kConvert = 0;        // write byte: start conversion; read word: result
constexpr uint16_t kSelect = 2;         // write byte/word: input select code
constexpr uint16_t kControl = 4;        // write byte: control; read byte: status
constexpr uint16_t kAnalogOut0 = 12;    // write word: PS11 set point
constexpr uint16_t kAnalogOut1 = 14;    // write word: PS12 set point
constexpr uint16_t kPortA = 16;         // 8255 port A, outputs
constexpr uint16_t kPortB = 17;         // 8255 port B, inputs
constexpr uint16_t kPortC = 18;         // 8255 port C, unused
constexpr uint16_t kPpiControl = 19;    // 8255 control word
constexpr uint8_t kMeasureControl = 0x48;
constexpr uint8_t kPpiModeAOutBCIn = 0x8B;
constexpr uint8_t kStatusCurrentDone = 0x20;  // bit 5: current and temperature conversions
constexpr uint8_t kStatusVoltageDone = 0x80;  // bit 7: voltage conversions
constexpr uint16_t kResultMask = 0x0FFF;
constexpr uint16_t kTemperatureCode = 0x0105;
}  // namespace adc

// The oven's digital lines on the input board's 8255 port.
constexpr uint8_t AlarmLine = 0x20;      // port A bit 5, output, active low
constexpr uint8_t VppLine = 0x40;        // port A bit 6, output, active low
constexpr uint8_t OvenResetLine = 0x80;  // port A bit 7, output, active low
constexpr uint8_t OvenFaultLine = 0x01;  // port B bit 0, input, high = fault

// Output channel of a supply's set point on the output board; 0 for PS11 and PS12, which
// are set by the input board's own outputs.
int PsOutputChannel(int ps);

// Finds both boards in the driver's configuration data and shows which is missing.
BoardMap FindBoards();
// The port ranges of the boards found: the input board, the output board and its calibration.
std::vector<PortRange> BoardPortRanges(const BoardMap& boards);
// Fills the channel tables from the bases. No port access.
void InitChannelMap(BoardMap& boards);
// Puts both boards into their idle state, every supply output at 0 V.
void InitPorts(const BoardMap& boards);
// Drives one output line of port A by read-modify-write; active = line low.
void SetPortALine(const BoardMap& boards, uint8_t line, bool active);
