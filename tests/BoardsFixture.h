#pragma once
// The simulated boards found and idle, as start-up leaves them, with the default setup and
// without the windows: for tests of the register sequences and of the plant.
#include "harness/Harness.h"
#include "io/Boards.h"
#include "setup/SetupRecord.h"
#include "state/SupervisionState.h"

struct BoardsFixture {
  OvenHarness h;

  explicit BoardsFixture(SimConfig config = {}) : h(config) {
    Sv().Setup = TSetupRecord{};
    FillSetupDefaults(Sv().Setup);
    Sv().Boards = FindBoards();
    InitChannelMap(Sv().Boards);
    InitPorts(Sv().Boards);
  }
  SimMachine& sim() { return h.sim(); }
  Plant& plant() { return h.sim().plant(); }
  DacBoard& dac() { return h.sim().programDac(); }
  void setCalibration(int channel, uint8_t zero, uint8_t span) {
    dac().calibration[2 * channel] = zero;
    dac().calibration[2 * channel + 1] = span;
  }
  // Runs action and returns the port accesses it made.
  template <typename F>
  std::vector<PortAccess> traceOf(F&& action) {
    const std::size_t from = h.traceSize();
    action();
    return h.traceSince(from);
  }
};

inline PortAccess InB(uint16_t port, uint16_t value) { return {PortAccess::Kind::InB, port, value}; }
inline PortAccess OutB(uint16_t port, uint16_t value) { return {PortAccess::Kind::OutB, port, value}; }
inline PortAccess InW(uint16_t port, uint16_t value) { return {PortAccess::Kind::InW, port, value}; }
inline PortAccess OutW(uint16_t port, uint16_t value) { return {PortAccess::Kind::OutW, port, value}; }
