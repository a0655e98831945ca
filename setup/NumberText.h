#pragma once
// Text <-> number conversions of the operator's entry boxes.
//
// Whole numbers: blanks at the start are skipped; then either an optional "+" or "-" and
// decimal digits worth -2147483648..2147483647, or one of "$", "x", "X", "0x", "0X" and
// hexadecimal digits worth at most FFFFFFFF, taken as the 32-bit pattern they spell
// ("$FFFFFFFF" is -1). Nothing may follow.
//
// Numbers: blanks, an optional sign, decimal digits with an optional fractional part after
// a decimal point, "." or "," (at least one digit in all), an optional exponent ("E" or "e"
// and a whole number), blanks. A comma is the decimal point, the only sense it can have in
// a number box: "0,9" is 0.9, and "1,000" is 1. A value too large for a double is refused;
// one too small becomes 0 or subnormal.
#include <QString>
#include <cstdint>
#include <optional>

std::optional<int32_t> TryStrToInt(const QString& text);
// Throws ConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const QString& text);

std::optional<double> TryStrToFloat(const QString& text);
// Throws ConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text);

// Shortest decimal form with at most 15 significant digits, "." as separator, no trailing
// zeros and no point for whole numbers: 1 -> "1", 12.5 -> "12.5", 0.3 -> "0.3".
QString FloatToStr(double value);

// Number text in fixed notation with two decimals and the locale's decimal separator
// (3.1 -> "3.10", -1 -> "-1.00").
QString FormatFixed2(double value);
// What a reading display shows when its value could not be measured in the last cycle.
QString NoReadingText();
