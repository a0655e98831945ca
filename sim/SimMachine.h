#pragma once
// The simulated machine: the two PCI boards as register-level device models, the driver's
// configuration data describing them, and a trace of every port access.
#include "io/PortIo.h"
#include "platform/Registry.h"
#include "sim/Plant.h"
#include "sim/SimBoards.h"

#include <deque>
#include <memory>
#include <mutex>

struct SimConfig {
  bool inputBoard = true;
  int outputChannels = 16;   // 16 (PCI-DA12-16), 8 (PCI-DA12-8) or 0 (no output board)
  bool secondOutputBoard = false;  // a second output board listed after the first
  uint16_t adcBase = 0xE000;
  uint16_t dacBase = 0xE100;
  uint16_t dacCalBase = 0xE200;
  uint16_t secondDacBase = 0xE300;
  uint16_t secondDacCalBase = 0xE400;
};

struct PortAccess {
  enum class Kind { InB, OutB, InW, OutW };
  Kind kind;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

class SimMachine final : public PortBackend, public RegistrySource {
 public:
  explicit SimMachine(SimConfig config = {});

  // PortBackend
  uint8_t InB(uint16_t port) override;
  void OutB(uint16_t port, uint8_t value) override;
  uint16_t InW(uint16_t port) override;
  void OutW(uint16_t port, uint16_t value) override;

  // RegistrySource: the driver's key as it would list the configured boards.
  std::optional<RegistryKey> OpenDriverKey() override;

  // The program reaches the machine from supervision's thread, the simulator window and the
  // tests from theirs: each port access holds the machine, and so does whoever else touches
  // the boards or the plant while the program runs.
  std::unique_lock<std::recursive_mutex> hold() const { return std::unique_lock(mutex_); }

  const SimConfig& config() const { return config_; }
  AdcBoard& adc() { return adc_; }
  DacBoard& dac() { return dac_; }
  DacBoard& secondDac() { return secondDac_; }
  Plant& plant() { return *plant_; }
  // Fault: a board that is unpowered or off the bus; every read of it gives all ones and
  // writes reach nothing. The output board fault covers every output board.
  void setInputBoardDead(bool dead) {
    const auto held = hold();
    inputDead_ = dead;
  }
  void setOutputBoardDead(bool dead) {
    const auto held = hold();
    outputDead_ = dead;
  }
  bool inputBoardDead() const { return inputDead_; }
  bool outputBoardDead() const { return outputDead_; }
  // The output board the program drives: discovery takes the last one listed.
  DacBoard& programDac() { return config_.secondOutputBoard ? secondDac_ : dac_; }

  // Trace of port accesses, oldest first; bounded to traceLimit entries (0 = off).
  void setTraceLimit(std::size_t limit) { traceLimit_ = limit; }
  const std::deque<PortAccess>& trace() const { return trace_; }
  void clearTrace() { trace_.clear(); }

 private:
  mutable std::recursive_mutex mutex_;
  void Record(PortAccess::Kind kind, uint16_t port, uint16_t value);
  // The board and register offset a port belongs to; None where no live board answers.
  struct Target {
    enum class Region { None, Adc, Dac, DacCal, SecondDac, SecondDacCal } region;
    uint16_t offset;
  };
  Target Decode(uint16_t port) const;
  static bool ChangesOutputs(const Target& target);

  SimConfig config_;
  AdcBoard adc_;
  DacBoard dac_;
  DacBoard secondDac_;
  std::unique_ptr<Plant> plant_;
  std::deque<PortAccess> trace_;
  std::size_t traceLimit_ = 1'000'000;
  bool inputDead_ = false;
  bool outputDead_ = false;
};

QString DescribeAccess(const PortAccess& access);
