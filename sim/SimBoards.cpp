/*
 * Answers reads and writes of the two boards' registers by switching on the offset. On the input
 * board a write to the control register clears the done flag, a write to the convert register runs
 * a conversion of the current select code, and status and result are then read back.
 */
#include "sim/SimBoards.h"

#include "io/Boards.h"

// The conversion finishes within the write that starts it. A hung converter still stores its
// result, but the status reads 0, so a polling caller sees no end.
void AdcBoard::StartConversion() {
  ++conversions;
  result = static_cast<uint16_t>((source ? source(select) : 0) & adc::kResultMask);
  conversionDone = !converterHung;
}

uint8_t AdcBoard::ReadByte(uint16_t offset) {
  switch (offset) {
    case adc::kControl:
      return conversionDone ? static_cast<uint8_t>(adc::kStatusCurrentDone | adc::kStatusVoltageDone) : 0;
    case adc::kPortA: return portA;
    case adc::kPortB: return portBInput;
    case adc::kPortC: return portCInput;
    // A byte read takes its half of the word register: offset 3 gives ReadWord(2) >> 8, the high
    // byte of select.
    default: return static_cast<uint8_t>(ReadWord(offset & ~1) >> (8 * (offset & 1)));
  }
}

uint16_t AdcBoard::ReadWord(uint16_t offset) {
  switch (offset) {
    case adc::kConvert: return result;
    case adc::kSelect: return select;
    default: return 0;
  }
}

void AdcBoard::WriteByte(uint16_t offset, uint8_t value) {
  switch (offset) {
    case adc::kConvert: StartConversion(); break;
    case adc::kSelect: select = static_cast<uint16_t>((select & 0xFF00) | value); break;
    case adc::kSelect + 1: select = static_cast<uint16_t>((select & 0x00FF) | value << 8); break;
    case adc::kControl:
      control = value;
      conversionDone = false;
      break;
    case adc::kPortA: portA = value; break;
    case adc::kPpiControl: ppiControl = value; break;
    default: break;
  }
}

void AdcBoard::WriteWord(uint16_t offset, uint16_t value) {
  switch (offset) {
    case adc::kSelect: select = value; break;
    case adc::kAnalogOut0: analogOut[0] = value & 0x0FFF; break;
    case adc::kAnalogOut1: analogOut[1] = value & 0x0FFF; break;
    default:
      WriteByte(offset, static_cast<uint8_t>(value));
      break;
  }
}

uint8_t DacBoard::ReadByte(uint16_t offset) {
  ++sideEffectReads;
  const uint16_t word = output[(offset / 2) % 16];
  return static_cast<uint8_t>(offset & 1 ? word >> 8 : word);
}

uint16_t DacBoard::ReadWord(uint16_t offset) {
  ++sideEffectReads;
  return output[(offset / 2) % 16];
}

void DacBoard::WriteByte(uint16_t offset, uint8_t value) {
  uint16_t& word = output[(offset / 2) % 16];
  word = offset & 1 ? static_cast<uint16_t>((word & 0x00FF) | value << 8) : static_cast<uint16_t>((word & 0xFF00) | value);
}

void DacBoard::WriteWord(uint16_t offset, uint16_t value) {
  // Odd offsets and those past channel 15 are ignored; the count keeps 12 bits, so 0x1234 is
  // stored as 0x234.
  if (offset % 2 == 0 && offset < 32) output[offset / 2] = value & 0x0FFF;
}

uint8_t DacBoard::ReadCalibration(uint16_t offset) const { return offset < 32 ? calibration[offset] : 0xFF; }
