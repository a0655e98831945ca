// Any contents of the driver's registry key: "NumDevices" and "PCICommonConfig" each
// missing or of any type and length, any device count. Discovery runs on its own; when it
// finds both boards, the whole start-up and one monitoring cycle follow on the simulated
// oven, which answers at its own bases whatever the key says.
//
// Input: for each of the two values a kind byte (0 missing, 1 integer, 2 binary, 3 string),
// then for an integer four bytes, for binary or a string a 16-bit length and that many bytes.
#include "FuzzCommon.h"

#include "io/Boards.h"
#include "platform/Errors.h"
#include "platform/Registry.h"

namespace {
constexpr uint32_t kBudgetMs = 30 * 1000;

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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::InitializeApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  FuzzedRegistry registry(in);
  OvenHarness h;
  SetRegistrySource(&registry);
  fuzz::BudgetClock clock(h.clock(), kBudgetMs);
  try {
    FindBoards();
  } catch (const RegistryError&) {
    return 0;  // a wrongly typed or oversized value: the program shows this error and ends
  }
  if (AdcBase == 0 || DacBase == 0) return 0;
  if (h.start()) h.runCycle();
  return 0;
}
