// The oven's output lines and fault pictures: the reset pulse, the flash timer, V++, and a
// reset of everything that meets a failing press.
#include "harness/Harness.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"
#include "zones/Zones.h"

#include <QLabel>
#include <QPushButton>
#include <QProperty>
#include <QTimer>
#include <QTest>
#include <functional>
#include <stdexcept>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {
using K = PortAccess::Kind;

struct LinesFixture {
  OvenHarness h;
  bool started = false;

  LinesFixture() {
    h.writeSetup();
    started = h.start();
  }
  uint8_t portA() { return h.sim().adc().portA; }
  QPushButton* button(const QString& name) { return h.control<QPushButton>(name); }
  // Every access to port A from trace index from on.
  std::vector<PortAccess> portATrace(std::size_t from) {
    std::vector<PortAccess> accesses;
    for (PortAccess a : h.traceSince(from))
      if (a.port == Sv().Boards.AdcBase + adc::kPortA) {
        if (a.kind == K::InB) a.value = 0;  // what a read answered is not compared
        accesses.push_back(a);
      }
    return accesses;
  }
  std::vector<PortAccess> readModifyWrite(uint8_t written) {
    const uint16_t port = Sv().Boards.AdcBase + adc::kPortA;
    return {{K::InB, port, 0}, {K::OutB, port, written}};
  }
};

// Counts the changes of a timer's active state: a restart of a running timer stops it
// and starts it again.
// Runs a trip or a clearing the way the monitoring cycle does: under the default error
// handler, then publishing the status the window shows.
void InCycle(const std::function<void()>& step) {
  RunHandler(step);
  PublishStatus();
}

class ActiveChanges {
 public:
  explicit ActiveChanges(QTimer* timer) : notifier_(timer->bindableActive().addNotifier([this] { ++count_; })) {}
  int count() const { return count_; }

 private:
  int count_ = 0;
  QPropertyNotifier notifier_;
};

// What the program looked like when a message box came up.
struct StateAtBox {
  bool resettingAll = true;
  bool tempControlOn = true;
  QStringList zoneCaptions;
};
}  // namespace

class OvenLinesTest : public QObject {
  Q_OBJECT
 private slots:
  // The operator's Reset with nothing latched: a pulse of one tick of OvenPulseTimer on the
  // reset line, control marked off, nothing else.
  void resetPulse() {
    LinesFixture f;
    QVERIFY(f.started);
    f.button(QStringLiteral("TempOnOffBtn"))->click();
    QVERIFY(Sv().TempControlOn);
    QTimer* pulse = Sv().Timers.OvenPulseTimer;
    QCOMPARE(pulse->interval(), 1000);
    const std::size_t from = f.h.traceSize();

    f.button(QStringLiteral("OvenResetBtn"))->click();
    QCOMPARE(f.portA(), uint8_t(0x7F));
    QVERIFY(pulse->isActive());
    QVERIFY(!Sv().TempControlOn);
    QCOMPARE(f.button(QStringLiteral("TempOnOffBtn"))->text(), QStringLiteral("On"));
    QCOMPARE(ShownImage(Controls.otFaultImage), 0);

    const ActiveChanges pulseChanges(pulse);
    f.button(QStringLiteral("OvenResetBtn"))->click();  // a second press does not restart the pulse
    QCOMPARE(pulseChanges.count(), 0);
    QCOMPARE(f.portA(), uint8_t(0x7F));

    QVERIFY(f.h.fireTimer(pulse));
    QCOMPARE(f.portA(), uint8_t(0xFF));
    QVERIFY(!pulse->isActive());
    QVERIFY(!f.h.fireTimer(pulse));

    std::vector<PortAccess> expected = f.readModifyWrite(0x7F);
    for (const auto& part : {f.readModifyWrite(0x7F), f.readModifyWrite(0xFF)})
      expected.insert(expected.end(), part.begin(), part.end());
    const std::vector<PortAccess> trace = f.h.traceSince(from);
    QVERIFY2(f.portATrace(from) == expected && trace.size() == expected.size(), qPrintable(DescribeTrace(trace)));
    QVERIFY(!Sv().OverTempFault && !Sv().OvenFault && !Controls.flashTimer->isActive());
  }

  // The first tick after a trip draws grey, the second red; clearing the latch stops the
  // timer at its next tick and puts the counter back to 0.
  void flashPhases_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<std::function<void()>>("trip");
    QTest::addColumn<std::function<void()>>("clear");
    QTest::newRow("over-temperature") << "otFaultImage" << std::function<void()>(TripOverTemp)
                                      << std::function<void()>([] { Controls.OvenResetBtn->click(); });
    QTest::newRow("oven fault") << "ovenFaultImage" << std::function<void()>(TripOvenFault)
                                << std::function<void()>(ClearOvenFault);
    QTest::newRow("zone fault") << "zone2FaultImage" << std::function<void()>([] { TripZoneFault(2); })
                                << std::function<void()>([] { Controls.ZoneResetBtns[2]->click(); });
  }
  void flashPhases() {
    QFETCH(QString, picture);
    QFETCH(std::function<void()>, trip);
    QFETCH(std::function<void()>, clear);
    LinesFixture f;
    QVERIFY(f.started);
    QTimer* flash = Controls.flashTimer;
    QCOMPARE(flash->interval(), 250);
    QVERIFY(!flash->isActive());
    InCycle(trip);
    QVERIFY(f.h.boxes().empty());
    QVERIFY(flash->isActive());
    const QLabel* shown = f.h.control<QLabel>(picture);
    for (int expected : {0, 1, 0, 1}) {
      QVERIFY(f.h.fireTimer(flash));
      QCOMPARE(ShownImage(shown), expected);
    }
    QCOMPARE(Controls.flashCounter, 4);
    InCycle(clear);
    QCOMPARE(ShownImage(shown), 0);
    QVERIFY(f.h.fireTimer(flash));
    QVERIFY(!flash->isActive());
    QCOMPARE(Controls.flashCounter, 0);
    QCOMPARE(ShownImage(shown), 0);
  }

  // All pictures share the counter; a second trip neither restarts the timer nor its count.
  void flashingPicturesChangeTogether() {
    LinesFixture f;
    QVERIFY(f.started);
    InCycle(TripOvenFault);
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    const ActiveChanges flashChanges(Controls.flashTimer);
    InCycle(TripOverTemp);
    InCycle([] { Sv().ZoneFault[3] = true; });
    QCOMPARE(flashChanges.count(), 0);
    QCOMPARE(Controls.flashCounter, 1);
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    for (QLabel* picture : {Controls.ovenFaultImage, Controls.otFaultImage, Controls.ZoneFaultImages[3]})
      QCOMPARE(ShownImage(picture), 1);
    QCOMPARE(ShownImage(Controls.ZoneFaultImages[1]), 0);
  }

  // The alarm goes low with the over-temperature and is released by supervision's first alarm
  // tick after the operator's Reset (in step with the flashing), not by the Reset itself; the
  // window's flash timer only flashes and never touches a port.
  void alarmReleasedAtTheAlarmTickAfterReset() {
    LinesFixture f;
    QVERIFY(f.started);
    InCycle(TripOverTemp);
    QCOMPARE(f.portA(), uint8_t(0xDF));
    QCOMPARE(Sv().Timers.AlarmTimer->interval(), Controls.flashTimer->interval());
    QVERIFY(f.h.fireTimer(Sv().Timers.AlarmTimer));
    QCOMPARE(f.portA(), uint8_t(0xDF));
    f.button(QStringLiteral("OvenResetBtn"))->click();
    QVERIFY(!Sv().OverTempFault);
    QCOMPARE(f.portA(), uint8_t(0x5F));  // reset pulse on, alarm still on
    const std::size_t from = f.h.traceSize();
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    QVERIFY(f.h.traceSince(from).empty());
    QVERIFY(!Controls.flashTimer->isActive());  // nothing latched is left to flash
    QVERIFY(f.h.fireTimer(Sv().Timers.AlarmTimer));
    QCOMPARE(f.portA(), uint8_t(0x7F));
    QVERIFY(!Sv().Timers.AlarmTimer->isActive());
  }

  // V++ toggles bit 6 of port A by read-modify-write and leaves the alarm and reset lines.
  void vppTogglesOnlyItsLine() {
    LinesFixture f;
    QVERIFY(f.started);
    QPushButton* vpp = f.button(QStringLiteral("vppButton"));
    QCOMPARE(vpp->text(), QStringLiteral("On"));
    InCycle(TripOverTemp);
    f.button(QStringLiteral("OvenResetBtn"))->click();
    QCOMPARE(f.portA(), uint8_t(0x5F));  // alarm and reset lines low

    std::size_t from = f.h.traceSize();
    vpp->click();
    QCOMPARE(vpp->text(), QStringLiteral("Off"));
    QCOMPARE(f.portATrace(from), f.readModifyWrite(0x1F));
    QCOMPARE(f.h.traceSince(from).size(), std::size_t(2));

    from = f.h.traceSize();
    vpp->click();
    QCOMPARE(vpp->text(), QStringLiteral("On"));
    QCOMPARE(f.portATrace(from), f.readModifyWrite(0x5F));
  }

  void tripsLeaveVppOn() {
    LinesFixture f;
    QVERIFY(f.started);
    f.button(QStringLiteral("vppButton"))->click();
    for (void (*trip)() : {TripOvenFault, TripOverTemp, ResetAll}) InCycle(trip);
    f.button(QStringLiteral("OvenResetBtn"))->click();
    QVERIFY(f.h.fireTimer(Controls.flashTimer));
    QVERIFY(f.h.fireTimer(Sv().Timers.OvenPulseTimer));
    QCOMPARE(f.portA() & VppLine, 0);
    QCOMPARE(f.button(QStringLiteral("vppButton"))->text(), QStringLiteral("Off"));
  }

  // A press that fails does not stop the others: every zone and the oven are reset,
  // ResettingAll is clear, and only then the error reaches the default error handler.
  void resetAllFinishesAfterAFailingPress_data() {
    QTest::addColumn<std::function<void()>>("trip");
    QTest::addColumn<bool>("overTemperature");
    QTest::addColumn<bool>("ovenFault");
    QTest::newRow("reset all") << std::function<void()>(ResetAll) << false << false;
    QTest::newRow("over-temperature trip") << std::function<void()>(TripOverTemp) << true << false;
    QTest::newRow("oven fault trip") << std::function<void()>(TripOvenFault) << false << true;
  }
  void resetAllFinishesAfterAFailingPress() {
    QFETCH(std::function<void()>, trip);
    QFETCH(bool, overTemperature);
    QFETCH(bool, ovenFault);
    LinesFixture f;
    QVERIFY(f.started);
    f.button(QStringLiteral("TempOnOffBtn"))->click();
    for (int z = 1; z <= kZoneCount; ++z) {
      Sv().ZoneRunning[z] = true;
      Sv().ZoneStarted[z] = true;
    }
    std::vector<StateAtBox> atBox;
    f.h.messages().onShow = [&](const MessageBoxRecord&) {
      StateAtBox state{Sv().ResettingAll, Sv().TempControlOn, {}};
      for (int z = 2; z <= kZoneCount; ++z) state.zoneCaptions << (Sv().ZoneStarted[z] ? QStringLiteral("Stop") : QStringLiteral("Start"));
      atBox.push_back(state);
    };
    const std::size_t from = f.h.traceSize();
    {
      RefusingPort refusing(f.h.sim(), Sv().Boards.PsDacPort[1]);
      InCycle(trip);
    }
    QCOMPARE(f.h.boxes().size(), std::size_t(1));
    QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Port write refused."));
    QCOMPARE(f.h.boxes()[0].caption, kApplicationTitle);
    QCOMPARE(atBox.size(), std::size_t(1));
    QVERIFY(!atBox[0].resettingAll);
    QVERIFY(!atBox[0].tempControlOn);
    QCOMPARE(atBox[0].zoneCaptions, (QStringList{QStringLiteral("Start"), QStringLiteral("Start")}));
    QVERIFY(!Sv().ResettingAll);
    QVERIFY(!Sv().ZoneRunning[2] && !Sv().ZoneRunning[3]);
    QCOMPARE(Controls.TempOnOffBtn->text(), QStringLiteral("On"));
    QCOMPARE(Sv().OverTempFault, overTemperature);
    QCOMPARE(Sv().OvenFault, ovenFault);
    QCOMPARE(Controls.flashTimer->isActive(), overTemperature || ovenFault);
    QCOMPARE((f.portA() & AlarmLine) == 0, overTemperature);
    // Zones 2 and 3 were written after zone 1's write failed.
    for (int n = 6; n <= kPsCount; ++n) {
      const auto trace = f.h.traceSince(from);
      const bool written = std::any_of(trace.begin(), trace.end(), [n](const PortAccess& a) {
        return a.kind == K::OutW && a.port == Sv().Boards.PsDacPort[n];
      });
      QVERIFY2(written, qPrintable(QStringLiteral("PS%1 not written").arg(n)));
    }
  }
};

QTEST_MAIN(OvenLinesTest)
#include "test_oven_lines.moc"
