/*
 * Feeds tables of sample texts and values to TryStrToInt, StrToInt, TryStrToFloat, StrToFloat and
 * FloatToStr, and compares the results. Qt Test calls a slot ending in _data first, then runs the
 * slot of the same base name once per row, where QFETCH reads the columns by name and type. A row
 * marked invalid carries 0 merely to fill its value column, which is not compared. The
 * optional-returning and the throwing conversions share their rows, so a text refused by one must
 * be refused by the other.
 */
#include "platform/Errors.h"
#include "setup/NumberText.h"

#include <QTest>
#include <limits>

// Conversions of the entry boxes: whole numbers (decimal, hexadecimal patterns), numbers
// with fraction and exponent, and the shortest display form.
class NumberTextTest : public QObject {
  Q_OBJECT
 private slots:
  void wholeNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    const int kMax = std::numeric_limits<int32_t>::max();
    const int kMin = std::numeric_limits<int32_t>::min();
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plain") << "123" << true << 123;
    QTest::newRow("minus") << "-45" << true << -45;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("leading blanks") << "   12" << true << 12;
    QTest::newRow("leading zeros") << "0000000000012" << true << 12;
    QTest::newRow("largest") << "2147483647" << true << kMax;
    QTest::newRow("smallest") << "-2147483648" << true << kMin;
    // 2147483648 is 2^31, one more than int32_t holds; it must be refused, not wrapped round to
    // the smallest value.
    QTest::newRow("one above largest") << "2147483648" << false << 0;
    QTest::newRow("one below smallest") << "-2147483649" << false << 0;
    QTest::newRow("twenty digits") << "99999999999999999999" << false << 0;
    QTest::newRow("dollar hex") << "$FF" << true << 255;
    QTest::newRow("x hex lower") << "x1f" << true << 31;
    QTest::newRow("X hex") << "X1F" << true << 31;
    QTest::newRow("0x hex") << "0x7FFFFFFF" << true << kMax;
    // Hexadecimal digits give the 32-bit pattern, not a magnitude: FFFFFFFF has every bit set,
    // which is -1 in two's complement, and $80000000 below sets the top bit alone, giving
    // -2147483648.
    QTest::newRow("0X all ones is -1") << "0XFFFFFFFF" << true << -1;
    QTest::newRow("hex sign bit") << "$80000000" << true << kMin;
    // The limit is on the value, not on the number of digits: these nine digits give 1, while the
    // nine of $100000000 need a 33rd bit and are refused.
    QTest::newRow("hex leading zeros") << "$000000001" << true << 1;
    QTest::newRow("hex after blanks") << "  $10" << true << 16;
    QTest::newRow("hex too large") << "$100000000" << false << 0;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("signed hex") << "-$10" << false << 0;
    QTest::newRow("bad hex digit") << "$G" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("blank after sign") << "- 1" << false << 0;
    // Blanks are accepted in front of a whole number but not behind it; the numbers with fraction
    // accept them on both sides.
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("fraction") << "2.5" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("trailing letters") << "12abc" << false << 0;
    // U+FF14 is the full-width digit four, which Unicode-aware digit tests accept; only ASCII
    // digits may count here.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\uFF14") << false << 0;
  }
  void wholeNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<int32_t> result = TryStrToInt(text);
    QCOMPARE(result.has_value(), valid);
    if (valid) {
      // A failed QCOMPARE leaves the slot, so the optional holds a value once this line is
      // reached.
      QCOMPARE(*result, value);
      QCOMPARE(StrToInt(text), value);
    } else {
      try {
        StrToInt(text);
        QFAIL("no conversion error");
      } catch (const ConvertError& error) {
        // The message quotes the text exactly as typed, blanks included: "12 " gives '12 ' is not
        // a valid integer value.
        QCOMPARE(error.text(), QStringLiteral("'%1' is not a valid integer value").arg(text));
      }
    }
  }

  void numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "1" << true << 1.0;
    QTest::newRow("fraction") << "12.5" << true << 12.5;
    QTest::newRow("negative") << "-0.5" << true << -0.5;
    QTest::newRow("plus") << "+3" << true << 3.0;
    QTest::newRow("no integer part") << ".5" << true << 0.5;
    QTest::newRow("no fraction digits") << "5." << true << 5.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("negative exponent") << "1E-2" << true << 0.01;
    QTest::newRow("signed exponent") << "2.5e+1" << true << 25.0;
    QTest::newRow("blanks around") << "  7.25  " << true << 7.25;
    // A magnitude too small for a double is accepted as 0, whereas 1e400, beyond the largest
    // double of about 1.8e308, is refused.
    QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("exponent alone") << "e5" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent sign only") << "1e+" << false << 0.0;
    QTest::newRow("fractional exponent") << "1e2.5" << false << 0.0;
    QTest::newRow("comma as decimal point") << "1,5" << true << 1.5;
    QTest::newRow("comma before a fraction only") << "0,9" << true << 0.9;
    // The comma acts as the decimal point, so the three zeros are a fraction and the result is 1,
    // not 1000.
    QTest::newRow("comma is never a thousands separator") << "1,000" << true << 1.0;
    QTest::newRow("comma alone") << "," << false << 0.0;
    QTest::newRow("comma and point") << "1,000.5" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    QTest::newRow("blank after sign") << "- 1" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("infinity word") << "inf" << false << 0.0;
    QTest::newRow("nan word") << "nan" << false << 0.0;
  }
  void numbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const std::optional<double> result = TryStrToFloat(text);
    QCOMPARE(result.has_value(), valid);
    // QCOMPARE on doubles allows a tiny relative difference, so 0.01 need not match to the last
    // bit.
    if (valid) QCOMPARE(*result, value);
    if (!valid) QVERIFY_THROWS_EXCEPTION(ConvertError, StrToFloat(text));
  }

  void shortestForm_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1.0 << "1";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("tenths of 3") << 3 / 10.0 << "0.3";
    QTest::newRow("tenths of 12") << 12 / 10.0 << "1.2";
    QTest::newRow("negative") << -5 / 10.0 << "-0.5";
    // The sum is 0.30000000000000004 at seventeen significant digits; rounded to fifteen it
    // becomes 0.3.
    QTest::newRow("fifteen digits hide binary noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("largest tenths") << 2147483647 / 10.0 << "214748364.7";
    QTest::newRow("smallest tenths") << -2147483648 / 10.0 << "-214748364.8";
  }
  void shortestForm() {
    QFETCH(double, value);
    QFETCH(QString, text);
    // The texts must match exactly, so 1.0 shown as "1.0" instead of "1" would fail.
    QCOMPARE(FloatToStr(value), text);
  }
};

QTEST_MAIN(NumberTextTest)
#include "test_number_text.moc"
