/*
 * Reaches the boards with the processor's own port instructions on x86 Linux; on other platforms
 * Grant refuses and the accessors do nothing. Grant must succeed first, because an access to a
 * port not granted ends in a segmentation fault. Linux keeps these permissions per thread, so the
 * thread doing the I/O must call Grant itself or be started afterwards.
 */
#include "io/DirectPortBackend.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define OVEN_HAVE_PORT_IO 1
#else
#define OVEN_HAVE_PORT_IO 0
#endif

std::optional<QString> DirectPortBackend::Grant(const std::vector<PortRange>& ranges) {
#if OVEN_HAVE_PORT_IO
  for (const PortRange& range : ranges) {
    if (ioperm(range.first, range.count, 1) != 0) {
      // Saved at once, as building the message may change errno.
      const int err = errno;
      return QStringLiteral("Access to the I/O ports 0x%1-0x%2 of the boards was refused (%3).\n"
                            "The oven controller needs to run as root or with the CAP_SYS_RAWIO capability.")
          .arg(range.first, 4, 16, QLatin1Char('0'))
          .arg(range.first + range.count - 1, 4, 16, QLatin1Char('0'))
          .arg(QString::fromLocal8Bit(std::strerror(err)));
    }
  }
  return std::nullopt;
#else
  (void)ranges;
  return QStringLiteral("Direct port I/O is only available on Linux x86.");
#endif
}

#if OVEN_HAVE_PORT_IO
uint8_t DirectPortBackend::InB(uint16_t port) { return inb(port); }
// The C library's outb and outw take the value before the port.
void DirectPortBackend::OutB(uint16_t port, uint8_t value) { outb(value, port); }
uint16_t DirectPortBackend::InW(uint16_t port) { return inw(port); }
void DirectPortBackend::OutW(uint16_t port, uint16_t value) { outw(value, port); }
#else
// All ones, which Convert takes for a board that is not answering.
uint8_t DirectPortBackend::InB(uint16_t) { return 0xFF; }
void DirectPortBackend::OutB(uint16_t, uint8_t) {}
uint16_t DirectPortBackend::InW(uint16_t) { return 0xFFFF; }
void DirectPortBackend::OutW(uint16_t, uint16_t) {}
#endif
