#pragma once
// How the run's views write a span of time and a temperature.
#include <QString>
#include <chrono>

enum class MinuteRounding { Down, Up };
// "5 h 12 min", "12 min", "0 min"; hours go on past a day ("52 h 10 min"). Down for a time
// that has passed, Up for one still to come (30 s left reads "1 min").
QString HoursMinutesText(std::chrono::milliseconds span, MinuteRounding rounding = MinuteRounding::Down);
// "60 °C".
QString DegreesText(int celsius);
