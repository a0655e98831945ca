#include "app/TrendsWindow.h"

#include "journal/Journal.h"
#include "journal/TrendHistory.h"
#include "platform/Clock.h"
#include "setup/SetupRecord.h"
#include "zones/Zones.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
struct Span {
  const char* label;
  int64_t ms;
};
constexpr int64_t kHourMs = 3600 * 1000;
constexpr Span kSpans[] = {{"Last hour", kHourMs},        {"Last 6 hours", 6 * kHourMs}, {"Last day", 24 * kHourMs},
                           {"Last 3 days", 72 * kHourMs}, {"Last 7 days", TrendHistory::kDays * 24 * kHourMs}};

// The lowest and highest value drawn in a chart.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void include(double y) {
    low = std::min(low, y);
    high = std::max(high, y);
  }
  void include(const QList<QPointF>& points) {
    for (const QPointF& p : points) include(p.y());
  }
  // Padded by 5 %, and one unit wide when there is nothing or a flat line.
  std::pair<double, double> padded(double fallbackLow) const {
    if (!std::isfinite(low)) return {fallbackLow, fallbackLow + 1};
    const double span = high > low ? high - low : 1.0;
    return {low - span * 0.05, high + span * 0.05};
  }
};

TrendsWindow::Plot NewPlot(const QString& name, const QString& title, const QString& unit, QWidget* parent) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setAnimationOptions(QChart::NoAnimation);
  TrendsWindow::Plot plot;
  plot.view = new QChartView(chart, parent);
  plot.view->setObjectName(name);
  plot.view->setRenderHint(QPainter::Antialiasing, false);
  plot.view->setMinimumHeight(200);
  plot.time = new QDateTimeAxis;
  plot.value = new QValueAxis;
  plot.value->setTitleText(unit);
  chart->addAxis(plot.time, Qt::AlignBottom);
  chart->addAxis(plot.value, Qt::AlignLeft);
  plot.marks = new QScatterSeries;
  plot.marks->setName(QStringLiteral("Trips and faults"));
  plot.marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  plot.marks->setMarkerSize(9);
  plot.marks->setColor(Qt::red);
  chart->addSeries(plot.marks);
  plot.marks->attachAxis(plot.time);
  plot.marks->attachAxis(plot.value);
  return plot;
}

template <typename S>
S* AddSeries(const TrendsWindow::Plot& plot, S* series, const QString& name) {
  series->setName(name);
  plot.view->chart()->addSeries(series);
  series->attachAxis(plot.time);
  series->attachAxis(plot.value);
  return series;
}

// The history of one signal as line points; a gap (no value) is left out of the line.
QList<QPointF> LinePoints(int signal, int64_t from, int64_t to) {
  QList<QPointF> points;
  for (const TrendHistory::Point& p : Trends().points(signal, from, to, TrendsWindow::kPointsPerSeries))
    if (!std::isnan(p.value)) points.append(QPointF(double(p.ms), double(p.value)));
  return points;
}

// The trip and fault events of the span at the top of the chart: a zone's own, or with
// zone 0 those of the oven and the program.
QList<QPointF> EventMarks(int zone, int64_t from, int64_t to, double y) {
  QList<QPointF> marks;
  for (const JournalLine& line : RecentEvents()) {
    const std::optional<EventKind> kind = EventKindOf(line.event);
    if (!kind || !IsConsequential(*kind) || line.zone != zone) continue;
    const int64_t ms = line.when.toMSecsSinceEpoch();
    if (ms >= from && ms <= to) marks.append(QPointF(double(ms), y));
  }
  return marks;
}

// Sets the axes over the span and the values, and puts the marks at the top.
void FitPlot(const TrendsWindow::Plot& plot, int64_t from, int64_t to, const Range& values, double fallbackLow, int zone) {
  plot.time->setFormat(to - from > 24 * kHourMs ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("HH:mm"));
  plot.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  const auto [low, high] = values.padded(fallbackLow);
  plot.value->setRange(low, high);
  plot.marks->replace(EventMarks(zone, from, to, high));
}
}  // namespace

TrendsWindow::TrendsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TrendsWindow"));
  setWindowTitle(QStringLiteral("Trends"));
  resize(1000, 820);
  zone_ = new QComboBox(this);
  zone_->setObjectName(QStringLiteral("TrendsZone"));
  for (int z = 1; z <= kZoneCount; ++z) zone_->addItem(QStringLiteral("Zone %1").arg(z), z);
  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TrendsSpan"));
  for (const Span& span : kSpans) span_->addItem(QString::fromLatin1(span.label), qint64(span.ms));
  temperature_ = NewPlot(QStringLiteral("TemperatureChart"), QStringLiteral("Chamber temperature"), QStringLiteral("°C"), this);
  volts_ = NewPlot(QStringLiteral("VoltageChart"), QStringLiteral("Supply voltages"), QStringLiteral("V"), this);
  amps_ = NewPlot(QStringLiteral("CurrentChart"), QStringLiteral("Supply currents"), QStringLiteral("A"), this);
  chamber_ = AddSeries(temperature_, new QLineSeries, QStringLiteral("Chamber"));
  setPoint_ = AddSeries(temperature_, new QLineSeries, QStringLiteral("Set point"));
  setPoint_->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));

  auto* choices = new QHBoxLayout;
  choices->addWidget(new QLabel(QStringLiteral("Zone:"), this));
  choices->addWidget(zone_);
  choices->addWidget(new QLabel(QStringLiteral("Span:"), this));
  choices->addWidget(span_);
  choices->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choices);
  for (const Plot* plot : {&temperature_, &volts_, &amps_}) layout->addWidget(plot->view);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("TrendsTimer"));
  timer_->setInterval(kRedrawMs);
  connect(timer_, &QTimer::timeout, this, &TrendsWindow::redraw);
  connect(zone_, &QComboBox::currentIndexChanged, this, [this] {
    chooseZone();
    redraw();
  });
  connect(span_, &QComboBox::currentIndexChanged, this, &TrendsWindow::redraw);
  chooseZone();
}

void TrendsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  chooseZone();  // supplies may have been enabled or disabled meanwhile
  redraw();
  timer_->start();
}

void TrendsWindow::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

// Makes the series of the chosen zone's enabled supplies: voltage, tolerance band, current.
void TrendsWindow::chooseZone() {
  for (const Plot* plot : {&volts_, &amps_})
    for (QAbstractSeries* series : plot->view->chart()->series()) {
      if (series == plot->marks) continue;
      plot->view->chart()->removeSeries(series);
      delete series;
    }
  supplies_.clear();
  for (int n : ZoneSupplies(zone_->currentData().toInt())) {
    if (Setup.PsEnabled[n] == 0) continue;
    const QString name = QStringLiteral("PS %1").arg(n);
    SupplySeries s{n, AddSeries(volts_, new QLineSeries, name), new QLineSeries, new QLineSeries, nullptr};
    auto* band = AddSeries(volts_, new QAreaSeries(s.upper, s.lower), name + QStringLiteral(" band"));
    s.upper->setParent(band);  // the edges go with their band
    s.lower->setParent(band);
    QColor fill = s.volts->color();
    fill.setAlpha(40);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    for (QLegendMarker* marker : volts_.view->chart()->legend()->markers(band)) marker->setVisible(false);
    s.amps = AddSeries(amps_, new QLineSeries, name);
    supplies_.push_back(s);
  }
}

void TrendsWindow::redraw() {
  const int64_t to = CurrentClock().Now().toMSecsSinceEpoch();
  const int64_t from = to - span_->currentData().toLongLong();

  Range temps;
  for (auto [series, signal] : {std::pair{chamber_, TrendHistory::kTemperature}, std::pair{setPoint_, TrendHistory::kSetPoint}}) {
    const QList<QPointF> points = LinePoints(signal, from, to);
    temps.include(points);
    series->replace(points);
  }
  FitPlot(temperature_, from, to, temps, 20, 0);

  Range volts, amps;
  for (const SupplySeries& s : supplies_) {
    const QList<QPointF> v = LinePoints(TrendHistory::SupplyVolts(s.ps), from, to);
    const QList<QPointF> a = LinePoints(TrendHistory::SupplyAmps(s.ps), from, to);
    // The band of the set voltage and tolerance now in force.
    const double set = Setup.SetVolts[s.ps], tolerance = Setup.Tolerance[s.ps];
    s.upper->replace({QPointF(double(from), set + tolerance), QPointF(double(to), set + tolerance)});
    s.lower->replace({QPointF(double(from), set - tolerance), QPointF(double(to), set - tolerance)});
    volts.include(v);
    volts.include(set + tolerance);
    volts.include(set - tolerance);
    amps.include(a);
    s.volts->replace(v);
    s.amps->replace(a);
  }
  const int zone = zone_->currentData().toInt();
  FitPlot(volts_, from, to, volts, 0, zone);
  FitPlot(amps_, from, to, amps, 0, zone);
}
