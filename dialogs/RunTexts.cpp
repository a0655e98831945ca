/*
 * Turns time spans and whole-degree temperatures into short display text, a negative span counting
 * as zero.
 */
#include "dialogs/RunTexts.h"

QString HoursMinutesText(std::chrono::milliseconds span, MinuteRounding rounding) {
  constexpr long long kMinuteMs = 60000;
  const long long ms = std::max<long long>(span.count(), 0);
  // Rounding Up, 60001 ms gives 1 + 1 = 2 minutes, while 60000 ms stays 1.
  const long long minutes = rounding == MinuteRounding::Up ? ms / kMinuteMs + (ms % kMinuteMs != 0) : ms / kMinuteMs;
  if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
  if (minutes % 60 == 0) return QStringLiteral("%1 h").arg(minutes / 60);
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString DegreesText(int celsius) { return QStringLiteral("%1 °C").arg(celsius); }
