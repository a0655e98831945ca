// Temperature control: set-point conversion and check, the On/Off button, and its
// behaviour while an over-temperature is latched or after the oven's Reset.
#include "harness/Harness.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

Q_DECLARE_METATYPE(std::optional<int>)

namespace {
using K = PortAccess::Kind;

// The set-point output is channel 0 of the output board; the simulated board's calibration
// of that channel is zero byte 10, span byte 20.
std::vector<uint16_t> TempOutputWrites(const OvenHarness& h, std::size_t from) {
  // Keeps the words in write order, so comparing the result with a one-element vector proves both
  // the value and that the output was written exactly once. Writes to other ports, such as the
  // oven's reset pulse, are left out.
  std::vector<uint16_t> words;
  for (const PortAccess& a : h.traceSince(from))
    if (a.kind == K::OutW && a.port == Sv().Boards.DacBase) words.push_back(a.value);
  return words;
}

// Each test builds its own fixture, so no latch, caption or set point carries over from one data
// row to the next.
struct TempFixture {
  OvenHarness h;
  QPushButton* button = nullptr;

  // The setup is written before the start so that the program comes up with the given set
  // temperature. If the start fails, button stays null, which is why every test checks it before
  // doing anything else.
  explicit TempFixture(int storedSetTemp = 0) {
    h.writeSetup([storedSetTemp](TSetupRecord& r) { r.SetTemp = storedSetTemp; });
    if (!h.start()) return;
    button = h.control<QPushButton>(QStringLiteral("TempOnOffBtn"));
  }
  void enter(const QString& text) { h.control<QLineEdit>(QStringLiteral("SetTempEdit"))->setText(text); }
};
}  // namespace

class OvenTempTest : public QObject {
  Q_OBJECT
 private slots:
  // Codes 512, 2048, 20 and 4096 for 25, 100, 1 and 200 degrees, as the output board
  // receives them after its calibration (zero 10, span 20).
  void onWritesTheSetPoint_data() {
    // The expected words lie on a straight line from 10 at code 0 to 4096 - 20 = 4076 at code
    // 4096. Code 2048 gives 10 + 2048 * 4066 / 4096 = 2043, code 512 gives 518.25 and so 518, and
    // code 20 gives 29.85 and so 30.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("setTemp");
    QTest::addColumn<uint16_t>("word");
    QTest::newRow("25 -> 512") << "25" << 25 << uint16_t(518);
    QTest::newRow("100 -> 2048") << "100" << 100 << uint16_t(2043);
    QTest::newRow("1 -> 20 (20.48 rounds down)") << "1" << 1 << uint16_t(30);
    QTest::newRow("200 -> 4096") << "200" << 200 << uint16_t(4076);
    QTest::newRow("0 -> 0") << "0" << 0 << uint16_t(10);
    QTest::newRow("hex $64 -> 2048") << "$64" << 100 << uint16_t(2043);
  }
  void onWritesTheSetPoint() {
    QFETCH(QString, text);
    QFETCH(int, setTemp);
    QFETCH(uint16_t, word);
    TempFixture f;
    QVERIFY(f.button);
    f.enter(text);
    const std::size_t from = f.h.traceSize();
    f.button->click();
    QCOMPARE(TempOutputWrites(f.h, from), std::vector<uint16_t>{word});
    QCOMPARE(Sv().Setup.SetTemp, setTemp);
    QCOMPARE(f.button->text(), QStringLiteral("Off"));
    QVERIFY(Sv().TempControlOn);
    QVERIFY(f.h.boxes().empty());
  }

  void refusedSetPointIsStoredAndSaved_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    // A number out of range is stored as typed even though control is refused.
    QTest::newRow("above range") << "201" << 201;
    QTest::newRow("below range") << "-1" << -1;
    // Text that is not a whole number is stored as -1, the same value as a typed -1, so the saved
    // file cannot tell the two apart.
    QTest::newRow("decimal fraction") << "25.5" << -1;
    QTest::newRow("empty") << "" << -1;
  }
  void refusedSetPointIsStoredAndSaved() {
    QFETCH(QString, text);
    QFETCH(int, stored);
    // The starting value 60 differs from every expected result, so a set point left unchanged by
    // the click would fail the test.
    TempFixture f(60);
    QVERIFY(f.button);
    f.enter(text);
    const std::size_t from = f.h.traceSize();
    f.button->click();
    QCOMPARE(f.h.boxes().size(), std::size_t(1));
    QCOMPARE(f.h.boxes()[0].text, QStringLiteral("Error in Set Temp"));
    QCOMPARE(f.h.boxes()[0].caption, QStringLiteral("Error"));
    QCOMPARE(f.h.boxes()[0].icon, MessageIcon::Error);
    // The whole trace is checked here, not just the set-point output: a refusal must not touch any
    // port.
    QVERIFY(f.h.traceSince(from).empty());
    QCOMPARE(f.button->text(), QStringLiteral("On"));
    QVERIFY(!Sv().TempControlOn);
    // The file is read only after closing, so the check covers what is left on disk once the
    // program has ended.
    QVERIFY(f.h.close());
    const std::vector<uint8_t> file = f.h.readDataFile(QStringLiteral("kalvix.ini"));
    QCOMPARE(file.size(), TSetupRecord::kSize);
    QCOMPARE(DecodeSetup(file).SetTemp, stored);
  }

  void offWritesCodeZero() {
    TempFixture f;
    QVERIFY(f.button);
    f.enter(QStringLiteral("100"));
    f.button->click();
    // Taken after the first click, so that the write which switched control on is not counted.
    const std::size_t from = f.h.traceSize();
    f.button->click();
    QCOMPARE(TempOutputWrites(f.h, from), std::vector<uint16_t>{10});  // code 0 -> zero byte
    QCOMPARE(f.button->text(), QStringLiteral("On"));
    QVERIFY(!Sv().TempControlOn);
  }

  void clicksIgnoredWhileOverTemperatureLatched_data() {
    QTest::addColumn<bool>("controlOn");
    QTest::newRow("button reads On") << false;
    QTest::newRow("button reads Off") << true;
  }
  void clicksIgnoredWhileOverTemperatureLatched() {
    QFETCH(bool, controlOn);
    TempFixture f;
    QVERIFY(f.button);
    f.enter(QStringLiteral("100"));
    RunHandler(TripOverTemp);
    QVERIFY(Sv().OverTempFault);
    // The trip itself marks control off, so the On state has to be set by hand, and after the
    // trip. Caption and flag are set together to agree, as they do after a normal click.
    if (controlOn) {
      f.button->setText(QStringLiteral("Off"));
      Sv().TempControlOn = true;
    }
    const QString caption = f.button->text();
    const std::size_t from = f.h.traceSize();
    f.button->click();
    QVERIFY(f.h.traceSince(from).empty());
    QCOMPARE(f.button->text(), caption);
    QCOMPARE(Sv().TempControlOn, controlOn);
    QVERIFY(f.h.boxes().empty());
  }

  // The oven's Reset marks control off without touching the output; the next click writes
  // the set point again.
  void ovenResetLeavesTheOutputAndNextClickRewrites() {
    TempFixture f;
    QVERIFY(f.button);
    f.enter(QStringLiteral("100"));
    f.button->click();
    const std::size_t from = f.h.traceSize();
    f.h.control<QPushButton>(QStringLiteral("OvenResetBtn"))->click();
    // Only the set-point output is checked, because the Reset does write its pulse to the reset
    // line.
    QVERIFY(TempOutputWrites(f.h, from).empty());
    // The board still holds 2043, the calibrated word for 100 degrees, although the button and the
    // flag now say control is off.
    QCOMPARE(f.h.sim().dac().output[0], uint16_t(2043));
    QCOMPARE(f.button->text(), QStringLiteral("On"));
    QVERIFY(!Sv().TempControlOn);
    const std::size_t again = f.h.traceSize();
    f.button->click();
    // The same word is written again although the board already holds it, so a click after the
    // Reset must not be skipped as unchanged.
    QCOMPARE(TempOutputWrites(f.h, again), std::vector<uint16_t>{2043});
    QVERIFY(Sv().TempControlOn);
  }
};

QTEST_MAIN(OvenTempTest)
#include "test_oven_temp.moc"
