// Temperature control: the set point written to the oven's set-point output and the
// button that switches control on and off.
#include "io/AnalogOut.h"
#include "io/RunFlags.h"
#include "oven/Oven.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
constexpr int kMaxSetTemp = 200;
constexpr double kFullScaleCode = 4096.0;
const QString kOnCaption = QStringLiteral("On");
const QString kOffCaption = QStringLiteral("Off");

// Value of one ASCII digit up to base 16, or -1.
int DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Digits of the given base from position pos to the end; nothing when there are none, when
// a character is not such a digit, or when the magnitude leaves the 32-bit range.
std::optional<int64_t> ParseDigits(const QString& text, qsizetype pos, int base) {
  if (pos >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  return value;
}
}  // namespace

std::optional<int> ParseWholeNumber(const QString& text) {
  qsizetype pos = 0;
  while (pos < text.size() && text[pos] == QLatin1Char(' ')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == QLatin1Char('-') || text[pos] == QLatin1Char('+'))) {
    negative = text[pos] == QLatin1Char('-');
    ++pos;
  }
  int base = 10;
  if (text.mid(pos, 1) == QLatin1String("$")) {
    base = 16;
    pos += 1;
  } else if (text.mid(pos, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
    base = 16;
    pos += 2;
  }
  const std::optional<int64_t> magnitude = ParseDigits(text, pos, base);
  if (!magnitude) return std::nullopt;
  const int64_t value = negative ? -*magnitude : *magnitude;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int>(value);
}

bool TempOn() {
  const int t = ParseWholeNumber(Controls.SetTempEdit->text()).value_or(-1);
  Setup.SetTemp = t;  // kept even when refused: it is saved with the setup
  if (t < 0 || t > kMaxSetTemp) {
    ShowMessage(QStringLiteral("Error in Set Temp"), QStringLiteral("Error"), MessageIcon::Error);
    return false;
  }
  WriteTempDac(static_cast<int>(std::nearbyint(t / double(kMaxSetTemp) * kFullScaleCode)));
  return true;
}

bool TempOff() {
  WriteTempDac(0);
  return true;
}

void TempOnOffBtnClick(QObject*) {
  if (OverTempFault) return;
  QPushButton* button = Controls.TempOnOffBtn;
  if (button->text() == kOnCaption) {
    if (TempOn()) {
      button->setText(kOffCaption);
      TempControlOn = true;
    }
  } else if (TempOff()) {
    button->setText(kOnCaption);
    TempControlOn = false;
  }
}
