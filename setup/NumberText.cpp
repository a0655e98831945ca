/*
 * Converts between text and numbers. Parsing moves a Scanner over the text from left to right, and
 * anything left over at the end makes the whole text invalid. The Try functions answer nothing for
 * bad input, while StrToInt and StrToFloat wrap them and throw a ConvertError quoting the text.
 */
#include "setup/NumberText.h"

#include "platform/Errors.h"

#include <QLocale>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// Walks a text one character at a time; only ASCII characters count as digits or signs.
class Scanner {
 public:
  // Holds a reference, so the text must outlive the scanner.
  explicit Scanner(const QString& text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  // Past the end it gives a null character, which is neither digit nor sign, so callers can look
  // ahead without a length check.
  char16_t peek(qsizetype ahead = 0) const {
    const qsizetype at = pos_ + ahead;
    return at < text_.size() ? text_[at].unicode() : u'\0';
  }
  bool take(char16_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void skipBlanks() {
    while (take(u' ')) {
    }
  }
  // Appends the decimal digits at the cursor to out; returns how many there were.
  int takeDigits(std::string& out) {
    int count = 0;
    for (; IsDigit(peek()); ++pos_, ++count) out.push_back(static_cast<char>(peek()));
    return count;
  }

  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static int HexValue(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

 private:
  const QString& text_;
  qsizetype pos_ = 0;
};

// Skips a hexadecimal prefix ("$", "x", "X", "0x", "0X"); true when there was one.
bool TakeHexPrefix(Scanner& in) {
  if (in.take(u'$') || in.take(u'x') || in.take(u'X')) return true;
  if (in.peek() == u'0' && (in.peek(1) == u'x' || in.peek(1) == u'X')) {
    in.take(u'0');
    in.take(in.peek());
    return true;
  }
  return false;
}

// All 32 bits may be used and the pattern is taken as signed: "$FFFFFFFF" gives -1 and "$80000000"
// the lowest integer. A ninth significant digit is refused.
std::optional<int32_t> TakeHex(Scanner& in) {
  uint64_t value = 0;
  int digits = 0;
  for (int d; (d = Scanner::HexValue(in.peek())) >= 0; in.take(in.peek()), ++digits) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int32_t> TakeDecimal(Scanner& in) {
  const bool negative = in.take(u'-');
  if (!negative) in.take(u'+');
  // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
  int64_t value = 0;
  int digits = 0;
  for (; Scanner::IsDigit(in.peek()); in.take(in.peek()), ++digits) {
    value = value * 10 + (in.peek() - u'0');
    // Checked after each digit, so value stays far below the 64-bit limit however long the text
    // is.
    if (value > limit) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<int32_t>(negative ? -value : value);
}

// The C locale for strtod_l, so the decimal point is "." whatever the user's locale says.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

}  // namespace

// Blanks may lead but not trail, and a sign cannot precede a hexadecimal prefix: " 12" gives 12,
// while "12 " and "-$10" give nothing.
std::optional<int32_t> TryStrToInt(const QString& text) {
  Scanner in(text);
  in.skipBlanks();
  const std::optional<int32_t> value = TakeHexPrefix(in) ? TakeHex(in) : TakeDecimal(in);
  if (!value || !in.atEnd()) return std::nullopt;
  return value;
}

int32_t StrToInt(const QString& text) {
  if (const auto value = TryStrToInt(text)) return *value;
  throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Takes a point or a comma as the decimal sign and, unlike the integer form, allows trailing
// blanks: " 1,5 " is rebuilt as "1.5". Grouped text such as "1,234.5" fails at the second sign.
std::optional<double> TryStrToFloat(const QString& text) {
  Scanner in(text);
  std::string ascii;  // the number alone, rebuilt from its checked parts
  in.skipBlanks();
  if (in.take(u'-')) ascii.push_back('-');
  else in.take(u'+');
  int mantissaDigits = in.takeDigits(ascii);
  if (in.take(u'.') || in.take(u',')) {
    ascii.push_back('.');
    mantissaDigits += in.takeDigits(ascii);
  }
  // Digits on either side are enough, so ".5" and "5." pass but "." alone does not.
  if (mantissaDigits == 0) return std::nullopt;
  if (in.take(u'e') || in.take(u'E')) {
    ascii.push_back('e');
    if (in.take(u'-')) ascii.push_back('-');
    else in.take(u'+');
    if (in.takeDigits(ascii) == 0) return std::nullopt;
  }
  in.skipBlanks();
  if (!in.atEnd()) return std::nullopt;
  const double value = strtod_l(ascii.c_str(), nullptr, CLocale());
  // Too large an exponent, as in "1e999", yields infinity and is refused.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

double StrToFloat(const QString& text) {
  if (const auto value = TryStrToFloat(text)) return *value;
  throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

QString FloatToStr(double value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 gives "0.3"; the decimal
  // sign is a point in any locale.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString FormatFixed2(double value) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2);
}

QString NoReadingText() { return QStringLiteral("----"); }
