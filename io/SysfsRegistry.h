#pragma once
// The driver's configuration data read from Linux sysfs: the first 64 bytes of the
// configuration space of every PCI device of the board maker (vendor 0x494F).
#include "platform/Registry.h"

class SysfsRegistrySource final : public RegistrySource {
 public:
  explicit SysfsRegistrySource(QString devicesDir = QStringLiteral("/sys/bus/pci/devices"))
      : devicesDir_(std::move(devicesDir)) {}
  std::optional<RegistryKey> OpenDriverKey() override;

 private:
  QString devicesDir_;
};
