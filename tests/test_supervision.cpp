// Supervision that never stops or lies: bounded step delays, a close in the middle of a
// sequence, the monitoring timer while a sequence's message is up, an unreadable oven
// temperature, what the oven trips do to the set-point output, starts refused while an
// over-temperature is latched, displays without a reading, and tolerances that could never
// trip.
#include "ZoneFixture.h"
#include "logging/DataLog.h"
#include "dialogs/LogSettingsDialog.h"
#include "journal/Journal.h"
#include "oven/Oven.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

const QString kSettleFailure = QStringLiteral("Unable to get PS to reach set voltage within tolerance");
const QString kShutDownFailure = QStringLiteral("Could not shut down a PS");

// Zone 1 with PS1, PS2 and PS3 in up and down steps 1, 2 and 3, PS4 and PS5 disabled.
void ThreeSteps(TSetupRecord& r) {
  for (int n = 1; n <= 3; ++n) r.UpOrder[n] = r.DownOrder[n] = n;
  r.PsEnabled[4] = r.PsEnabled[5] = 0;
}

// Makes the converter stop answering for the select codes fails names, for its lifetime.
class FailingConversions {
 public:
  FailingConversions(OvenHarness& h, std::function<bool(uint16_t)> fails) : h_(h), plant_(h.sim().adc().source) {
    h.sim().adc().source = [this, fails = std::move(fails)](uint16_t code) {
      h_.sim().adc().converterHung = fails(code);
      return plant_(code);
    };
  }
  ~FailingConversions() {
    h_.sim().adc().source = plant_;
    h_.sim().adc().converterHung = false;
  }
  FailingConversions(const FailingConversions&) = delete;
  FailingConversions& operator=(const FailingConversions&) = delete;

 private:
  OvenHarness& h_;
  ConversionSource plant_;
};

bool IsTemperature(uint16_t code) { return code == adc::kTemperatureCode; }
// A voltage conversion selects the supply's code in the low byte alone.
bool IsVoltageOf(int ps, uint16_t code) { return (code & 0xFF) == Sv().Boards.PsVoltChannel[ps]; }

QStringList Texts(OvenHarness& h) {
  QStringList texts;
  for (const MessageBoxRecord& box : h.boxes()) texts << box.text;
  return texts;
}

bool AlarmDriven(OvenHarness& h) { return (h.sim().adc().portA & AlarmLine) == 0; }

// Calibration of the set-point channel, so that the Off word (the zero byte) is not 0.
constexpr uint8_t kSetPointZero = 10;
void CalibrateSetPoint(OvenHarness& h) {
  h.sim().dac().calibration[0] = kSetPointZero;
  h.sim().dac().calibration[1] = 20;
}

void SwitchTempControlOn(int setTemp) {
  Controls.SetTempEdit->setText(QString::number(setTemp));
  Controls.TempOnOffBtn->click();
  QVERIFY(Sv().TempControlOn);
}

}  // namespace

class SupervisionTest : public QObject {
  Q_OBJECT

 private slots:
  // Whatever the setup file holds, a settle wait and a pause last at most the bound.
  void storedDelayIsBounded_data() {
    QTest::addColumn<uint32_t>("stored");
    QTest::addColumn<bool>("supplyStuck");
    QTest::addColumn<uint32_t>("lasts");
    const std::vector<std::tuple<const char*, uint32_t, uint32_t>> delays = {
        {"default", 4000, 4000},
        {"the bound", kMaxPowerDelayMs, kMaxPowerDelayMs},
        {"one above the bound", kMaxPowerDelayMs + 1, kMaxPowerDelayMs},
        {"highest bit", 0x80000000u, kMaxPowerDelayMs},
        {"typed -1 stored as its pattern", 0xFFFFFFFFu, kMaxPowerDelayMs},
    };
    for (const auto& [name, stored, lasts] : delays) {
      QTest::addRow("pause, %s", name) << stored << false << lasts;
      QTest::addRow("settle wait, %s", name) << stored << true << lasts;
    }
  }
  void storedDelayIsBounded() {
    QFETCH(uint32_t, stored);
    QFETCH(bool, supplyStuck);
    QFETCH(uint32_t, lasts);
    ZoneFixture f([&](TSetupRecord& r) {
      r.PowerDelayMs = stored;
      for (int n = 2; n <= 5; ++n) r.PsEnabled[n] = 0;
    });
    QVERIFY(f.started);
    if (supplyStuck) f.h.sim().plant().setSupplyStuck(1, 0.0);
    const uint32_t before = TickCount();
    QCOMPARE(f.startZone(1), !supplyStuck);
    const uint32_t elapsed = TickCount() - before;
    // A supply settles in well under a second; a pause may end with one monitoring cycle.
    QVERIFY2(elapsed >= lasts && elapsed <= lasts + 1500, qPrintable(QString::number(elapsed)));
    QCOMPARE(Texts(f.h), supplyStuck ? QStringList{kSettleFailure} : QStringList{});
  }

  // Closing the main window during a sequence (at its first message pumping, in a wait on a
  // supply or a pause): the zone goes to 0 V at once,
  // nothing more is switched on, no message comes, the setup is saved and the window closes.
  void closeDuringSequence_data() {
    QTest::addColumn<bool>("powerUp");
    QTest::newRow("power-up") << true;
    QTest::newRow("power-down") << false;
  }
  void closeDuringSequence() {
    QFETCH(bool, powerUp);
    ZoneFixture f(ThreeSteps);
    QVERIFY(f.started);
    if (!powerUp) QVERIFY(f.startZone(1));
    f.mark();
    f.h.answerQuestions(Answer::Yes);  // leave the oven running unsupervised
    bool closed = false;
    uint32_t closedAt = 0;
    ZoneFixture::later([&] {
      Sv().Setup.SetTemp = 77;  // shows that the close saved the record
      closed = f.h.mainWindow().close();
      closedAt = TickCount();
    });
    f.startStop(1)->click();
    QVERIFY(closed);
    QCOMPARE(f.h.questions().size(), std::size_t{1});
    QVERIFY(!f.h.mainWindow().isVisible());
    QVERIFY(TickCount() - closedAt < 1000);  // the rest of the sequence was not waited for
    QCOMPARE(f.setPointWrites(), (std::vector<int>{1, 1, 2, 3, 4, 5}));  // one step, then the zone at 0 V
    QVERIFY(f.zoneOutputsOff(1));
    QVERIFY(!Sv().ZoneRunning[1]);
    QCOMPARE(Sv().SequencingZone, 0);
    QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
    QCOMPARE(Texts(f.h), QStringList{});
    QCOMPARE(DecodeSetup(f.h.readDataFile(QStringLiteral("kalvix.ini"))).SetTemp, 77);
  }

  // Every message box of a sequence comes up with Timer1 running, so that the other zones
  // and the oven stay supervised for as long as it stays open.
  void timerRunsWhileSequenceMessageIsUp_data() {
    QTest::addColumn<int>("failingPs");
    QTest::addColumn<bool>("powerUp");
    QTest::addColumn<QString>("message");
    QTest::newRow("power-up, supply of the first step fails") << 1 << true << kSettleFailure;
    QTest::newRow("power-up, supply of the second step fails") << 2 << true << kSettleFailure;
    QTest::newRow("power-down, supply stays on") << 2 << false << kShutDownFailure;
  }
  void timerRunsWhileSequenceMessageIsUp() {
    QFETCH(int, failingPs);
    QFETCH(bool, powerUp);
    QFETCH(QString, message);
    ZoneFixture f(ThreeSteps);
    QVERIFY(f.started);
    QVERIFY(f.startZone(3));
    if (!powerUp) QVERIFY(f.startZone(1));
    f.h.sim().plant().setSupplyStuck(failingPs, powerUp ? 0.0 : 2.0);
    bool timerActive = false;
    bool zone3Tripped = false;
    f.h.messages().onShow = [&](const MessageBoxRecord& box) {
      if (!box.text.startsWith(message)) return;  // a failed Stop names the zone still powered after it
      timerActive = Sv().Timers.Timer1->isActive();
      f.h.sim().plant().setSupplyStuck(13, 0.0);  // zone 3 fails while the box is up
      f.h.fireTimer(Sv().Timers.Timer1);
      zone3Tripped = Sv().ZoneFault[3];
    };
    f.startStop(1)->click();
    QCOMPARE(Texts(f.h).size(), 1);
    QVERIFY(Texts(f.h).front().startsWith(message));
    QVERIFY(timerActive);
    QVERIFY(zone3Tripped);
  }

  // A temperature that cannot be read is never judged by an earlier reading, shows no
  // number and is reported once; control that stays blind for kUnreadTempCycleLimit cycles
  // in a row is switched off as the operator's Off does, with the alarm and a message.
  void unreadableTemperature_data() {
    QTest::addColumn<bool>("controlOn");
    QTest::addColumn<QString>("readings");  // per cycle: x failed, g good
    QTest::addColumn<bool>("stopped");
    QTest::newRow("one failed cycle") << true << "x" << false;
    QTest::newRow("two failed cycles") << true << "xx" << false;
    QTest::newRow("three failed cycles in a row") << true << "xxx" << true;
    QTest::newRow("a good reading between") << true << "xxgxx" << false;
    QTest::newRow("failing again after a good reading") << true << "xgxxx" << true;
    QTest::newRow("control off") << false << "xxxxx" << false;
  }
  void unreadableTemperature() {
    QFETCH(bool, controlOn);
    QFETCH(QString, readings);
    QFETCH(bool, stopped);
    ZoneFixture f;
    QVERIFY(f.started);
    CalibrateSetPoint(f.h);
    if (controlOn) SwitchTempControlOn(100);
    const uint16_t setPointWord = f.h.sim().dac().output[0];
    bool failing = false;
    FailingConversions conversions(f.h, [&](uint16_t code) { return failing && IsTemperature(code); });
    for (QChar reading : readings) {
      failing = reading == u'x';
      Sv().ActualTemp = 150;  // an earlier reading far above the set point
      f.h.runCycle();
      QVERIFY(!Sv().OverTempFault);
      QCOMPARE(Controls.ActualTempEdit->text(), failing ? QStringLiteral("----") : QString::number(Sv().ActualTemp));
    }
    QCOMPARE(Sv().TempControlOn, controlOn && !stopped);
    QCOMPARE(Controls.TempOnOffBtn->text(), Sv().TempControlOn ? QStringLiteral("Off") : QStringLiteral("On"));
    QCOMPARE(AlarmDriven(f.h), stopped);
    QCOMPARE(f.h.sim().dac().output[0], stopped ? uint16_t(kSetPointZero) : setPointWord);
    const QStringList texts = Texts(f.h);
    const int failedRuns = readings.count(QStringLiteral("gx")) + 1;
    QCOMPARE(texts.size(), failedRuns + (stopped ? 1 : 0));  // each run of failures told once
    QVERIFY2(texts.front().startsWith(QStringLiteral("PCI-A12-16A not responding.")), qPrintable(texts.front()));
    if (stopped)
      QCOMPARE(texts.back(), QStringLiteral("Temperature control switched off and alarm raised: the oven temperature "
                                            "could not be read in 3 monitoring cycles in a row."));
  }

  // The alarm of a blind temperature control stays on when the reading returns and through
  // the flashing of other faults, until the operator's oven Reset.
  void unreadableTemperatureAlarmLatchedUntilReset() {
    ZoneFixture f;
    QVERIFY(f.started);
    SwitchTempControlOn(50);
    {
      FailingConversions conversions(f.h, IsTemperature);
      for (int cycle = 0; cycle < kUnreadTempCycleLimit; ++cycle) f.h.runCycle();
    }
    QVERIFY(AlarmDriven(f.h));
    f.h.runCycle();
    QVERIFY(f.startZone(1));
    f.h.sim().plant().setSupplyStuck(1, 0.0);
    f.h.runCycle();  // a zone fault starts the flashing
    QVERIFY(Sv().ZoneFault[1]);
    QVERIFY(f.h.fireTimer(Sv().Timers.AlarmTimer));
    QVERIFY(AlarmDriven(f.h));
    Controls.OvenResetBtn->click();
    QVERIFY(!AlarmDriven(f.h));
    QVERIFY(f.h.fireTimer(Sv().Timers.AlarmTimer));
    QVERIFY(!AlarmDriven(f.h));
  }

  // Both trips leave the oven commanded as the operator's Off does, not heating to the last
  // set point.
  void tripsWriteTheSetPointOff_data() {
    QTest::addColumn<bool>("overTemperature");
    QTest::newRow("over-temperature") << true;
    QTest::newRow("oven fault") << false;
  }
  void tripsWriteTheSetPointOff() {
    QFETCH(bool, overTemperature);
    ZoneFixture f;
    QVERIFY(f.started);
    CalibrateSetPoint(f.h);
    SwitchTempControlOn(100);
    QVERIFY(f.h.sim().dac().output[0] != kSetPointZero);
    if (overTemperature) f.h.sim().plant().setChamberTemp(150.0);
    else f.h.sim().plant().setOvenFaultLine(true);
    f.h.runCycle();
    QCOMPARE(overTemperature ? Sv().OverTempFault : Sv().OvenFault, true);
    QVERIFY(!Sv().TempControlOn);
    QCOMPARE(Controls.TempOnOffBtn->text(), QStringLiteral("On"));
    QCOMPARE(f.h.sim().dac().output[0], uint16_t(kSetPointZero));
  }

  // Every trip, alarm and switch-off is carried out before its journal line is written, and a
  // view of the journal that fails on that line neither undoes nor stops the action.
  void actionBeforeItsRecord_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("event");
    QTest::newRow("supply drifts") << QStringLiteral("drift") << QStringLiteral("Zone tripped");
    QTest::newRow("supply not measured") << QStringLiteral("unmeasured") << QStringLiteral("Zone tripped");
    QTest::newRow("supply does not settle") << QStringLiteral("unsettled") << QStringLiteral("Power-up failed");
    QTest::newRow("over-temperature") << QStringLiteral("overheat") << QStringLiteral("Over-temperature");
    QTest::newRow("oven fault") << QStringLiteral("oven fault") << QStringLiteral("Oven fault");
  }
  void actionBeforeItsRecord() {
    QFETCH(QString, fault);
    QFETCH(QString, event);
    ZoneFixture f;
    QVERIFY(f.started);
    CalibrateSetPoint(f.h);
    SwitchTempControlOn(100);
    Plant& plant = f.h.sim().plant();
    const bool ovenTrip = fault == QStringLiteral("overheat") || fault == QStringLiteral("oven fault");
    // The zone's outputs at 0 V and, for an oven trip, the set point Off (and the alarm for
    // an over-temperature).
    const auto actionDone = [&] {
      if (!f.zoneOutputsOff(1)) return false;
      if (!ovenTrip) return true;
      return f.h.sim().dac().output[0] == kSetPointZero && (fault != QStringLiteral("overheat") || AlarmDriven(f.h));
    };
    int recorded = 0;
    bool doneWhenRecorded = false;
    const int listener = AddJournalListener([&](const JournalLine& line) {
      if (line.event != event) return;
      ++recorded;
      doneWhenRecorded = actionDone();
      throw std::runtime_error("the view failed");
    });
    if (fault == QStringLiteral("unsettled")) {
      plant.setSupplyStuck(3, 0.0);
      QVERIFY(!f.startZone(1));
    } else {
      QVERIFY(f.startZone(1));
      std::optional<FailingConversions> failing;
      if (fault == QStringLiteral("drift")) plant.setSupplyDrift(3, 0.5);
      if (fault == QStringLiteral("unmeasured")) failing.emplace(f.h, [](uint16_t code) { return IsVoltageOf(3, code); });
      if (fault == QStringLiteral("overheat")) plant.setChamberTemp(150.0);
      if (fault == QStringLiteral("oven fault")) plant.setOvenFaultLine(true);
      f.h.runCycle();
    }
    RemoveJournalListener(listener);
    QCOMPARE(recorded, 1);
    QVERIFY(doneWhenRecorded);
    QVERIFY(actionDone());
    QVERIFY(!Sv().ZoneRunning[1]);
    QVERIFY(std::ranges::any_of(RecentEvents(),
                        [&](const JournalLine& line) { return line.event == event; }));
  }

  // No zone starts while an over-temperature is latched; the oven's Reset lifts the refusal.
  void startRefusedWhileOverTemperatureLatched() {
    ZoneFixture f;
    QVERIFY(f.started);
    SwitchTempControlOn(20);
    f.h.sim().plant().setChamberTemp(150.0);
    f.h.runCycle();
    QVERIFY(Sv().OverTempFault);
    f.h.sim().plant().setChamberTemp(22.0);
    f.mark();
    QVERIFY(!f.startZone(2));
    QCOMPARE(Texts(f.h), QStringList{QStringLiteral(
                             "Over-temperature: no zone can be started until the oven's Reset has cleared it")});
    QCOMPARE(f.h.boxes().front().caption, QStringLiteral("Error"));
    QVERIFY(f.setPointWrites().empty());
    QCOMPARE(f.startStop(2)->text(), QStringLiteral("Start"));
    Controls.OvenResetBtn->click();
    QVERIFY(f.startZone(2));
  }

  // A supply that could not be measured in this cycle shows no number, and neither do the
  // supplies of its zone that were not tried after it; the next good cycle shows numbers.
  void unmeasuredSuppliesShowNoReading() {
    ZoneFixture f;
    QVERIFY(f.started);
    {
      FailingConversions conversions(f.h, [](uint16_t code) { return IsVoltageOf(8, code); });
      f.h.runCycle();
    }
    for (int n = 1; n <= kPsCount; ++n) {
      const bool unmeasured = n >= 8 && n <= 10;
      for (QLineEdit* display : {Controls.PsVoltDisplays[n], Controls.PsAmpDisplays[n]})
        QCOMPARE(display->text() == QStringLiteral("----"), unmeasured);
    }
    f.h.runCycle();
    for (int n = 8; n <= 10; ++n) QCOMPARE(Controls.PsVoltDisplays[n]->text(), QStringLiteral("0.00"));  // zone 2 is off
  }

  // The data log writes nothing for a supply without a reading, and no number for a
  // temperature without one.
  void logWritesNothingWithoutAReading() {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    const QString path = f.h.workDir().filePath(QStringLiteral("run.csv"));
    for (int ps : {1, 2}) logForm->LogChecks[static_cast<std::size_t>(LogRowIndex(ps, 1))]->setChecked(true);
    Sv().PsReadings[2].missing = true;  // as a cycle that could not measure them leaves them
    Sv().LastTempReading.reset();
    OvenHarness::whenModalShown([&](QWidget*) {
      logForm->fNameEdit->setText(path);
      logForm->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    });
    Controls.settings2->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3);  // header, PS1's line, and the end of the last line
    QVERIFY2(lines[1].contains("\"PS 1\"") && lines[1].endsWith(", 3.00, 3.00, 0.30, \r"), lines[1].constData());
  }

  // A tolerance is refused at Start below 0 and above the supply's maximum voltage (it
  // could never trip the zone); a stored one that is not finite too.
  void toleranceRange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QStringList>("messages");
    const double inf = std::numeric_limits<double>::infinity();
    const QString above = QStringLiteral("PS 7 tolerance above its maximum voltage");
    QTest::newRow("within the range") << "0.5" << 0.1 << QStringList{};
    QTest::newRow("the maximum voltage") << "10" << 0.1 << QStringList{};
    QTest::newRow("just above the maximum") << "10.01" << 0.1 << QStringList{above};
    QTest::newRow("123456789") << "123456789" << 0.1 << QStringList{above};
    QTest::newRow("negative") << "-0.5" << 0.1 << QStringList{QStringLiteral("PS tolerance is negative.")};
    QTest::newRow("unreadable box, infinite stored")
        << "" << inf << QStringList{QStringLiteral("Error in PS Tolerance format"), above};
  }
  void toleranceRange() {
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(QStringList, messages);
    ZoneFixture f([&](TSetupRecord& r) { r.Tolerance[7] = stored; });
    QVERIFY(f.started);
    Controls.PsToleranceEdits[7]->setText(typed);
    f.mark();
    QCOMPARE(f.startZone(2), messages.isEmpty());
    QStringList shown;  // the box's first lines: the refusals' messages
    for (const QString& text : Texts(f.h)) shown << text.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
    QCOMPARE(shown, messages);
    if (!messages.isEmpty()) QVERIFY(f.setPointWrites().empty());
  }
};

QTEST_MAIN(SupervisionTest)
#include "test_supervision.moc"
#include "state/SupervisionState.h"
