// The watchdog heartbeat: its settings file, one toggle of the chosen spare bit of port A per
// monitoring cycle and nothing else, and the simulated relay that cuts the power when the
// toggling stops for longer than its time-out.
#include "harness/Harness.h"
#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "state/SupervisionState.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

namespace {
std::vector<uint8_t> Bytes(const QByteArray& text) { return {text.begin(), text.end()}; }

// The program on the simulated oven with the heartbeat configured by settings and zone 1
// running on 3 V supplies.
struct HeartbeatFixture {
  OvenHarness h;
  explicit HeartbeatFixture(const QByteArray& settings) {
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) {
        r.MaxVoltsTenths[n] = 100;
        r.SetVolts[n] = 3.0;
        r.Tolerance[n] = 0.1;
      }
    });
    if (!settings.isNull()) h.writeDataFile(QStringLiteral("watchdog.ini"), Bytes(settings));
  }
  bool startWithZone() {
    if (!h.start()) return false;
    Controls.ZoneStartStopBtns[1]->click();
    return Sv().ZoneRunning[1];
  }
  uint8_t portA() { return h.sim().adc().portA; }
  // One monitoring cycle a second later; returns the tick it began at.
  uint32_t secondCycle() {
    h.clock().Advance(1000);
    const uint32_t began = h.clock().TickCount();
    h.runCycle();
    return began;
  }
  void advanceTo(uint32_t tick) { h.clock().Advance(tick - h.clock().TickCount()); }
};
}  // namespace

class HeartbeatTest : public QObject {
  Q_OBJECT
 private slots:
  void settingsFile_data() {
    QTest::addColumn<QByteArray>("text");  // null: no file
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("problem");
    QTest::newRow("no file: off") << QByteArray() << false << 0 << false;
    QTest::newRow("empty file: off") << QByteArray("") << false << 0 << false;
    QTest::newRow("on, bit 3") << QByteArray("heartbeat=on\nbit=3\n") << true << 3 << false;
    QTest::newRow("comments, blanks, spaces") << QByteArray("# relay K7\n\n heartbeat = on \r\nbit = 4\n") << true << 4 << false;
    QTest::newRow("on, default bit") << QByteArray("heartbeat=on") << true << 0 << false;
    QTest::newRow("off") << QByteArray("heartbeat=off\nbit=2\n") << false << 2 << false;
    QTest::newRow("bit 5 carries the alarm line") << QByteArray("heartbeat=on\nbit=5\n") << false << 0 << true;
    QTest::newRow("negative bit") << QByteArray("heartbeat=on\nbit=-1\n") << false << 0 << true;
    QTest::newRow("bit not a number") << QByteArray("heartbeat=on\nbit=2x\n") << false << 0 << true;
    QTest::newRow("unknown value") << QByteArray("heartbeat=yes\n") << false << 0 << true;
    QTest::newRow("unknown key") << QByteArray("heartbeat=on\npin=2\n") << false << 0 << true;
    QTest::newRow("no equals sign") << QByteArray("heartbeat\n") << false << 0 << true;
    QTest::newRow("comments after the values") << QByteArray("heartbeat=on ; relay K7\nbit=3 # spare\n") << true << 3 << false;
    QTest::newRow("a section") << QByteArray("[watchdog]\nheartbeat=on\n") << false << 0 << true;
  }
  void settingsFile() {
    QFETCH(QByteArray, text);
    QFETCH(bool, enabled);
    QFETCH(int, bit);
    QFETCH(bool, problem);
    OvenHarness h;
    if (!text.isNull()) h.writeDataFile(QStringLiteral("watchdog.ini"), Bytes(text));
    const HeartbeatLoad load = ReadHeartbeatSettings();
    QCOMPARE(load.settings.enabled, enabled);
    if (enabled) QCOMPARE(load.settings.bit, bit);
    QCOMPARE(load.problem.has_value(), problem);
  }

  // Something other than a file in its place is refused at once: a named pipe would hold the
  // start-up until a writer came, a device would be read without end.
  void settingsFileThatIsNoFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("named pipe") << "fifo" << "data/watchdog.ini is not a file. The watchdog heartbeat is off.";
    QTest::newRow("folder") << "folder" << "data/watchdog.ini is not a file. The watchdog heartbeat is off.";
    QTest::newRow("larger than 64 KiB") << "large" << "data/watchdog.ini is larger than 65536 bytes. The watchdog heartbeat is off.";
  }
  void settingsFileThatIsNoFile() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    OvenHarness h;
    QVERIFY(h.workDir().mkpath(QStringLiteral("data")));
    const QByteArray path = QFile::encodeName(h.workDir().filePath(kWatchdogFile));
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    if (kind == QLatin1String("folder")) QVERIFY(h.workDir().mkpath(kWatchdogFile));
    if (kind == QLatin1String("large")) h.writeDataFile(QStringLiteral("watchdog.ini"), Bytes(QByteArray(65537, '#')));
    const HeartbeatLoad load = ReadHeartbeatSettings();
    QVERIFY(!load.settings.enabled);
    QCOMPARE(load.problem.value_or(QString()), problem);
  }

  // A file it does not understand is named to the operator at start-up; the program runs on
  // without the heartbeat.
  void startupTellsOfABadFile() {
    HeartbeatFixture f("heartbeat=on\nbit=6\n");
    QVERIFY(f.h.start());
    QCOMPARE(f.h.boxes().size(), std::size_t(1));
    QCOMPARE(f.h.boxes()[0].text, QStringLiteral("data/watchdog.ini: line 2 is not understood: bit=6. "
                                                 "The watchdog heartbeat is off."));
    const uint8_t before = f.portA();
    f.secondCycle();
    QCOMPARE(f.portA(), before);
  }

  void togglesTheChosenBitOnlyOncePerCycle_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("toggled");  // mask of the bit that flips each cycle
    for (int bit = 0; bit <= kHighestSpareBit; ++bit)
      QTest::addRow("bit %d", bit) << QByteArray("heartbeat=on\nbit=") + QByteArray::number(bit) << (1 << bit);
    QTest::newRow("off") << QByteArray("heartbeat=off\nbit=1\n") << 0;
    QTest::newRow("no file") << QByteArray() << 0;
  }
  void togglesTheChosenBitOnlyOncePerCycle() {
    QFETCH(QByteArray, settings);
    QFETCH(int, toggled);
    HeartbeatFixture f(settings);
    QVERIFY(f.startWithZone());
    Controls.vppButton->click();  // the other lines of port A in use
    const uint16_t portA = Sv().Boards.AdcBase + adc::kPortA;
    for (int cycle = 0; cycle < 4; ++cycle) {
      const uint8_t before = f.portA();
      const std::size_t from = f.h.traceSize();
      f.secondCycle();
      QCOMPARE(f.portA() ^ before, toggled);
      int writes = 0;
      const auto trace = f.h.traceSince(from);
      for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].port != portA || trace[i].kind != PortAccess::Kind::OutB) continue;
        ++writes;  // read-modify-write: the read before it, one bit changed
        QVERIFY(i > 0 && trace[i - 1].port == portA && trace[i - 1].kind == PortAccess::Kind::InB);
        QCOMPARE(trace[i].value ^ trace[i - 1].value, toggled);
      }
      QCOMPARE(writes, toggled ? 1 : 0);
    }
    QVERIFY(f.h.sim().plant().vppOn());
    QVERIFY(!f.h.sim().plant().alarmActive());
  }

  // The relay stays closed while the cycles come, opens once the last edge is older than its
  // time-out, not a millisecond before, and then cuts the supplies and the heater.
  void relayCutsPowerAfterItsTimeOut_data() {
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("bit 0, 1.5 s") << 0 << 1500;
    QTest::newRow("bit 2, 3 s") << 2 << 3000;
    QTest::newRow("bit 4, 60 s") << 4 << 60000;
  }
  void relayCutsPowerAfterItsTimeOut() {
    QFETCH(int, bit);
    QFETCH(int, timeoutMs);
    HeartbeatFixture f(QByteArray("heartbeat=on\nbit=") + QByteArray::number(bit));
    Plant& plant = f.h.sim().plant();
    plant.fitWatchdogRelay(bit, static_cast<uint32_t>(timeoutMs));
    QVERIFY(f.startWithZone());
    plant.setChamberTemp(80);
    Controls.SetTempEdit->setText(QStringLiteral("80"));
    Controls.TempOnOffBtn->click();
    uint32_t lastEdge = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
      lastEdge = f.secondCycle();
      QVERIFY(!plant.watchdogRelayOpen());
    }
    QCOMPARE(Sv().ZoneRunning[1], true);

    // The cycle stops: no more edges.
    f.advanceTo(lastEdge + static_cast<uint32_t>(timeoutMs));
    QVERIFY(!plant.watchdogRelayOpen());
    QVERIFY(std::abs(plant.supplyVolts(1) - 3.0) < 0.01);
    f.advanceTo(lastEdge + static_cast<uint32_t>(timeoutMs) + 1);
    QVERIFY(plant.watchdogRelayOpen());
    f.h.clock().Advance(Plant::kDefaultSettleMs);
    for (int ps = 1; ps <= 5; ++ps) QCOMPARE(plant.supplyVolts(ps), 0.0);
    const double chamber = plant.chamberTemp();
    f.h.clock().Advance(60000);
    QVERIFY(plant.chamberTemp() < chamber);  // cooling: the heater has no power

    // Power stays off when edges come again, until the relay is reset.
    f.h.sim().OutB(Sv().Boards.AdcBase + adc::kPortA, static_cast<uint8_t>(f.portA() ^ (1 << bit)));
    QVERIFY(plant.watchdogRelayOpen());
    QCOMPARE(plant.supplyVolts(1), 0.0);
    plant.resetWatchdogRelay();
    f.h.clock().Advance(Plant::kDefaultSettleMs);
    QVERIFY(!plant.watchdogRelayOpen());
    QVERIFY(std::abs(plant.supplyVolts(1) - 3.0) < 0.01);
  }
};

QTEST_MAIN(HeartbeatTest)
#include "test_heartbeat.moc"
