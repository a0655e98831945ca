// The trend history: full resolution for the recent hour, minute minimum and maximum beyond
// it, a fixed reach back, gaps, and reduction of a span to a number of points that keeps the
// extremes.
#include "journal/TrendHistory.h"

#include <QtTest>
#include <cmath>

namespace {
constexpr int64_t kStart = 1'700'000'000'000;  // some instant, ms since the epoch
constexpr int64_t kSecond = 1000;
constexpr int64_t kHour = TrendHistory::kRecentMs;
constexpr int kSignal = TrendHistory::SupplyVolts(7);

// One reading a second from kStart for the given time, value(t) at each.
void Feed(TrendHistory& h, int64_t duration, const std::function<double(int64_t)>& value, int64_t from = kStart) {
  for (int64_t t = from; t < from + duration; t += kSecond) h.add(kSignal, t, value(t));
}

std::vector<float> Values(const std::vector<TrendHistory::Point>& points) {
  std::vector<float> values;
  for (const auto& p : points) values.push_back(p.value);
  return values;
}
}  // namespace

class TrendHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void recentHourKeepsEverySample();
  void olderMinutesKeepTheirExtremes_data();
  void olderMinutesKeepTheirExtremes();
  void reachEndsAfterTheDaysKept();
  void reductionKeepsExtremesAndOrder();
  void closeSamplesReplaceAndTimeNeverGoesBack();
  void gapsBreakTheLine();
};

void TrendHistoryTest::recentHourKeepsEverySample() {
  TrendHistory h;
  Feed(h, 2 * kHour, [](int64_t t) { return double((t - kStart) / kSecond % 97); });
  const int64_t now = kStart + 2 * kHour - kSecond;
  const auto points = h.points(kSignal, now - kHour + kSecond, now, 100000);
  QCOMPARE(points.size(), std::size_t(3600));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int64_t t = now - kHour + kSecond + int64_t(i) * kSecond;
    QCOMPARE(points[i].ms, t);
    QCOMPARE(points[i].value, float((t - kStart) / kSecond % 97));
  }
}

void TrendHistoryTest::olderMinutesKeepTheirExtremes_data() {
  QTest::addColumn<int64_t>("age");  // of the spike, at the end of the feed
  QTest::newRow("90 minutes") << int64_t(90 * 60 * kSecond);
  QTest::newRow("a day") << int64_t(24 * kHour);
  QTest::newRow("six days") << int64_t(6 * 24 * kHour);
}

void TrendHistoryTest::olderMinutesKeepTheirExtremes() {
  QFETCH(int64_t, age);
  TrendHistory h;
  const int64_t duration = age + kHour;
  const int64_t spike = kStart + duration - age;
  Feed(h, duration, [spike](int64_t t) { return t == spike ? 20.0 : t == spike + 5 * kSecond ? -3.0 : 12.0; });
  const int64_t minute = spike - spike % TrendHistory::kMinuteMs;
  const auto points = h.points(kSignal, minute, minute + TrendHistory::kMinuteMs, 100);
  QCOMPARE(Values(points), (std::vector<float>{-3.0f, 20.0f}));  // the minute's minimum, then its maximum
  const auto neighbour = h.points(kSignal, minute + TrendHistory::kMinuteMs, minute + 2 * TrendHistory::kMinuteMs - 1, 100);
  QCOMPARE(Values(neighbour), (std::vector<float>{12.0f, 12.0f}));
}

void TrendHistoryTest::reachEndsAfterTheDaysKept() {
  TrendHistory h;
  const int64_t days = (TrendHistory::kDays + 1) * 24 * kHour;
  for (int64_t t = kStart; t < kStart + days; t += 30 * kSecond) h.add(kSignal, t, t < kStart + 12 * kHour ? 99.0 : 1.0);
  const auto points = h.points(kSignal, kStart, kStart + days, 1 << 20);
  QVERIFY(!points.empty());
  // The first half day has gone; what is left reaches back the days kept and no further.
  const std::vector<float> values = Values(points);
  QCOMPARE(*std::max_element(values.begin(), values.end()), 1.0f);
  const int64_t end = kStart + days;
  QVERIFY(points.front().ms >= end - TrendHistory::kDays * 24 * kHour - kHour - 2 * TrendHistory::kMinuteMs);
  QVERIFY(points.front().ms <= end - (TrendHistory::kDays - 1) * 24 * kHour);
}

void TrendHistoryTest::reductionKeepsExtremesAndOrder() {
  TrendHistory h;
  Feed(h, kHour, [](int64_t t) { return std::sin(double(t - kStart) / 60000.0) + (t == kStart + 1234 * kSecond ? 5.0 : 0.0); });
  const auto points = h.points(kSignal, kStart, kStart + kHour, 200);
  QVERIFY(points.size() <= 200);
  QVERIFY(points.size() >= 100);
  for (std::size_t i = 1; i < points.size(); ++i) QVERIFY(points[i - 1].ms <= points[i].ms);
  const std::vector<float> values = Values(points);
  QVERIFY(std::find(values.begin(), values.end(), float(std::sin(1234.0 / 60.0) + 5.0)) != values.end());
  QVERIFY(*std::min_element(values.begin(), values.end()) < -0.99f);
}

void TrendHistoryTest::closeSamplesReplaceAndTimeNeverGoesBack() {
  TrendHistory h;
  h.add(kSignal, kStart, 1.0);
  h.add(kSignal, kStart + 100, 2.0);   // a cycle run by a sequence's pause, 100 ms later
  h.add(kSignal, kStart + 1000, 3.0);
  h.add(kSignal, kStart + 900, 4.0);   // the clock went back: ignored
  const auto points = h.points(kSignal, kStart, kStart + 2000, 100);
  QCOMPARE(Values(points), (std::vector<float>{2.0f, 3.0f}));
  QCOMPARE(points.front().ms, kStart + 100);
}

void TrendHistoryTest::gapsBreakTheLine() {
  TrendHistory h;
  const int s = TrendHistory::kSetPoint;
  h.add(s, kStart, 50);
  h.addGap(s, kStart + kSecond);
  h.addGap(s, kStart + 2 * kSecond);
  h.add(s, kStart + 3 * kSecond, 60);
  const auto points = h.points(s, kStart, kStart + 4 * kSecond, 100);
  QCOMPARE(points.size(), std::size_t(3));
  QCOMPARE(points[0].value, 50.0f);
  QVERIFY(std::isnan(points[1].value));
  QCOMPARE(points[2].value, 60.0f);
}

QTEST_MAIN(TrendHistoryTest)
#include "test_trend_history.moc"
