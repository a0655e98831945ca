/*
 * Draws a temperature profile as a curve over its planned time, or a framed note when there is no
 * curve to show. setProfile and clearProfile just store their input and request a repaint;
 * paintEvent works everything out afresh from the stored values and the current widget size. It
 * samples the profile once per pixel column, derives round tick steps from the temperature range
 * and the total time, and paints bands, grid and curve in that order so that the curve stays on
 * top.
 */
#include "dialogs/ProfileChart.h"

#include "dialogs/RunTexts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using std::chrono::milliseconds;

namespace {
// Room for the axes' labels around the plot.
constexpr int kLeft = 44, kRight = 12, kTop = 10, kBottom = 24;
// Limits the whole steps that fit into a span, so an axis can carry one line more: 60 minutes take
// the 10 minute step, which gives 6 steps and 7 lines.
constexpr int kMaxTicks = 6;

// One sample per pixel column: the set point and the band that holds it there (0: none).
struct Sample {
  int setPoint = 0;
  int band = 0;
};

// Spreads the columns evenly from time 0 to total, both ends included: 361 columns over 1 h stand
// 10 s apart. A single column would divide by zero, so it gets time 0.
std::vector<Sample> Samples(const TempProfile& profile, int startTemp, milliseconds total, int columns) {
  std::vector<Sample> samples;
  samples.reserve(std::size_t(columns));
  for (int i = 0; i < columns; ++i) {
    const milliseconds t(columns > 1 ? static_cast<long long>(double(total.count()) * i / (columns - 1)) : 0);
    const ProfilePosition p = PositionAt(profile, startTemp, t);
    const int band = p.finished ? 0 : HoldbackOf(profile, profile.segments[std::size_t(p.segment)]);
    samples.push_back({p.setPoint, band});
  }
  return samples;
}

// The smallest step of the list that needs at most kMaxTicks ticks over span.
template <typename T>
T TickStep(T span, std::initializer_list<T> steps) {
  // The steps must be listed in ascending order for the first fit to be the smallest. A span of 55
  // degrees gives 11 with step 5 and 5 with step 10, so 10 is taken.
  for (T step : steps)
    if (span / step <= kMaxTicks) return step;
  // Longer spans double the last step: 1500 degrees give 15 with 100, 7 with 200 and 3 with 400,
  // so 400 is used.
  T step = *(steps.end() - 1);
  while (span / step > kMaxTicks) step *= 2;
  return step;
}

milliseconds TimeStep(milliseconds total) {
  constexpr long long m = 60000, h = 60 * m;
  const long long step = TickStep<long long>(total.count(), {m, 2 * m, 5 * m, 10 * m, 15 * m, 30 * m, h, 2 * h, 3 * h,
                                                             6 * h, 12 * h, 24 * h, 48 * h, 168 * h});
  return milliseconds(step);
}
}  // namespace

ProfileChart::ProfileChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("profileChart"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ProfileChart::setProfile(const TempProfile& profile, int startTemp) {
  profile_ = profile;
  startTemp_ = startTemp;
  note_.clear();
  update();
}

void ProfileChart::clearProfile(const QString& note) {
  profile_.reset();
  note_ = note;
  update();
}

void ProfileChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QRect plot = rect().adjusted(kLeft, kTop, -kRight, -kBottom);
  if (plot.width() < 2 || plot.height() < 2) return;
  painter.setPen(palette().color(QPalette::Text));
  if (!profile_ || profile_->segments.empty()) {
    painter.drawRect(plot);
    painter.drawText(plot.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }

  const milliseconds planned = TotalDuration(*profile_, startTemp_);
  const milliseconds total = std::max(planned, milliseconds(60000));  // a profile of steps only: a minute wide
  const std::vector<Sample> samples = Samples(*profile_, startTemp_, total, plot.width());
  int low = startTemp_, high = startTemp_;
  for (const Sample& s : samples) {
    low = std::min(low, s.setPoint - s.band);
    high = std::max(high, s.setPoint + s.band);
  }
  const int degreeStep = TickStep(std::max(high - low, 1), {5, 10, 20, 25, 50, 100});
  // Both limits move outwards to whole steps. The division is done in double because integer
  // division rounds toward zero: -7 with step 10 must become -10, not 0.
  low = int(std::floor(double(low) / degreeStep)) * degreeStep;
  // A flat profile at 25 without a band has low and high both at 25; forcing one step between them
  // makes high 30, so y does not divide by zero.
  high = std::max(low + degreeStep, int(std::ceil(double(high) / degreeStep)) * degreeStep);
  const auto y = [&](double celsius) { return plot.bottom() - (celsius - low) * (plot.height() - 1) / (high - low); };
  const auto x = [&](milliseconds t) { return plot.left() + double(t.count()) * (plot.width() - 1) / double(total.count()); };

  // The holdback bands, then the axes' grid and labels, then the set point over them.
  const QColor band(190, 225, 190);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].band == 0) continue;
    painter.fillRect(QRectF(plot.left() + double(i), y(samples[i].setPoint + samples[i].band), 1.0,
                            y(samples[i].setPoint - samples[i].band) - y(samples[i].setPoint + samples[i].band)),
                     band);
  }
  const QColor grid = palette().color(QPalette::Mid);
  const QFontMetrics metrics = painter.fontMetrics();
  for (int t = low; t <= high; t += degreeStep) {
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y(t)), QPointF(plot.right(), y(t)));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(0, y(t) - metrics.height() / 2.0, kLeft - 4, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                     DegreesText(t));
  }
  const milliseconds step = TimeStep(total);
  for (milliseconds t(0); t <= total; t += step) {
    painter.setPen(grid);
    painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    painter.setPen(palette().color(QPalette::Text));
    const QString label = t.count() == 0 ? QStringLiteral("0") : HoursMinutesText(t);
    const int width = metrics.horizontalAdvance(label);
    // The label is centred on its grid line but kept inside the widget, or the last one could be
    // cut off at the right edge.
    const double left = std::clamp(x(t) - width / 2.0, 0.0, double(this->width() - width));
    painter.drawText(QPointF(left, plot.bottom() + 4 + metrics.ascent()), label);
  }
  painter.setPen(palette().color(QPalette::Text));
  painter.drawRect(plot);

  QPainterPath path;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const QPointF point(plot.left() + double(i), y(samples[i].setPoint));
    if (i == 0) path.moveTo(point);
    else path.lineTo(point);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(20, 70, 170), 2));
  painter.drawPath(path);
}
