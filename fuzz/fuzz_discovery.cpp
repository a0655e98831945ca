// Any contents of the driver's configuration data: "NumDevices" and "PCICommonConfig" each
// missing or of any type and length, any device count, then discovery on its own, thousands
// of inputs a second. Property: unless a value is of the wrong type (the registry error the
// program shows) or the device count is missing, each board not found is named, and only then.
//
// Input: for each of the two values a kind byte (0 missing, 1 integer, 2 binary, 3 string),
// then for an integer four bytes, for binary or a string a 16-bit length and that many bytes.
#include "FuzzInput.h"

#include "io/Boards.h"
#include "platform/Errors.h"
#include "platform/Registry.h"

namespace {
RegistryValue ReadValue(fuzz::ByteReader& in, uint8_t kind) {
  switch (kind % 4) {
    case 1:
      return RegistryValue::Int(static_cast<int32_t>(in.U32()));
    case 2: {
      const std::size_t length = in.Byte() | static_cast<std::size_t>(in.Byte()) << 8;
      return RegistryValue::Bin(in.Bytes(length));
    }
    default: {
      const std::size_t length = in.Byte() | static_cast<std::size_t>(in.Byte()) << 8;
      const std::vector<uint8_t> bytes = in.Bytes(length);
      return RegistryValue::Str(QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
  }
}

class FuzzedRegistry final : public RegistrySource {
 public:
  explicit FuzzedRegistry(fuzz::ByteReader& in) {
    for (const QString& name : {QStringLiteral("NumDevices"), QStringLiteral("PCICommonConfig")}) {
      const uint8_t kind = in.Byte();
      if (kind % 4 != 0) key_.Set(name, ReadValue(in, kind));
    }
  }
  std::optional<RegistryKey> OpenDriverKey() override { return key_; }

 private:
  RegistryKey key_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  FuzzedRegistry registry(in);
  fuzz::CollectingPresenter messages;
  SetMessagePresenter(&messages);
  SetRegistrySource(&registry);
  bool refused = false;
  BoardMap boards;
  try {
    boards = FindBoards();
  } catch (const RegistryError&) {
    refused = true;  // a wrongly typed or oversized value: the program shows this error and ends
  }
  SetRegistrySource(nullptr);
  SetMessagePresenter(nullptr);
  if (refused || messages.texts.contains(QStringLiteral("Could not get NumDevices"))) return 0;
  fuzz::Require((boards.AdcBase == 0) == messages.texts.contains(QStringLiteral("PCI-A12-16A not found!")), "a missing input board is named");
  fuzz::Require((boards.DacBase == 0) == messages.texts.contains(QStringLiteral("PCI-DA12-[8|16] not found!")),
                "a missing output board is named");
  return 0;
}
