// data/log.ini alone, thousands of inputs a second: the record's decoding and encoding, and
// each text as the log dialog shows it and stores it back.
// Properties: a record survives decoding and encoding unchanged (a short file as if padded
// with zeros); a text stored back is the shown text (cut to its field's room) and always ends
// in a NUL.
#include "FuzzInput.h"

#include "logging/LogSetupRecord.h"

namespace {
template <std::size_t N>
void CheckText(const std::array<uint8_t, N>& field) {
  const QString shown = LogFieldText(field);
  std::array<uint8_t, N> stored;
  stored.fill(0xFF);
  StoreLogFieldText(stored, shown);
  fuzz::Require(stored.back() == 0, "a stored text ends in a NUL");
  fuzz::Require(LogFieldText(stored) == shown.left(static_cast<qsizetype>(N) - 1), "a stored text reads back");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > TLogSetupRecord::kSize) return -1;  // bytes after the record are never read
  std::vector<uint8_t> file(data, data + size);
  const TLogSetupRecord record = DecodeLogSetup(file);
  file.resize(TLogSetupRecord::kSize, 0);
  fuzz::Require(EncodeLogSetup(record) == file, "log setup record round trip");
  CheckText(record.LogFileName);
  for (std::size_t k = 0; k < record.Customers.size(); ++k) {
    CheckText(record.Customers[k]);
    CheckText(record.JobNumbers[k]);
  }
  return 0;
}
