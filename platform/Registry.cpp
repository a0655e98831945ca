/*
 * Looks up named values in a key's map and refuses, with one shared error, those whose stored type
 * is not the one asked for. It also keeps the process-wide pointer to the source that opens the
 * key.
 */
#include "platform/Registry.h"

#include "platform/Errors.h"


namespace {
RegistryError InvalidType(const QString& name) {
  return RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name));
}
// Only the pointer is kept, so the source must outlive its use here.
RegistrySource* installedSource = nullptr;
}  // namespace

int32_t RegistryKey::ReadInteger(const QString& name) const {
  const auto it = values_.find(name);
  if (it == values_.end() || it->second.type != RegistryValue::Type::Integer) throw InvalidType(name);
  return it->second.integer;
}

std::vector<uint8_t> RegistryKey::ReadBinaryData(const QString& name, std::size_t maxSize) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return {};
  const RegistryValue& value = it->second;
  // Exactly maxSize bytes still pass; one more gives the same error as a wrong type.
  if (value.type != RegistryValue::Type::Binary || value.bytes.size() > maxSize) throw InvalidType(name);
  return value.bytes;
}

void SetRegistrySource(RegistrySource* source) { installedSource = source; }
RegistrySource* CurrentRegistrySource() { return installedSource; }
