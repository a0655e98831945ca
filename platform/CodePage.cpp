#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined positions (0x81, 0x8D, 0x8F,
// 0x90, 0x9D), which stand for the C1 control characters of the same value both ways, so
// every byte comes back from a decode and an encode unchanged.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t DecodeByte(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F) {
    const char16_t c = kHighControls[b - 0x80];
    return c ? c : char16_t(b);
  }
  return char16_t(b);
}

std::optional<char> EncodeChar(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c <= 0x9F && kHighControls[c - 0x80] == 0) return static_cast<char>(c);
  for (std::size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == c) return static_cast<char>(0x80 + i);
  return std::nullopt;
}
}  // namespace

QString FromCp1252(std::span<const uint8_t> bytes) {
  QString text;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    text.append(QChar(DecodeByte(b)));
  }
  return text;
}

std::string ToCp1252(const QString& text) {
  std::string out;
  const std::u32string wide = text.toStdU32String();
  out.reserve(wide.size());
  for (char32_t c : wide) out.push_back(EncodeChar(c).value_or('?'));
  return out;
}

bool FitsCp1252(const QString& text) {
  const std::u32string wide = text.toStdU32String();
  return std::all_of(wide.begin(), wide.end(), [](char32_t c) { return EncodeChar(c).has_value(); });
}

void StoreFixedText(std::span<uint8_t> field, const QString& text) {
  const std::string bytes = ToCp1252(text);
  const std::size_t n = std::min(bytes.size(), field.size());
  std::copy_n(bytes.begin(), n, field.begin());
  if (n < field.size()) field[n] = 0;
}
