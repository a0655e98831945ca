#pragma once
// A profile's set point over its planned time, drawn as the oven would follow it from a start
// temperature: the time in h/min across, °C up, and each holdback band as a light band around
// the set point while its segment runs.
#include "runs/Profile.h"

#include <QWidget>
#include <optional>

inline constexpr int kChartStartTemp = 25;  // °C: a chamber at room temperature

class ProfileChart : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileChart(QWidget* parent = nullptr);
  // The profile to draw (it must be one CheckProfile accepts); none draws the axes with note,
  // which says why there is no curve.
  void setProfile(const TempProfile& profile, int startTemp = kChartStartTemp);
  void clearProfile(const QString& note);
  const std::optional<TempProfile>& profile() const { return profile_; }
  int startTemp() const { return startTemp_; }

  QSize sizeHint() const override { return {520, 200}; }
  QSize minimumSizeHint() const override { return {260, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<TempProfile> profile_;
  int startTemp_ = kChartStartTemp;
  QString note_;
};
