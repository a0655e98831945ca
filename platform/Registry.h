#pragma once
// Stand-in for the driver's registry key: named values with a type, read with the registry
// layer's checks and error texts.
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct RegistryValue {
  enum class Type { Integer, Binary, String };
  Type type = Type::Binary;
  int32_t integer = 0;
  std::vector<uint8_t> bytes;
  QString string;

  static RegistryValue Int(int32_t v) { return {Type::Integer, v, {}, {}}; }
  static RegistryValue Bin(std::vector<uint8_t> b) { return {Type::Binary, 0, std::move(b), {}}; }
  static RegistryValue Str(QString s) { return {Type::String, 0, {}, std::move(s)}; }
};

class RegistryKey {
 public:
  void Set(const QString& name, RegistryValue value) { values_[name] = std::move(value); }
  void Remove(const QString& name) { values_.erase(name); }
  bool Has(const QString& name) const { return values_.count(name) != 0; }

  // The integer value; RegistryError "Invalid data type for '<name>'" when it is missing
  // or not an integer.
  int32_t ReadInteger(const QString& name) const;
  // The bytes of a binary value; RegistryError when the value is stored as another type or
  // is longer than maxSize. A missing value reads as nothing.
  std::vector<uint8_t> ReadBinaryData(const QString& name, std::size_t maxSize) const;

 private:
  std::map<QString, RegistryValue> values_;
};

// Where discovery finds the driver's key; the executables and tests install their own.
class RegistrySource {
 public:
  virtual ~RegistrySource() = default;
  // The key, or nothing when it cannot be opened.
  virtual std::optional<RegistryKey> OpenDriverKey() = 0;
};

void SetRegistrySource(RegistrySource* source);
RegistrySource* CurrentRegistrySource();
