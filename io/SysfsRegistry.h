#pragma once
// The driver's configuration data read from Linux sysfs: the 64-byte configuration header of
// every PCI device of the board maker (vendor 0x494F), found through the cached `vendor`
// files. A board of the oven whose header cannot be read is named in a message.
#include "io/PciSysfs.h"
#include "platform/Registry.h"

class SysfsRegistrySource final : public RegistrySource {
 public:
  explicit SysfsRegistrySource(QString devicesDir = QString::fromLatin1(sysfs::kDevicesDir))
      : devicesDir_(std::move(devicesDir)) {}
  std::optional<RegistryKey> OpenDriverKey() override;

 private:
  QString devicesDir_;
};
