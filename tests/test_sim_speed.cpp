// The simulator's speed: a scaled clock over a source whose time the test moves runs the
// program's tick count and date N times faster, supervision's timers wait their interval
// divided by N, and the plant, on the program's clock, heats N times faster per second of the
// source.
#include "BoardsFixture.h"
#include "io/AnalogIn.h"
#include "io/AnalogOut.h"
#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "platform/Clock.h"

#include <QTest>
#include <QTimer>

namespace {
// Real time that passes only when the test (or a sleep) moves it.
class ManualTime final : public TimeSource {
 public:
  int64_t Nanoseconds() override { return ns; }
  void SleepNanoseconds(int64_t sleptNs) override { ns += sleptNs; }
  void advanceMs(int64_t ms) { ns += ms * 1'000'000; }
  int64_t ns = 5'000'000'000;
};

// A scaled clock over manual time, installed for the scope in front of the clock it follows.
struct InstalledSpeed {
  InstalledSpeed(int speed, Clock& from) : clock(speed, source, from), previous(from) { SetClock(&clock); }
  ~InstalledSpeed() { SetClock(&previous); }
  ManualTime source;
  ScaledClock clock;
  Clock& previous;
};
}  // namespace

class SimSpeedTest : public QObject {
  Q_OBJECT

 private slots:
  void programTimeRunsSpeedTimesFaster_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<uint32_t>("startTick");
    QTest::newRow("speed 1") << 1 << 1000u;
    QTest::newRow("speed 10") << 10 << 1000u;
    QTest::newRow("speed 100") << 100 << 1000u;
    QTest::newRow("speed 100 across the tick count's wrap") << 100 << 0xFFFF'F000u;
  }
  void programTimeRunsSpeedTimesFaster() {
    QFETCH(int, speed);
    QFETCH(uint32_t, startTick);
    VirtualClock before(QDateTime(QDate(2024, 5, 6), QTime(7, 0)), startTick);
    before.Advance(1234);
    ManualTime source;
    ScaledClock clock(speed, source, before);
    // Installed in the place of another, it goes on from where that one stood.
    QCOMPARE(clock.TickCount(), before.TickCount());
    QCOMPARE(clock.Now(), before.Now());
    QCOMPARE(clock.Speed(), speed);

    source.advanceMs(1000);
    QCOMPARE(clock.TickCount() - before.TickCount(), uint32_t(1000 * speed));
    QCOMPARE(before.Now().msecsTo(clock.Now()), qint64(1000) * speed);
    QCOMPARE(clock.RealTickCount() - before.TickCount(), 1000u);  // the source's own time

    // A sleep of the program's time takes its share of the source's; a few ms of a monitoring
    // cycle's settle pauses pass whole even at speed 100.
    const uint32_t asleep = clock.TickCount();
    for (int i = 0; i < 31; ++i) clock.Sleep(5);
    QCOMPARE(clock.TickCount() - asleep, 155u);
    QCOMPARE(source.ns, 5'000'000'000 + 1'000'000'000 + 155'000'000 / speed);

    // A day at speed 100 reads as a day: the date keeps going past the tick count's wrap.
    source.advanceMs(int64_t(86'400'000) / speed);
    QCOMPARE(before.Now().msecsTo(clock.Now()), qint64(1000) * speed + 155 + 86'400'000);
  }

  void realIntervalOfProgramTime_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<qint64>("programMs");
    QTest::addColumn<int>("realMs");
    QTest::newRow("speed 1: the interval itself") << 1 << qint64(1000) << 1000;
    QTest::newRow("speed 1: 1 ms") << 1 << qint64(1) << 1;
    QTest::newRow("speed 1: at once stays at once") << 1 << qint64(0) << 0;
    QTest::newRow("speed 10: Timer1") << 10 << qint64(1000) << 100;
    QTest::newRow("speed 10: the alarm's tick") << 10 << qint64(250) << 25;
    QTest::newRow("speed 100: the alarm's tick, rounded") << 100 << qint64(250) << 3;
    QTest::newRow("speed 100: a pause's 10 ms, never below 1 ms") << 100 << qint64(10) << 1;
    QTest::newRow("speed 100: 1 ms") << 100 << qint64(1) << 1;
    QTest::newRow("speed 100: at once stays at once") << 100 << qint64(0) << 0;
    QTest::newRow("speed 100: the log's 99 h") << 100 << qint64(99) * 3'600'000 << 3'564'000;
  }
  void realIntervalOfProgramTime() {
    QFETCH(int, speed);
    QFETCH(qint64, programMs);
    QFETCH(int, realMs);
    VirtualClock before;
    const InstalledSpeed installed(speed, before);
    QCOMPARE(RealIntervalMs(programMs), realMs);
    QCOMPARE(ProgramMs(realMs), qint64(realMs) * speed);
    QCOMPARE(RealIntervalMs(qint64(1) << 40), INT_MAX);  // clamped, not wrapped
  }

  // At speed 10 supervision's timers tick every tenth of their program interval, and the
  // monitoring cycle is due again after 100 ms of the source.
  void supervisionPacedAtSpeed() {
    OvenHarness h;
    InstalledSpeed speed(10, h.clock());
    h.writeSetup();
    QVERIFY(h.start());
    QCOMPARE(Sv().Timers.Timer1->interval(), 100);
    QCOMPARE(Sv().Timers.AlarmTimer->interval(), 25);
    QCOMPARE(Sv().Timers.OvenPulseTimer->interval(), 100);
    const int64_t began = speed.source.ns;
    h.runCycle();  // its settle pauses take some of the source's time
    const auto sinceBegan = [&] { return (speed.source.ns - began) / 1'000'000; };
    QVERIFY2(sinceBegan() < 99, qPrintable(QString::number(sinceBegan())));
    QVERIFY(!CycleDue());
    speed.source.advanceMs(99 - sinceBegan());
    QVERIFY(!CycleDue());
    speed.source.advanceMs(1);
    QVERIFY(CycleDue());
    QVERIFY(h.close());
  }

  // The chamber, whose lag is 40 s of the program's time, covers in 4 s of the source at speed
  // 10 what it covers in 40 s at speed 1.
  void plantHeatsSpeedTimesFaster_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("afterFourSeconds");
    QTest::newRow("speed 1") << 1 << 29;    // 22 + 78 (1 - e^-0.1)
    QTest::newRow("speed 10") << 10 << 71;  // 22 + 78 (1 - 1/e)
  }
  void plantHeatsSpeedTimesFaster() {
    QFETCH(int, speed);
    QFETCH(int, afterFourSeconds);
    BoardsFixture f;
    InstalledSpeed installed(speed, f.h.clock());
    QCOMPARE(ReadTemperature(Sv().Boards), 22);
    WriteTempDac(Sv().Boards, 2048);  // 100 degrees
    installed.source.advanceMs(4000);
    QCOMPARE(ReadTemperature(Sv().Boards), afterFourSeconds);
  }
};

QTEST_MAIN(SimSpeedTest)
#include "test_sim_speed.moc"
