#pragma once
// Direct port I/O on Linux x86: ioperm on exactly the boards' port ranges, then in/out.
#include "io/PortIo.h"

#include <QString>
#include <optional>

class DirectPortBackend final : public PortBackend {
 public:
  // Asks the kernel for access to the ranges. Returns the text to show the operator when
  // it refuses; no port has been touched then.
  std::optional<QString> Grant(const std::vector<PortRange>& ranges);

  uint8_t InB(uint16_t port) override;
  void OutB(uint16_t port, uint8_t value) override;
  uint16_t InW(uint16_t port) override;
  void OutW(uint16_t port, uint16_t value) override;
};
