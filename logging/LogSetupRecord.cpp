/*
 * Converts the log setup record to and from its 5933-byte image; encoding and decoding share one
 * field walk, so both use the same offsets.
 */
#include "logging/LogSetupRecord.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>


namespace {
using namespace log_layout;

// Copies every field between the record and the image at its offset.
template <typename Record, typename Copy>
void VisitFields(Record& r, Copy&& copy) {
  copy(kLogFileName, r.LogFileName);
  for (int k = 0; k < kLogRowCount; ++k) {
    copy(CustomerAt(k), r.Customers[static_cast<std::size_t>(k)]);
    copy(JobNumberAt(k), r.JobNumbers[static_cast<std::size_t>(k)]);
  }
  copy(kRowLogged, r.RowLogged);
}
}  // namespace

std::vector<uint8_t> EncodeLogSetup(const TLogSetupRecord& record) {
  std::vector<uint8_t> bytes(TLogSetupRecord::kSize, 0);
  VisitFields(record, [&](std::size_t at, const auto& field) { std::memcpy(bytes.data() + at, field.data(), field.size()); });
  return bytes;
}

TLogSetupRecord DecodeLogSetup(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> image(TLogSetupRecord::kSize, 0);
  // An image cut short leaves zeros in the rest: with 5900 bytes the copy ends after
  // RowLogged[11], so entries 12 to 44 decode as not logged.
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  TLogSetupRecord record;
  VisitFields(record, [&](std::size_t at, auto& field) { std::memcpy(field.data(), image.data() + at, field.size()); });
  return record;
}

QString LogFieldText(std::span<const uint8_t> field) { return FromCp1252(field); }

void StoreLogFieldText(std::span<uint8_t> field, const QString& text) {
  std::fill(field.begin(), field.end(), uint8_t{0});
  // Withholding the last byte keeps the zero filled in above as terminator, so a 64-byte field
  // takes at most 63 bytes of text; the field must not be empty.
  StoreFixedText(field.first(field.size() - 1), text);
}
