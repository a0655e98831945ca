#pragma once
// The "Trends" window: the chamber temperature and its set point, and for a chosen zone each
// supply's voltage (from 0) with its tolerance band (over the periods the zone ran) and its
// current, over a chosen span (the last hour by default, up to the days the history keeps),
// with trips and faults marked (on a zone's charts also the oven trips that switched it off).
// The three charts' time axes stand one above the other. A supply has one colour in both
// charts; a break in the readings (control off, the program not running) is a break in the
// line. It draws from the trend history on its own timer while shown, never inside the cycle:
// the series are made when the zone is chosen, and a redraw only replaces their points.
// "Export CSV..." writes what is shown; Escape closes the window.
#include "trends/TrendCsv.h"

#include <QColor>
#include <QPen>
#include <QWidget>
#include <vector>

class QAreaSeries;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTimer;
class QValueAxis;

// One signal's line in a chart: a series per unbroken run of readings, all of one pen, the
// first one named in the legend.
class TrendLine {
 public:
  TrendLine(QChart* chart, QDateTimeAxis* time, QValueAxis* value, const QString& name, const QPen& pen);
  // Draws the points; a NaN value breaks the line.
  void replace(const std::vector<QPointF>& points);
  // The unbroken runs drawn, each a series.
  const std::vector<QLineSeries*>& runs() const { return runs_; }
  int pointCount() const;

 private:
  QLineSeries* run(std::size_t index);

  QChart* chart_;
  QDateTimeAxis* time_;
  QValueAxis* value_;
  QString name_;
  QPen pen_;
  std::vector<QLineSeries*> runs_;
};

class TrendsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TrendsWindow(QWidget* parent = nullptr);
  ~TrendsWindow() override;

  static constexpr int kRedrawMs = 2000;
  static constexpr int kPointsPerSeries = 1200;

  // The colour of the n-th supply of a zone (0-based), the same in both charts.
  static QColor SupplyColour(int index);

  // One chart: its view, axes and the marks of trips and faults.
  struct Plot {
    QChartView* view = nullptr;
    QDateTimeAxis* time = nullptr;
    QValueAxis* value = nullptr;
    QScatterSeries* marks = nullptr;
  };

  // What an export writes: the chart's signals with their names and units, over the span shown.
  std::vector<TrendColumn> exportColumns() const;
  std::pair<int64_t, int64_t> shownSpan() const;

 public slots:
  void redraw();
  void exportCsv();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct SupplySeries {
    int ps;
    QString name;
    TrendLine* volts;
    QAreaSeries* band;
    TrendLine* amps;
  };
  void chooseZone();
  void clearSupplies();
  void alignPlotAreas();

  QComboBox* zone_;
  QComboBox* span_;
  QPushButton* export_;
  Plot temperature_;
  Plot volts_;
  Plot amps_;
  TrendLine* chamber_;
  TrendLine* setPoint_;
  std::vector<SupplySeries> supplies_;
  QTimer* timer_;
};
