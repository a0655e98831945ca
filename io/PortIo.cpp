/*
 * Forwards each port access to the backend installed last, through one process-wide pointer
 * without locking; the backend must outlive its use here.
 */
#include "io/PortIo.h"

#include <stdexcept>

namespace {
PortBackend* installed = nullptr;

PortBackend& Backend() {
  if (!installed) throw std::logic_error("no port I/O backend installed");
  return *installed;
}
}  // namespace

uint8_t InPortB(uint16_t port) { return Backend().InB(port); }
void OutPortB(uint16_t port, uint8_t value) { Backend().OutB(port, value); }
uint16_t InPort(uint16_t port) { return Backend().InW(port); }
void OutPort(uint16_t port, uint16_t value) { Backend().OutW(port, value); }

// A null pointer uninstalls the backend, after which accesses throw again.
void SetPortBackend(PortBackend* backend) { installed = backend; }
PortBackend* CurrentPortBackend() { return installed; }
