#pragma once
// The "Trends" window: the chamber temperature and its set point, and for a chosen zone each
// supply's voltage with its tolerance band and its current, over a chosen span (the last
// hour by default, up to the days the history keeps), with trips and faults marked. It
// draws from the trend history on its own timer while shown, never inside the cycle: the
// series are made when the zone is chosen, and a redraw only replaces their points.
#include <QWidget>
#include <vector>

class QAreaSeries;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

class TrendsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TrendsWindow(QWidget* parent = nullptr);

  static constexpr int kRedrawMs = 2000;
  static constexpr int kPointsPerSeries = 1200;

  // One chart: its view, axes and the marks of trips and faults.
  struct Plot {
    QChartView* view = nullptr;
    QDateTimeAxis* time = nullptr;
    QValueAxis* value = nullptr;
    QScatterSeries* marks = nullptr;
  };

 public slots:
  void redraw();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct SupplySeries {
    int ps;
    QLineSeries* volts;
    QLineSeries* upper;
    QLineSeries* lower;
    QLineSeries* amps;
  };
  void chooseZone();

  QComboBox* zone_;
  QComboBox* span_;
  Plot temperature_;
  Plot volts_;
  Plot amps_;
  QLineSeries* chamber_;
  QLineSeries* setPoint_;
  std::vector<SupplySeries> supplies_;
  QTimer* timer_;
};
