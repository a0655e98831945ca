// The trend history: each second's minimum and maximum for the recent hour, each minute's
// beyond it, a fixed reach back, gaps, a clock set back, the periods a zone ran, earlier runs
// put back, reduction of a span to a number of points that keeps the extremes, and the CSV
// export.
#include "trends/TrendCsv.h"
#include "trends/TrendHistory.h"

#include <QTest>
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
  void aSpikeBetweenCloseReadingsSurvives();
  void aClockSetBackDoesNotFreezeTheTrend_data();
  void aClockSetBackDoesNotFreezeTheTrend();
  void gapsBreakTheLine();
  void missingMinutesBreakTheLine();
  void bandsOnlyOverTheRunPeriods();
  void earlierRunsGoBeforeThisRun();
  void csvExportHasUnitsIsoTimesAndExtremes();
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

// A power-up's pauses run the cycle every 240 ms: 1251 readings, one of them a 99 V spike.
void TrendHistoryTest::aSpikeBetweenCloseReadingsSurvives() {
  TrendHistory h;
  for (int i = 0; i < 1251; ++i) h.add(kSignal, kStart + 240 * i, i == 617 ? 99.0 : 12.0);
  const int64_t end = kStart + 240 * 1251;
  const std::vector<float> values = Values(h.points(kSignal, kStart, end, 100000));
  QCOMPARE(std::count(values.begin(), values.end(), 99.0f), 1);
  QVERIFY(values.size() >= 300);  // every second keeps a point
  // Reduced to a few points, and folded into its minute after an hour, it is still there.
  const std::vector<float> reduced = Values(h.points(kSignal, kStart, end, 20));
  QVERIFY(std::find(reduced.begin(), reduced.end(), 99.0f) != reduced.end());
  h.add(kSignal, end + 2 * kHour, 12.0);
  const std::vector<float> folded = Values(h.points(kSignal, kStart, end + 2 * kHour, 100000));
  QVERIFY(std::find(folded.begin(), folded.end(), 99.0f) != folded.end());
}

void TrendHistoryTest::aClockSetBackDoesNotFreezeTheTrend_data() {
  QTest::addColumn<int64_t>("step");
  QTest::newRow("ten seconds") << int64_t(10 * kSecond);
  QTest::newRow("two hours") << int64_t(2 * kHour);
  QTest::newRow("a day") << int64_t(24 * kHour);
}

// Readings go on being kept from the new time; what was stamped later is dropped; the line
// breaks at the step.
void TrendHistoryTest::aClockSetBackDoesNotFreezeTheTrend() {
  QFETCH(int64_t, step);
  TrendHistory h;
  const int64_t before = 3 * kHour;
  Feed(h, before, [](int64_t) { return 5.0; });
  const int64_t back = kStart + before - step;
  Feed(h, 60 * kSecond, [](int64_t) { return 7.0; }, back);
  const auto points = h.points(kSignal, back - 4 * kHour, kStart + before + kHour, 1 << 22);
  QVERIFY(!points.empty());
  QCOMPARE(points.back().value, 7.0f);
  QCOMPARE(points.back().ms, back + 59 * kSecond);
  const auto gap = std::find_if(points.begin(), points.end(), [](const auto& p) { return std::isnan(p.value); });
  QCOMPARE(gap != points.end(), step < before);  // the earlier readings, when there are any, end in a break
  for (auto p = points.begin(); p != points.end(); ++p) {
    if (p != points.begin()) QVERIFY(std::prev(p)->ms <= p->ms);
    QVERIFY(p->ms <= back + 59 * kSecond);
    if (p < gap && gap != points.end()) QCOMPARE(p->value, 5.0f);
    if (p > gap || gap == points.end()) QCOMPARE(p->value, 7.0f);
  }
  QCOMPARE(std::count_if(points.begin(), points.end(), [](const auto& p) { return p.value == 7.0f; }), 60);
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

// Control off for ten minutes, an hour and more ago: no set point in those minutes.
void TrendHistoryTest::missingMinutesBreakTheLine() {
  TrendHistory h;
  const int s = TrendHistory::kSetPoint;
  for (int64_t t = kStart; t < kStart + 3 * kHour; t += kSecond) {
    const bool off = t >= kStart + 30 * 60 * kSecond && t < kStart + 40 * 60 * kSecond;
    if (off) h.addGap(s, t);
    else h.add(s, t, 60);
  }
  const auto points = h.points(s, kStart, kStart + kHour, 400);
  const auto gaps = std::count_if(points.begin(), points.end(), [](const auto& p) { return std::isnan(p.value); });
  QCOMPARE(gaps, 1);
  const auto gap = std::find_if(points.begin(), points.end(), [](const auto& p) { return std::isnan(p.value); });
  // Beyond the hour a minute is the finest step: the line ends and begins within a minute of it.
  QVERIFY(std::prev(gap)->ms < kStart + 31 * 60 * kSecond);
  QVERIFY(std::next(gap)->ms >= kStart + 39 * 60 * kSecond);
}

// A zone ran twice, with other set voltages the second time; the bands cover those periods only.
void TrendHistoryTest::bandsOnlyOverTheRunPeriods() {
  TrendHistory h;
  const auto run = [&](int64_t from, int64_t to, double set) {
    for (int64_t t = from; t <= to; t += kSecond) h.markBand(7, t, true, set, 0.1);
    h.markBand(7, to + kSecond, false, set, 0.1);
  };
  for (int64_t t = kStart; t < kStart + 10 * kSecond; t += kSecond) h.markBand(7, t, false, 3.0, 0.1);
  run(kStart + 100 * kSecond, kStart + 200 * kSecond, 3.0);
  run(kStart + 500 * kSecond, kStart + 600 * kSecond, 3.3);
  h.markBand(8, kStart + 550 * kSecond, true, 5.0, 0.2);  // another supply, its own band
  const auto bands = h.bands(7, kStart, kStart + kHour);
  QCOMPARE(bands.size(), std::size_t(2));
  QCOMPARE(bands[0].start, kStart + 100 * kSecond);
  QCOMPARE(bands[0].end, kStart + 200 * kSecond);
  QCOMPARE(bands[0].set, 3.0f);
  QCOMPARE(bands[1].start, kStart + 500 * kSecond);
  QCOMPARE(bands[1].end, kStart + 600 * kSecond);
  QCOMPARE(bands[1].set, 3.3f);
  QCOMPARE(bands[1].tolerance, 0.1f);
  QCOMPARE(h.bands(7, kStart + 250 * kSecond, kStart + 450 * kSecond).size(), std::size_t(0));
  // A new run of the program begins a new period even with the same values.
  h.markBand(7, kStart + 700 * kSecond, true, 3.3, 0.1);
  h.addGapToAll(kStart + 701 * kSecond);
  h.markBand(7, kStart + 702 * kSecond, true, 3.3, 0.1);
  QCOMPARE(h.bands(7, kStart, kStart + kHour).size(), std::size_t(4));
}

// What the history file held is put before this run's readings and bands.
void TrendHistoryTest::earlierRunsGoBeforeThisRun() {
  TrendHistory h;
  const int64_t now = kStart + 3 * kHour;
  h.addGap(kSignal, now);
  h.add(kSignal, now + kSecond, 9.0);
  std::vector<TrendHistory::Slot> minutes, seconds;
  for (int64_t m = kStart; m < now - kHour; m += TrendHistory::kMinuteMs) minutes.push_back({m, 1.0f, 2.0f});
  for (int64_t t = now - kHour; t < now + 10 * kSecond; t += kSecond) seconds.push_back({t, 4.0f, 4.0f});  // the later ones: another time line
  h.restore(kSignal, minutes, seconds, now);
  const auto points = h.points(kSignal, kStart, now + 3 * kSecond, 100000);
  QCOMPARE(points.front().ms, kStart + TrendHistory::kMinuteMs / 4);
  QCOMPARE(points.front().value, 1.0f);
  const std::vector<float> values = Values(points);
  QCOMPARE(std::count(values.begin(), values.end(), 4.0f), 3600);
  QVERIFY(std::isnan(values[values.size() - 2]));
  QCOMPARE(values.back(), 9.0f);
  h.markBand(3, now, true, 1.0, 0.1);
  h.restoreBands(3, {{kStart, kStart + kSecond, 2.0f, 0.2f}, {now - kSecond, now + kHour, 2.0f, 0.2f}});
  const auto bands = h.bands(3, kStart, now + kHour);
  QCOMPARE(bands.size(), std::size_t(2));
  QCOMPARE(bands[0].set, 2.0f);
  QCOMPARE(bands[1].set, 1.0f);
}

void TrendHistoryTest::csvExportHasUnitsIsoTimesAndExtremes() {
  qputenv("TZ", "Europe/Berlin");
  tzset();
  TrendHistory h;
  const int64_t t0 = 1'772'334'000'000;  // 2026-03-01 03:00:00 UTC, 04:00 in Berlin
  h.add(TrendHistory::kTemperature, t0, 85.5);
  h.add(kSignal, t0, 3.0);
  h.add(kSignal, t0 + 400, 99.0);
  h.addGap(kSignal, t0 + kSecond);
  h.add(kSignal, t0 + 2 * kSecond, 3.0);
  const std::vector<TrendColumn> columns{{TrendHistory::kTemperature, QStringLiteral("Chamber"), QStringLiteral("°C")},
                                         {kSignal, QStringLiteral("Lot \"B\", VPP"), QStringLiteral("V")}};
  const QString text = QString::fromUtf8(TrendCsv(h, columns, t0, t0 + 10 * kSecond));
  QCOMPARE(text, QStringLiteral("time,Chamber min (°C),Chamber max (°C),\"Lot \"\"B\"\", VPP min (V)\",\"Lot \"\"B\"\", VPP max (V)\"\r\n"
                                "2026-03-01T04:00:00+01:00,85.5,85.5,3,99\r\n"
                                "2026-03-01T04:00:02+01:00,,,3,3\r\n"));
  QTemporaryDir dir;
  QVERIFY(!WriteTrendCsv(dir.filePath(QStringLiteral("t.csv")), h, columns, t0, t0 + 10 * kSecond));
  QVERIFY(WriteTrendCsv(dir.filePath(QStringLiteral("missing/t.csv")), h, columns, t0, t0 + 10 * kSecond).has_value());
}

QTEST_MAIN(TrendHistoryTest)
#include "test_trend_history.moc"
