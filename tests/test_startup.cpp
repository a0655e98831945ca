// Start-up of the main window: discovery outcomes, port initialisation, the 8-channel board.
#include "app/RootWarning.h"
#include "harness/Harness.h"
#include "io/Boards.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

namespace {
using K = PortAccess::Kind;

// Builds the port accesses start-up must make, in order, from the two base addresses, so one
// expectation serves whatever bases the simulated boards use. The value 0 in the read entries is a
// filler that SameSequence also puts over the actual reads.
std::vector<PortAccess> ExpectedInitPorts(uint16_t adc, uint16_t dac) {
  std::vector<PortAccess> trace;
  trace.push_back({K::InB, uint16_t(dac + 4), 0});
  trace.push_back({K::InB, uint16_t(dac + 6), 0});
  trace.push_back({K::InB, uint16_t(dac + 2), 0});
  // Offsets 0, 2, ... 30 give sixteen word writes, one per output channel, even when the board
  // carries only eight.
  for (int offset = 0; offset <= 30; offset += 2) trace.push_back({K::OutW, uint16_t(dac + offset), 0});
  trace.push_back({K::InB, uint16_t(dac + 15), 0});
  // These two words are the input board's own analog outputs, which drive PS11 (base + 12) and
  // PS12 (base + 14).
  trace.push_back({K::OutW, uint16_t(adc + 12), 0});
  trace.push_back({K::OutW, uint16_t(adc + 14), 0});
  trace.push_back({K::OutB, uint16_t(adc + 4), 0});
  trace.push_back({K::OutB, uint16_t(adc + 19), 0x8B});
  // Port A lines are active low, so all bits set means every line is released.
  trace.push_back({K::OutB, uint16_t(adc + 16), 0xFF});
  return trace;
}

// Reads carry whatever the board answered; compare kind, port and written values only.
bool SameSequence(std::vector<PortAccess> actual, std::vector<PortAccess> expected) {
  // Both traces arrive by value, so the blanking touches copies and the caller can still print the
  // real read values when the comparison fails.
  const auto blankReads = [](std::vector<PortAccess>& t) {
    for (PortAccess& a : t)
      if (a.kind == K::InB || a.kind == K::InW) a.value = 0;
  };
  blankReads(actual);
  blankReads(expected);
  // Vector equality covers length and order too: one extra, missing or swapped access fails the
  // test.
  return actual == expected;
}
}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". Each test builds
// its own harness, and one that needs a stored setup writes it before start(), which is when it is
// loaded.
class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void initPortsWritesTheIdleSequence_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("16-channel board") << 16;
    QTest::newRow("8-channel board: all sixteen channels zeroed too") << 8;
  }

  void initPortsWritesTheIdleSequence() {
    QFETCH(int, channels);
    SimConfig config;
    config.outputChannels = channels;
    OvenHarness h(config);
    h.writeSetup();
    // Without non-zero words here, the later check for {0, 0} would pass even if start-up never
    // wrote these outputs.
    h.sim().adc().analogOut = {2048, 4095};  // PS11 and PS12 left powered by an earlier run
    QVERIFY(h.start());
    // Taken from index 0, the trace holds everything since the harness was built, so any access
    // besides the idle sequence fails too.
    const std::vector<PortAccess> trace = h.traceSince(0);
    const auto expected = ExpectedInitPorts(config.adcBase, config.dacBase);
    QVERIFY2(SameSequence(trace, expected), qPrintable(DescribeTrace(trace)));
    QCOMPARE(h.sim().adc().portA, uint8_t(0xFF));
    QCOMPARE(h.sim().adc().analogOut, (std::array<uint16_t, 2>{0, 0}));
    QVERIFY(Sv().Timers.Timer1->isActive());
    QCOMPARE(Sv().Timers.Timer1->interval(), 1000);
    for (QTimer* stopped : {Controls.flashTimer, Sv().Timers.logTimer, Sv().Timers.OvenPulseTimer})
      QVERIFY(!stopped->isActive());
  }

  // Zero channels stands for no output board. With both boards missing, each gets its own message,
  // the input board's first.
  void missingBoardEndsWithoutTouchingAPort_data() {
    QTest::addColumn<bool>("inputBoard");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("input board missing") << false << 16 << QStringList{QStringLiteral("PCI-A12-16A not found!")};
    QTest::newRow("output board missing") << true << 0 << QStringList{QStringLiteral("PCI-DA12-[8|16] not found!")};
    QTest::newRow("both missing") << false << 0
                                  << QStringList{QStringLiteral("PCI-A12-16A not found!"),
                                                 QStringLiteral("PCI-DA12-[8|16] not found!")};
  }

  void missingBoardEndsWithoutTouchingAPort() {
    QFETCH(bool, inputBoard);
    QFETCH(int, channels);
    QFETCH(QStringList, messages);
    SimConfig config;
    config.inputBoard = inputBoard;
    config.outputChannels = channels;
    OvenHarness h(config);
    // No setup is written beforehand, so a data directory found at the end could only come from
    // start-up itself.
    QVERIFY(!h.start());
    QStringList shown;
    for (const auto& box : h.boxes()) shown << box.text;
    QCOMPARE(shown, messages);
    QVERIFY(h.sim().trace().empty());
    QVERIFY(!Sv().Timers.Timer1->isActive());
    QVERIFY(!h.workDir().exists(QStringLiteral("data")));  // the setup file is not even looked for
  }

  void twoOutputBoardsUseTheLaterOne() {
    SimConfig config;
    config.secondOutputBoard = true;
    OvenHarness h(config);
    h.writeSetup();
    QVERIFY(h.start());
    // Both bases must come from the same board; a mix would pair one board's outputs with the
    // other's calibration.
    QCOMPARE(Sv().Boards.DacBase, config.secondDacBase);
    QCOMPARE(Sv().Boards.DacCalBase, config.secondDacCalBase);
  }

  void refusedPortAccessEndsWithoutTouchingAPort() {
    OvenHarness h;
    h.writeSetup();
    std::vector<PortRange> asked;
    // Constructs the program directly instead of through h.start(), to pass in a port-access
    // request that refuses: the returned text is the reason. The request is made inside the
    // constructor, so asked is already filled on the next line.
    OvenProgram program([&](const std::vector<PortRange>& ranges) -> std::optional<QString> {
      asked = ranges;
      return QStringLiteral("needs root or CAP_SYS_RAWIO");
    });
    QVERIFY(!program.started());
    // A failing QCOMPARE leaves the slot, so asked[0] below is reached only when the ranges are
    // there.
    QCOMPARE(asked.size(), std::size_t(3));
    for (const PortRange& r : asked) QCOMPARE(r.count, uint16_t(32));
    QCOMPARE(asked[0].first, h.sim().config().adcBase);
    QCOMPARE(h.boxes().size(), std::size_t(1));
    QCOMPARE(h.boxes()[0].icon, MessageIcon::Error);
    QVERIFY(h.sim().trace().empty());
  }

  void rootIsWarnedOnce_data() {
    QTest::addColumn<unsigned>("euid");
    QTest::addColumn<bool>("warned");
    QTest::newRow("root") << 0u << true;
    QTest::newRow("operator") << 1000u << false;
  }

  void rootIsWarnedOnce() {
    QFETCH(unsigned, euid);
    QFETCH(bool, warned);
    OvenHarness h;
    // The user id is an argument, so the root case can be tested without running as root.
    WarnWhenRoot(euid);
    QCOMPARE(h.boxes().size(), std::size_t(warned ? 1 : 0));
    if (!warned) return;
    const MessageBoxRecord& box = h.boxes()[0];
    QVERIFY(box.text.contains(QStringLiteral("as root")));
    QVERIFY(box.text.contains(QStringLiteral("group \"oven\"")));
    QCOMPARE(box.caption, QStringLiteral("Warning"));
  }

  void eightChannelBoardTakesSuppliesOutOfUse() {
    SimConfig config;
    config.outputChannels = 8;
    OvenHarness h(config);
    // Every supply gets non-zero values, so a zero found later can only have been put there by
    // start-up.
    h.writeSetup([](TSetupRecord& r) {
      for (int n = 1; n <= 15; ++n) {
        r.SetVolts[n] = 2.5;
        r.Tolerance[n] = 0.2;
      }
    });
    QVERIFY(h.start());
    // Eight channels end at offset 14. PS5 at offset 20 (channel 10) and PS15 at 30 (channel 15)
    // lie beyond that, while PS6 at 10 (channel 5) stays. PS11 and PS12 stay because the input
    // board drives them.
    const QList<int> missing = {5, 9, 10, 13, 14, 15};
    for (int n = 1; n <= 15; ++n) {
      const bool out = missing.contains(n);
      QCOMPARE(Sv().Setup.PsEnabled[n], uint8_t(out ? 0 : 1));
      QCOMPARE(Sv().Setup.SetVolts[n], out ? 0.0 : 2.5);
      QCOMPARE(Sv().Setup.Tolerance[n], out ? 0.0 : 0.2);
      for (QWidget* w : std::initializer_list<QWidget*>{Controls.PsAmpDisplays[n], Controls.PsVoltDisplays[n],
                                                        Controls.PsSetDisplays[n], Controls.PsEnableChecks[n],
                                                        Controls.PsDownBoxes[n], Controls.PsUpBoxes[n],
                                                        Controls.PsToleranceEdits[n]})
        QCOMPARE(w->isEnabled(), !out);
      QVERIFY(Controls.PsVoltageEdits[n]->isEnabled());
      QVERIFY(Controls.PsLabels[n]->isEnabled());
      QCOMPARE(Controls.PsVoltageEdits[n]->text(), QStringLiteral("2.50"));  // the row keeps what it showed
    }
    // Closing saves the zeroed record, so the stored values of the missing supplies are gone from
    // the file for later runs as well.
    QVERIFY(h.close());
    const TSetupRecord saved = DecodeSetup(h.readDataFile(QStringLiteral("kalvix.ini")));
    QCOMPARE(saved.PsEnabled[9], uint8_t(0));
    QCOMPARE(saved.SetVolts[13], 0.0);
    QCOMPARE(saved.Tolerance[15], 0.0);
    QCOMPARE(saved.SetVolts[12], 2.5);
  }

  // The high digit of a voltage code is the input channel, and the current code carries it in its
  // top digit: 0x14 pairs with 0x1004. For supplies on the output board it equals dacOffset / 2,
  // so PS5 at 20 has 0xA.
  void channelMapFollowsTheWiring_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("dacOffset");  // -1: input board output
    QTest::addColumn<int>("calOffset");
    QTest::addColumn<int>("voltCode");
    QTest::addColumn<int>("currentCode");
    QTest::newRow("PS1") << 1 << 2 << 2 << 0x14 << 0x1004;
    QTest::newRow("PS5") << 5 << 20 << 20 << 0xA4 << 0xA004;
    QTest::newRow("PS6") << 6 << 10 << 10 << 0x54 << 0x5004;
    QTest::newRow("PS9") << 9 << 22 << 22 << 0xB4 << 0xB004;
    QTest::newRow("PS11") << 11 << -1 << 0 << 0x84 << 0x8004;
    QTest::newRow("PS12") << 12 << -2 << 0 << 0x94 << 0x9004;
    QTest::newRow("PS15") << 15 << 30 << 30 << 0xF4 << 0xF004;
  }

  void channelMapFollowsTheWiring() {
    QFETCH(int, ps);
    QFETCH(int, dacOffset);
    QFETCH(int, calOffset);
    QFETCH(int, voltCode);
    QFETCH(int, currentCode);
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    // The negative offsets are markers, not addresses: -1 selects the input board's output at base
    // + 12, -2 the one at base + 14.
    const int port = dacOffset == -1 ? Sv().Boards.AdcBase + 12 : dacOffset == -2 ? Sv().Boards.AdcBase + 14 : Sv().Boards.DacBase + dacOffset;
    QCOMPARE(int(Sv().Boards.PsDacPort[ps]), port);
    QCOMPARE(int(Sv().Boards.PsCalOffset[ps]), calOffset);
    QCOMPARE(int(Sv().Boards.PsVoltChannel[ps]), voltCode);
    QCOMPARE(int(Sv().Boards.PsCurrentChannel[ps]), currentCode);
  }

  void closeWritesNothingToTheBoards() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    // Counted after start-up, whose own accesses must not matter here. The trace records reads as
    // well, so closing may not even read a port.
    const std::size_t before = h.traceSize();
    QVERIFY(h.close());
    QCOMPARE(h.traceSize(), before);
  }

  void portALineChangeKeepsTheOtherLines() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    SetPortALine(Sv().Boards, VppLine, true);
    // Switching a line on clears its bit and leaves the others at 1.
    QCOMPARE(h.sim().adc().portA, uint8_t(0xFF & ~VppLine));
    SetPortALine(Sv().Boards, AlarmLine, true);
    // Releasing one line while another is on shows that the shared byte is not simply rewritten to
    // all ones.
    SetPortALine(Sv().Boards, VppLine, false);
    QCOMPARE(h.sim().adc().portA, uint8_t(0xFF & ~AlarmLine));
  }
};

// Supplies main() with the application object the widgets need. The .moc include has to follow
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
#include "state/SupervisionState.h"
