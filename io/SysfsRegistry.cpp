#include "io/SysfsRegistry.h"

#include "io/Boards.h"

#include <QDir>
#include <QFile>

std::optional<RegistryKey> SysfsRegistrySource::OpenDriverKey() {
  std::vector<uint8_t> data;
  int count = 0;
  const QDir dir(devicesDir_);
  for (const QString& device : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile config(dir.filePath(device + QStringLiteral("/config")));
    if (!config.open(QIODevice::ReadOnly)) continue;
    const QByteArray header = config.read(pci::kHeaderSize);
    if (header.size() != pci::kHeaderSize) continue;
    const uint16_t vendor = static_cast<uint16_t>(uint8_t(header[0]) | uint8_t(header[1]) << 8);
    if (vendor != pci::kVendorId) continue;
    data.insert(data.end(), header.begin(), header.end());
    ++count;
  }
  RegistryKey key;
  key.Set(QStringLiteral("NumDevices"), RegistryValue::Int(count));
  key.Set(QStringLiteral("PCICommonConfig"), RegistryValue::Bin(std::move(data)));
  return key;
}
