#pragma once
// The four port functions through which every access to the two I/O boards goes. Each call
// performs exactly one access, synchronously, in program order, on the installed backend.
#include <cstdint>
#include <vector>

uint8_t InPortB(uint16_t port);
void OutPortB(uint16_t port, uint8_t value);
uint16_t InPort(uint16_t port);
void OutPort(uint16_t port, uint16_t value);

// A way to reach the ports: the direct backend on real hardware, the simulated boards
// for the simulator and every test.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual uint8_t InB(uint16_t port) = 0;
  virtual void OutB(uint16_t port, uint8_t value) = 0;
  virtual uint16_t InW(uint16_t port) = 0;
  virtual void OutW(uint16_t port, uint16_t value) = 0;
};

struct PortRange {
  uint16_t first;
  uint16_t count;
};

// Installs the backend (not owned). Calls without a backend throw std::logic_error.
void SetPortBackend(PortBackend* backend);
PortBackend* CurrentPortBackend();
