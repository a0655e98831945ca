#pragma once
// Register-level models of the PCI-A12-16A analog input board and the PCI-DA12-8/16 analog
// output board: a state struct plus read and write functions that switch on the offset.
#include <array>
#include <cstdint>
#include <functional>

// What lies behind the input board's inputs: answers a conversion of a select code.
using ConversionSource = std::function<uint16_t(uint16_t selectCode)>;

struct AdcBoard {
  uint8_t control = 0;
  uint16_t select = 0;            // offset 2 (low byte) and offset 3 (high byte)
  uint16_t result = 0;            // result of the last conversion, bits 0-11
  bool conversionDone = false;    // status bits 5 and 7
  bool converterHung = false;     // fault: the status bits never set
  std::array<uint16_t, 2> analogOut{};  // offsets 12 and 14: PS11 and PS12 set points
  uint8_t portA = 0;              // 8255 port A output latch
  uint8_t portBInput = 0;         // what the oven drives onto port B
  uint8_t portCInput = 0;
  uint8_t ppiControl = 0;
  uint32_t conversions = 0;
  ConversionSource source;

  uint8_t ReadByte(uint16_t offset);
  uint16_t ReadWord(uint16_t offset);
  void WriteByte(uint16_t offset, uint8_t value);
  void WriteWord(uint16_t offset, uint16_t value);

 private:
  void StartConversion();
};

struct DacBoard {
  int channels = 16;
  std::array<uint16_t, 16> output{};   // channel counts as written (12 bits used)
  std::array<uint8_t, 32> calibration{};  // zero and span byte per channel
  uint32_t sideEffectReads = 0;        // reads of the output registers (they reach the board)

  uint8_t ReadByte(uint16_t offset);
  uint16_t ReadWord(uint16_t offset);
  void WriteByte(uint16_t offset, uint8_t value);
  void WriteWord(uint16_t offset, uint16_t value);
  uint8_t ReadCalibration(uint16_t offset) const;
};
