#include "app/TrendsWindow.h"
#include "app/StatusView.h"

#include "journal/Journal.h"
#include "trends/TrendHistory.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/Clock.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupRecord.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"
#include "zones/Zones.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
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
  // Also kept as the data of the span box's entry, where redraw and shownSpan read it back.
  int64_t ms;
};
constexpr int64_t kMinuteMs = 60 * 1000;
constexpr int64_t kHourMs = 60 * kMinuteMs;
constexpr Span kSpans[] = {{"Last hour", kHourMs},        {"Last 6 hours", 6 * kHourMs}, {"Last day", 24 * kHourMs},
                           {"Last 3 days", 72 * kHourMs}, {"Last 7 days", TrendHistory::kDays * 24 * kHourMs}};
// Around each chart, inside its frame; the left and right ones grow to align the time axes.
const QMargins kChartMargins(10, 10, 10, 10);
// Time axis steps, the first that gives at most eight labels is used.
constexpr int64_t kTimeSteps[] = {10 * kMinuteMs, kHourMs, 4 * kHourMs, 12 * kHourMs, 24 * kHourMs};

// The lowest and highest value drawn in a chart.
struct Range {
  // The infinities mean that nothing has been included yet: the first value replaces both, and
  // padded tests low to tell an empty range.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void include(double y) {
    // NaN marks a gap in the history, not a value.
    if (std::isnan(y)) return;
    low = std::min(low, y);
    high = std::max(high, y);
  }
  void include(const std::vector<QPointF>& points) {
    for (const QPointF& p : points) include(p.y());
  }
  // At least minSpan wide around the values (a flat line does not get a scale of hundredths),
  // padded by 5 %; fallbackLow up when there is nothing.
  std::pair<double, double> padded(double fallbackLow, double minSpan) const {
    if (!std::isfinite(low)) return {fallbackLow, fallbackLow + minSpan};
    // 0.55 of the span on either side of the middle makes 1.1 spans in all. Values from 20 to 24
    // give 19.8 to 24.2; a flat 21 with a minSpan of 2 gives 19.9 to 22.1.
    const double middle = (low + high) / 2, span = std::max(high - low, minSpan);
    return {middle - span * 0.55, middle + span * 0.55};
  }
};

// The span shown: it ends at the next round step of local time after now, so that the time
// labels fall on whole ten minutes, hours or days.
struct TimeAxis {
  int64_t from;
  int64_t to;
  int ticks;
};
// Picks the step from the span, then rounds now up to that step. A day holds 24 steps of one hour,
// too many, but 6 of four hours, so it gets four-hour steps and 7 ticks, one more than the steps
// because both ends carry one.
TimeAxis RoundTimeAxis(int64_t now, int64_t span) {
  int64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (int64_t s : kTimeSteps)
    if (span / s <= 8) {
      step = s;
      break;
    }
  // Rounding is done on local milliseconds and the offset taken off again afterwards; rounded in
  // UTC, steps of four hours or more would miss local midnight in many time zones.
  const int64_t offset = int64_t(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
  const int64_t local = now + offset;
  // Rounds up, but a time already on a step stays: for the last hour, 10:03 gives an axis from
  // 09:10 to 10:10, and 10:10 sharp gives the same one.
  const int64_t to = (local / step + (local % step != 0 ? 1 : 0)) * step - offset;
  return {to - span, to, int(span / step) + 1};
}

TrendsWindow::Plot NewPlot(const QString& name, const QString& title, const QString& unit, QWidget* parent) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(kChartMargins);
  TrendsWindow::Plot plot;
  plot.view = new QChartView(chart, parent);
  plot.view->setObjectName(name);
  plot.view->setRenderHint(QPainter::Antialiasing, false);
  plot.view->setMinimumHeight(200);
  plot.time = new QDateTimeAxis;
  plot.value = new QValueAxis;
  plot.value->setTitleText(unit);
  plot.value->setLabelFormat(QStringLiteral("%g"));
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

// The history of one signal as chart points; a gap is a point with a NaN value.
std::vector<QPointF> ChartPoints(int signal, int64_t from, int64_t to) {
  std::vector<QPointF> points;
  for (const TrendHistory::Point& p : Trends().points(signal, from, to, TrendsWindow::kPointsPerSeries))
    points.emplace_back(double(p.ms), double(p.value));
  return points;
}

// The edges of a supply's tolerance band: set +/- tolerance over each period it ran, and
// between periods both edges on one line, so that nothing is filled there.
std::pair<QList<QPointF>, QList<QPointF>> BandEdges(const std::vector<TrendHistory::Band>& bands, int64_t from, int64_t to, Range& range) {
  QList<QPointF> upper, lower;
  for (const TrendHistory::Band& band : bands) {
    const double start = double(std::max(band.start, from));
    // A period shorter than one slot, such as one that has just begun, is widened to a slot so
    // that it can be seen.
    const double end = std::max(double(std::min(band.end, to)), start + double(TrendHistory::kSlotMs));
    const double set = band.set, tolerance = band.tolerance;
    // Four points draw each period as a box: with set 5 and tolerance 0.5 the upper edge goes 5,
    // 5.5, 5.5, 5 and the lower 5, 4.5, 4.5, 5. Both edges start and end at set, so they coincide
    // up to the next period.
    upper << QPointF(start, set) << QPointF(start, set + tolerance) << QPointF(end, set + tolerance) << QPointF(end, set);
    lower << QPointF(start, set) << QPointF(start, set - tolerance) << QPointF(end, set - tolerance) << QPointF(end, set);
    range.include(set + tolerance);
    range.include(set - tolerance);
  }
  return {upper, lower};
}

// A zone's reset by the reset of everything that an over-temperature or an oven fault does:
// the zone was switched off by the oven's trip, as its journal line says.
bool ResetByOvenTrip(const JournalLine& line) {
  return line.zone > 0 && line.event == EventName(EventKind::ZoneReset) &&
         line.details.startsWith(QLatin1String("by a reset of everything"));
}

// Whether the chart of zone (0: the oven's) marks the event: the trips and faults of its own,
// and on a zone's charts also the oven trip that switched the zone off.
bool MarkedOn(int zone, const JournalLine& line) {
  if (line.zone != zone) return false;
  const std::optional<EventKind> kind = EventKindOf(line.event);
  return (kind && IsConsequential(*kind)) || ResetByOvenTrip(line);
}

// The trip and fault events of the span at the top of the chart.
QList<QPointF> EventMarks(int zone, int64_t from, int64_t to, double y) {
  QList<QPointF> marks;
  for (const JournalLine& line : RecentEvents()) {
    if (!MarkedOn(zone, line)) continue;
    const int64_t ms = line.when.toMSecsSinceEpoch();
    if (ms >= from && ms <= to) marks.append(QPointF(double(ms), y));
  }
  return marks;
}

// How a chart's value axis is scaled: around the values, or from 0 up (voltages, so that a
// supply's level reads against its size, not against its neighbours').
struct ValueScale {
  double fallbackLow;
  double minSpan;
  bool fromZero = false;
};

// Sets the axes over the span and the values with round numbers, and puts the marks at the top.
void FitPlot(const TrendsWindow::Plot& plot, const TimeAxis& axis, const Range& values, const ValueScale& scale, int zone) {
  plot.time->setFormat(axis.to - axis.from > 24 * kHourMs ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("HH:mm"));
  plot.time->setRange(QDateTime::fromMSecsSinceEpoch(axis.from), QDateTime::fromMSecsSinceEpoch(axis.to));
  plot.time->setTickCount(axis.ticks);
  auto [low, high] = values.padded(scale.fallbackLow, scale.minSpan);
  if (scale.fromZero) low = std::min(0.0, std::isfinite(values.low) ? values.low : 0.0);
  plot.value->setRange(low, high);
  plot.value->applyNiceNumbers();
  plot.marks->replace(EventMarks(zone, axis.from, axis.to, plot.value->max()));
}
}  // namespace

TrendLine::TrendLine(QChart* chart, QDateTimeAxis* time, QValueAxis* value, const QString& name, const QPen& pen)
    : chart_(chart), time_(time), value_(value), name_(name), pen_(pen) {
  // The first series is made at once, so the line has its legend entry before it has points.
  run(0);
}

// Returns the series for one unbroken stretch, adding series to the chart until that index exists.
// The index may thus lie beyond the end, and series once made are kept for later redraws.
QLineSeries* TrendLine::run(std::size_t index) {
  while (runs_.size() <= index) {
    auto* series = new QLineSeries;
    series->setName(name_);
    series->setPen(pen_);
    chart_->addSeries(series);
    series->attachAxis(time_);
    series->attachAxis(value_);
    // Only the first series keeps its legend entry; otherwise a signal with three stretches would
    // be listed three times.
    if (!runs_.empty())
      for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
    runs_.push_back(series);
  }
  return runs_[index];
}

// Cuts the points at each NaN and gives every stretch its own series, so that no line is drawn
// across a gap. Points 1, 2, NaN, 3 put two points in run 0 and one in run 1.
void TrendLine::replace(const std::vector<QPointF>& points) {
  std::size_t used = 0;
  QList<QPointF> current;
  const auto close = [&] {
    // Gaps at the start, at the end or next to each other use up no series.
    if (current.isEmpty()) return;
    run(used++)->replace(current);
    current.clear();
  };
  for (const QPointF& p : points) {
    if (std::isnan(p.y())) close();
    else current.append(p);
  }
  close();
  // Series left over from a redraw with more gaps are emptied, or their old stretches would stay
  // on the chart.
  for (std::size_t i = used; i < runs_.size(); ++i) runs_[i]->clear();
}

// Counts the points drawn over all stretches; the NaN points of gaps are not among them.
int TrendLine::pointCount() const {
  int count = 0;
  for (const QLineSeries* series : runs_) count += int(series->count());
  return count;
}

QColor TrendsWindow::SupplyColour(int index) {
  static const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
                                    QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b)};
  // The index counts the enabled supplies of the zone, not supply numbers, and a sixth one starts
  // again at the first colour.
  return kColours[std::size_t(index) % std::size(kColours)];
}

TrendsWindow::TrendsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TrendsWindow"));
  setWindowTitle(QStringLiteral("Trends"));
  resize(QSize(1000, 820).boundedTo(UsableScreenSize(this)));
  CloseOnEscape(this);
  zone_ = new QComboBox(this);
  zone_->setObjectName(QStringLiteral("TrendsZone"));
  for (int z = 1; z <= kZoneCount; ++z) zone_->addItem(ZoneLabelWithNumber(z, ShownStatus().setup), z);
  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TrendsSpan"));
  for (const Span& span : kSpans) span_->addItem(QString::fromLatin1(span.label), qint64(span.ms));
  export_ = new QPushButton(QStringLiteral("Export CSV..."), this);
  export_->setObjectName(QStringLiteral("TrendsExport"));
  temperature_ = NewPlot(QStringLiteral("TemperatureChart"), QStringLiteral("Chamber temperature"), QStringLiteral("°C"), this);
  volts_ = NewPlot(QStringLiteral("VoltageChart"), QStringLiteral("Supply voltages"), QStringLiteral("V"), this);
  amps_ = NewPlot(QStringLiteral("CurrentChart"), QStringLiteral("Supply currents"), QStringLiteral("A"), this);
  QChart* chart = temperature_.view->chart();
  chamber_ = new TrendLine(chart, temperature_.time, temperature_.value, QStringLiteral("Chamber"), QPen(QColor(0x1f, 0x1f, 0x1f), 2));
  // Drawn over the chamber's line, dashed in a colour of its own: at its set point the chamber
  // shows between the dashes.
  setPoint_ = new TrendLine(chart, temperature_.time, temperature_.value, QStringLiteral("Set point"),
                            QPen(QColor(0x1f, 0x77, 0xb4), 2, Qt::DashLine));

  auto* choices = new QHBoxLayout;
  choices->addWidget(new QLabel(QStringLiteral("Zone:"), this));
  choices->addWidget(zone_);
  choices->addWidget(new QLabel(QStringLiteral("Span:"), this));
  choices->addWidget(span_);
  choices->addStretch();
  choices->addWidget(export_);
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
  connect(export_, &QPushButton::clicked, this, &TrendsWindow::exportCsv);
  chooseZone();
}

// Runs before the child widgets are destroyed, so the charts are still there for clearSupplies to
// take series out of.
TrendsWindow::~TrendsWindow() {
  clearSupplies();
  delete chamber_;
  delete setPoint_;
}

void TrendsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // This also has to precede redraw, since it leaves the new series empty.
  chooseZone();  // supplies may have been enabled or disabled meanwhile
  redraw();
  timer_->start();
}

void TrendsWindow::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

// Empties both supply charts but for their event marks. The TrendLine objects go first, then the
// series they pointed to, and supplies_ is cleared so that no entry keeps a dangling pointer.
void TrendsWindow::clearSupplies() {
  for (const SupplySeries& s : supplies_) {
    delete s.volts;
    delete s.amps;
  }
  supplies_.clear();
  for (const Plot* plot : {&volts_, &amps_})
    for (QAbstractSeries* series : plot->view->chart()->series()) {
      if (series == plot->marks) continue;
      // removeSeries hands ownership back to the caller, hence the delete.
      plot->view->chart()->removeSeries(series);
      delete series;
    }
}

// Makes the series of the chosen zone's enabled supplies: voltage, tolerance band, current,
// each supply in its own colour in both charts.
void TrendsWindow::chooseZone() {
  clearSupplies();
  const TSetupRecord& inForce = ShownStatus().setup;
  for (int z = 1; z <= kZoneCount; ++z) zone_->setItemText(z - 1, ZoneLabelWithNumber(z, inForce));  // names may have changed
  int index = 0;
  for (int n : FittedSupplies(ShownStatus(), zone_->currentData().toInt())) {
    if (inForce.PsEnabled[n] == 0) continue;
    const QColor colour = SupplyColour(index++);
    const QString name = SupplyLabel(n, inForce);
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    auto* band = new QAreaSeries(upper, lower);
    band->setName(name + QStringLiteral(" band"));
    volts_.view->chart()->addSeries(band);
    band->attachAxis(volts_.time);
    band->attachAxis(volts_.value);
    upper->setParent(band);  // the edges go with their band
    lower->setParent(band);
    QColor fill = colour;
    fill.setAlpha(40);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    for (QLegendMarker* marker : volts_.view->chart()->legend()->markers(band)) marker->setVisible(false);
    const QPen pen(colour, 1.5);
    supplies_.push_back({n, name, new TrendLine(volts_.view->chart(), volts_.time, volts_.value, name, pen), band,
                         new TrendLine(amps_.view->chart(), amps_.time, amps_.value, name, pen)});
  }
}

std::pair<int64_t, int64_t> TrendsWindow::shownSpan() const {
  const TimeAxis axis = RoundTimeAxis(CurrentClock().Now().toMSecsSinceEpoch(), span_->currentData().toLongLong());
  return {axis.from, axis.to};
}

void TrendsWindow::redraw() {
  const TimeAxis axis = RoundTimeAxis(CurrentClock().Now().toMSecsSinceEpoch(), span_->currentData().toLongLong());
  const int64_t from = axis.from, to = axis.to;

  Range temps;
  for (auto [line, signal] : {std::pair{chamber_, TrendHistory::kTemperature}, std::pair{setPoint_, TrendHistory::kSetPoint}}) {
    const std::vector<QPointF> points = ChartPoints(signal, from, to);
    temps.include(points);
    line->replace(points);
  }
  FitPlot(temperature_, axis, temps, {20, 2.0}, 0);

  Range volts, amps;
  for (const SupplySeries& s : supplies_) {
    const std::vector<QPointF> v = ChartPoints(TrendHistory::SupplyVolts(s.ps), from, to);
    const std::vector<QPointF> a = ChartPoints(TrendHistory::SupplyAmps(s.ps), from, to);
    const auto [upper, lower] = BandEdges(Trends().bands(s.ps, from, to), from, to, volts);
    s.band->upperSeries()->replace(upper);
    s.band->lowerSeries()->replace(lower);
    volts.include(v);
    amps.include(a);
    s.volts->replace(v);
    s.amps->replace(a);
  }
  const int zone = zone_->currentData().toInt();
  FitPlot(volts_, axis, volts, {0, 0.5, true}, zone);
  FitPlot(amps_, axis, amps, {0, 0.1}, zone);
  alignPlotAreas();
}

// Each chart's plot area as its own axis labels and legend leave it, then the margins that
// put every one from the rightmost left edge to the leftmost right edge: one moment stands at
// one x in the three charts.
void TrendsWindow::alignPlotAreas() {
  const std::initializer_list<const Plot*> plots{&temperature_, &volts_, &amps_};
  qreal left = 0, right = std::numeric_limits<qreal>::max();
  for (const Plot* plot : plots) {
    QChart* chart = plot->view->chart();
    chart->setMargins(kChartMargins);
    chart->layout()->invalidate();
    chart->layout()->activate();
    left = std::max(left, chart->plotArea().left());
    right = std::min(right, chart->plotArea().right());
  }
  if (right <= left) return;  // not laid out yet (hidden), or too narrow to draw in
  for (const Plot* plot : plots) {
    QChart* chart = plot->view->chart();
    const QRectF own = chart->plotArea();
    chart->setMargins(kChartMargins + QMargins(int(std::lround(left - own.left())), 0, int(std::lround(own.right() - right)), 0));
    chart->layout()->activate();
  }
}

void TrendsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);  // the charts have their new sizes already
  alignPlotAreas();
}

// The two temperature columns come first whatever the zone; then each charted supply adds its
// voltage and its current, so disabled supplies are left out.
std::vector<TrendColumn> TrendsWindow::exportColumns() const {
  std::vector<TrendColumn> columns{{TrendHistory::kTemperature, QStringLiteral("Chamber"), QStringLiteral("°C")},
                                   {TrendHistory::kSetPoint, QStringLiteral("Set point"), QStringLiteral("°C")}};
  for (const SupplySeries& s : supplies_) {
    columns.push_back({TrendHistory::SupplyVolts(s.ps), s.name + QStringLiteral(" voltage"), QStringLiteral("V")});
    columns.push_back({TrendHistory::SupplyAmps(s.ps), s.name + QStringLiteral(" current"), QStringLiteral("A")});
  }
  return columns;
}

// Asks for a file name (in the logs folder by default) and writes the zone and span shown.
void TrendsWindow::exportCsv() {
  const QString suggested = QDir(LogsFolder()).filePath(
      QStringLiteral("trends-zone%1-%2.csv").arg(zone_->currentData().toInt()).arg(CurrentClock().Now().toString(QStringLiteral("yyyyMMdd-HHmm"))));
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested, QStringLiteral("CSV files (*.csv)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  // Empty when the dialog was cancelled.
  if (path.isEmpty()) return;
  // Worked out after the dialog has closed, so the span follows the clock at the time of writing,
  // while the suggested name carries the time at which the dialog opened.
  const auto [from, to] = shownSpan();
  if (const std::optional<QString> error = WriteTrendCsv(path, Trends(), exportColumns(), from, to))
    ShowMessage(QStringLiteral("The trends could not be written to %1: %2").arg(path, *error), QStringLiteral("Export CSV"), MessageIcon::Error);
}
