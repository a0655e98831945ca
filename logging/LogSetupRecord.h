#pragma once
// The log setup record: the log file name and, for each of the 45 log rows, the customer,
// the job number and whether the row is logged; 5933 bytes, laid out exactly as in
// data/log.ini. All fields are bytes, so byte order does not arise.
#include "platform/IndexedArray.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr int kLogRowsPerPs = 3;  // rows a, b, c
constexpr int kLogRowCount = kPsCount * kLogRowsPerPs;

// Entry of log row r (1..3 for a..c) of supply n (1..15): supply-major, 0..44.
constexpr int LogRowIndex(int ps, int row) { return (ps - 1) * kLogRowsPerPs + (row - 1); }

using LogText = std::array<uint8_t, 64>;  // Windows-1252, NUL-terminated when shorter

struct TLogSetupRecord {
  static constexpr std::size_t kSize = 5933;

  std::array<uint8_t, 128> LogFileName{};
  std::array<LogText, kLogRowCount> Customers{};
  std::array<LogText, kLogRowCount> JobNumbers{};
  std::array<uint8_t, kLogRowCount> RowLogged{};  // 1: the row is logged; any non-zero on reading

  bool operator==(const TLogSetupRecord&) const = default;
};

// Field offsets in the file image.
namespace log_layout {
constexpr std::size_t kLogFileName = 0, kCustomers = 128, kJobNumbers = 3008, kRowLogged = 5888, kEnd = 5933;
constexpr std::size_t kTextSize = sizeof(LogText);
constexpr std::size_t CustomerAt(int k) { return kCustomers + kTextSize * static_cast<std::size_t>(k); }
constexpr std::size_t JobNumberAt(int k) { return kJobNumbers + kTextSize * static_cast<std::size_t>(k); }
constexpr std::size_t RowLoggedAt(int k) { return kRowLogged + static_cast<std::size_t>(k); }

static_assert(kEnd == TLogSetupRecord::kSize && sizeof(TLogSetupRecord) == TLogSetupRecord::kSize);
static_assert(offsetof(TLogSetupRecord, Customers) == kCustomers);
static_assert(offsetof(TLogSetupRecord, JobNumbers) == kJobNumbers);
static_assert(offsetof(TLogSetupRecord, RowLogged) == kRowLogged);
static_assert(CustomerAt(LogRowIndex(2, 2)) == 384 && JobNumberAt(LogRowIndex(2, 2)) == 3264);
static_assert(CustomerAt(LogRowIndex(15, 3)) == 2944 && JobNumberAt(LogRowIndex(15, 3)) == 5824);
static_assert(RowLoggedAt(LogRowIndex(15, 3)) == 5932 && RowLoggedAt(LogRowIndex(1, 1)) == 5888);
}  // namespace log_layout

std::vector<uint8_t> EncodeLogSetup(const TLogSetupRecord& record);
// Decodes the first 5933 bytes of an image (bytes beyond them are ignored).
TLogSetupRecord DecodeLogSetup(std::span<const uint8_t> bytes);

// A text field as the dialog shows it: the bytes before the first NUL, or the whole field.
QString LogFieldText(std::span<const uint8_t> field);
// Stores text and one NUL from the start of the field and clears the rest, so a field never
// keeps a fragment of an earlier, longer text. Texts longer than the field minus its NUL are
// cut: the stored form always stays NUL-terminated.
void StoreLogFieldText(std::span<uint8_t> field, const QString& text);

