/*
 * Packs the headers of the scanned boards end to end into one registry value, with their number
 * beside it.
 */
#include "io/SysfsRegistry.h"

#include "platform/MessagePresenter.h"

std::optional<RegistryKey> SysfsRegistrySource::OpenDriverKey() {
  std::vector<uint8_t> data;
  int count = 0;
  for (const sysfs::Board& board : sysfs::ScanBoards(devicesDir_)) {
    if (board.header.empty()) {
      if (board.kind() != sysfs::BoardKind::Other)
        ShowMessage(board.readProblem, QStringLiteral("Error"), MessageIcon::Error);
      // Skipped in both count and data, so NumDevices matches the headers: two 64-byte ones give
      // 128 bytes.
      continue;
    }
    data.insert(data.end(), board.header.begin(), board.header.end());
    ++count;
  }
  RegistryKey key;
  key.Set(QStringLiteral("NumDevices"), RegistryValue::Int(count));
  key.Set(QStringLiteral("PCICommonConfig"), RegistryValue::Bin(std::move(data)));
  return key;
}
