// Safety soak: the whole program on the simulated oven in virtual time, all zones cycling,
// random operator actions and random plant faults from fixed seeds, with the safety
// invariants checked after every monitoring cycle and every action. The hours per seed
// come from OVEN_SOAK_HOURS (default 8, three seeds: 24 simulated hours in the suite).
#include "supervision/MonitoringCycle.h"
#include "harness/Harness.h"
#include "state/SupervisionState.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "soak/SoakChecks.h"
#include "ui/MainControls.h"
#include "zones/SequenceProgress.h"
#include "zones/ZoneSwitching.h"
#include "zones/Zones.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <cmath>
#include <functional>
#include <random>

namespace {

constexpr uint32_t kCycleMs = 1000;
// Quiet stretches (no action or fault for kQuietAfterMs, none pending) are crossed with one
// monitoring cycle per kQuietCycleMs instead of one a second: they repeat the same readings,
// and crossing them keeps a day of virtual time within minutes of real time under ASan.
constexpr uint32_t kQuietAfterMs = 20'000;
constexpr uint32_t kQuietCycleMs = 30'000;
constexpr uint32_t kFlashMs = 250;
constexpr uint32_t kPulseMs = 1000;
constexpr double kMarginVolts = 0.05;  // beyond the converters' resolution
// Together with kMarginVolts, a supply set to 5.00 V counts as out of tolerance here only below
// 4.70 V or above 5.30 V.
constexpr double kTolerance = 0.25;
const QString kLogFile = QStringLiteral("soak.csv");

// Totals for one seed. The rig fills them through a reference, so they outlive the rig and can be
// printed after the program has been closed and destroyed.
struct SoakFigures {
  double hours = 0;
  long long cycles = 0;
  long long actions = 0;
  long long faults = 0;
  long long logLines = 0;
  QStringList violations;
};

// Plays the clock, the operator and the failing plant for one run of the program. Run() moves
// virtual time from one due timer to the next and mixes in random actions and faults, while the
// checks record what they find through Violation() and let the run go on. The random choices come
// from one generator, so adding or removing a single draw changes everything that follows for a
// seed.
class SoakRig {
 public:
  SoakRig(uint32_t seed, SoakFigures& figures) : rng_(seed), figures_(figures) {
    h_.sim().setTraceLimit(0);
    // The setup and the log settings must be on disk before start(), so that the program comes up
    // with them.
    h_.writeSetup([this](TSetupRecord& r) { ConfigureSetup(r); });
    h_.writeDataFile(QStringLiteral("log.ini"), soakcheck::LogSetupImage(kLogFile));
    started_ = h_.start();
    // Puts the checks around each firing of Timer1. CheckedCycle calls the program's handler
    // directly and not through this hook, which would call itself without end.
    Sv().Timers.Timer1Timer = [this] { CheckedCycle(); };
  }

  bool started() const { return started_; }

  // While things are busy the flash timer makes about four steps a second, so one fault in 400
  // steps is roughly one per 100 s, and one action in 150 steps roughly one per 38 s. Time that
  // passes inside the handlers counts too, so a run can end somewhat past the length asked for.
  void Run(uint64_t simulatedMs) {
    const uint32_t begin = TickCount();
    uint64_t elapsed = 0;
    Schedule();
    while (elapsed < simulatedMs) {
      WaitForNextTimer();
      FireDueTimers();
      EndExpiredFaults();
      if (Chance(400)) InjectFault();
      if (Chance(150)) TopLevelAction();
      elapsed = ElapsedSince(begin, elapsed);
    }
    figures_.hours += static_cast<double>(elapsed) / 3.6e6;
  }

  // Closes the program, leaving whatever runs running, and compares the setup file with the
  // record in memory.
  void CloseAndCompareSetup() {
    h_.answerQuestions(Answer::Yes);
    Violation(!h_.close(), QStringLiteral("main window refused to close"));
    // Compares the whole encoded record, so a change that reached memory but not the file shows up
    // whichever field it is in.
    Violation(h_.readDataFile(QStringLiteral("kalvix.ini")) != EncodeSetup(Sv().Setup),
              QStringLiteral("setup file differs from the setup in force after close"));
    CheckMessages();
  }

 private:
  // --- set-up ---------------------------------------------------------------------------
  void ConfigureSetup(TSetupRecord& r) {
    for (int n = 1; n <= kPsCount; ++n) {
      // In tenths of a volt: 100 is 10.0 V, above the 8 V that is the highest set point drawn here
      // or typed later.
      r.MaxVoltsTenths[n] = 100;
      r.SetVolts[n] = Uniform(1.0, 8.0);
      r.Tolerance[n] = kTolerance;
      // Five supplies or more may draw the same step, as the numbers are not made unique; equal
      // steps are meant to occur.
      r.UpOrder[n] = Int(1, 5);
      r.DownOrder[n] = Int(1, 5);
      r.PsEnabled[n] = 1;
    }
    r.PowerDelayMs = 1000;
    r.SetTemp = 40;
  }

  // --- random helpers -------------------------------------------------------------------
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }
  bool Chance(int oneIn) { return Int(1, oneIn) == 1; }

  // --- virtual time and the program's timers ----------------------------------------------
  static uint64_t ElapsedSince(uint32_t begin, uint64_t previous) {
    // The tick count wraps after 49 days; count whole wraps from the previous total.
    const uint32_t low = TickCount() - begin;
    // Takes the whole wraps from the previous total and the low 32 bits from the clock. If
    // previous is 0xFFFFFF00 and low is 0x10, the sum falls below previous, so one wrap is added
    // and the result is 0x100000010. It must be called at least once per wrap, which Run() does at
    // each step.
    uint64_t total = (previous & ~uint64_t{0xFFFFFFFF}) | low;
    if (total < previous) total += uint64_t{1} << 32;
    return total;
  }

  void Schedule() {
    const uint32_t now = TickCount();
    cycleDue_ = now + kCycleMs;
    flashDue_ = now + kFlashMs;
    pulseDue_ = now + kPulseMs;
    logDue_ = now + static_cast<uint32_t>(Sv().Timers.logTimer->interval());
  }

  // A fault with an end still to come keeps the time busy. A lasting one, such as a stuck supply,
  // does so only for the first 20 s. The signed difference stays right when the tick count wraps.
  bool Quiet() const {
    return ends_.empty() && static_cast<int32_t>(TickCount() - lastEvent_) > static_cast<int32_t>(kQuietAfterMs);
  }
  void NoteEvent() {
    lastEvent_ = TickCount();
    // In a quiet stretch the next cycle may be up to 30 s away, which would leave a new fault
    // unseen for that long. A cycle due in 25,000 ms is brought forward to 1000 ms, while one due
    // in 400 ms stays where it is.
    cycleDue_ = std::min(cycleDue_ - lastEvent_, kCycleMs) + lastEvent_;
  }

  // The signed difference works across the wrap: with due at 0xFFFFFFF0 and the clock at 0x10 it
  // is 32, so the time has come. A plain comparison would say it had not.
  static bool Due(uint32_t due) { return static_cast<int32_t>(TickCount() - due) >= 0; }

  void WaitForNextTimer() {
    const uint32_t now = TickCount();
    uint32_t wait = UINT32_MAX;
    // A time already passed gives a wait of 0, so the step fires that timer without moving the
    // clock.
    for (uint32_t due : {cycleDue_, flashDue_, pulseDue_, logDue_})
      wait = std::min<uint32_t>(wait, static_cast<int32_t>(due - now) > 0 ? due - now : 0);
    h_.clock().Advance(wait);
  }

  // Each next time is counted from the clock after the handler has returned. A handler that runs a
  // long sequence therefore delays the next firing, and the firings missed meanwhile are not made
  // up.
  void FireDueTimers() {
    if (Due(flashDue_)) {
      h_.fireTimer(Controls.flashTimer);
      h_.fireTimer(Sv().Timers.AlarmTimer);  // in step with the flashing
      flashDue_ = TickCount() + (Quiet() ? kQuietCycleMs : kFlashMs);
    }
    if (Due(pulseDue_)) {
      h_.fireTimer(Sv().Timers.OvenPulseTimer);
      pulseDue_ = TickCount() + kPulseMs;
    }
    if (Due(logDue_)) {
      if (Sv().Timers.logTimer->isActive()) LogTick([this] { h_.fireTimer(Sv().Timers.logTimer); });
      // Moved on even when logging is off. Otherwise the time would stay in the past,
      // WaitForNextTimer would keep returning a wait of 0 and virtual time would stand still.
      logDue_ = TickCount() + static_cast<uint32_t>(Sv().Timers.logTimer->interval());
    }
    if (Due(cycleDue_)) {
      Violation(!Sv().Timers.Timer1->isActive(), QStringLiteral("Timer1 stopped between cycles"));
      h_.fireTimer(Sv().Timers.Timer1);
      cycleDue_ = TickCount() + (Quiet() ? kQuietCycleMs : kCycleMs);
      CheckMessages();
    }
  }

  // --- the monitoring cycle with its invariants -----------------------------------------
  void CheckedCycle() {
    // Taken before the handler runs, because the checks below compare the state on both sides of
    // the cycle.
    const soakcheck::PlantSnapshot before = soakcheck::Snapshot(h_.sim().plant());
    const ZoneArray<bool> faultBefore = Sv().ZoneFault;
    soakcheck::JournalCapture journaled;
    Timer1Timer();
    ++figures_.cycles;
    const soakcheck::PlantSnapshot after = soakcheck::Snapshot(h_.sim().plant());
    for (int z = 1; z <= kZoneCount; ++z)
      if (before.zoneRunning[z] && !faultBefore[z] && Sv().ZoneFault[z]) {
        // Only a zone that was running and got its fault in this very cycle is looked at. The
        // journal lines caught during the cycle must then describe the trip; an empty result means
        // that they do.
        const QString fault = soakcheck::TripLineFault(journaled.lines, z);
        Violation(!fault.isEmpty(), fault);
      }
    CheckSupervision(before, after);
    CheckOvenTrips(before);
    CheckOutputsOff(QStringLiteral("cycle"));
    CheckMessages();
    // Cycles also run from inside a start or stop sequence, which is the moment to try what an
    // operator could do meanwhile.
    if (Sv().SequencingZone != 0 || busyZone_ != 0) ActDuringSequence();
  }

  // A running zone with an enabled supply out of its tolerance all through the cycle is no
  // longer running after it.
  void CheckSupervision(const soakcheck::PlantSnapshot& before, const soakcheck::PlantSnapshot& after) {
    for (int z = 1; z <= kZoneCount; ++z) {
      // A zone stopped during the cycle is skipped, as stopping is the right answer to a bad
      // supply.
      if (!before.zoneRunning[z] || !Sv().ZoneRunning[z]) continue;
      for (int n : soakcheck::ZonePs(z)) {
        if (!Sv().Setup.PsEnabled[n]) continue;
        const double low = Sv().Setup.SetVolts[n] - Sv().Setup.Tolerance[n] - kMarginVolts;
        const double high = Sv().Setup.SetVolts[n] + Sv().Setup.Tolerance[n] + kMarginVolts;
        // The voltage must be out on the same side both before and after. A supply that went bad
        // only during the cycle may have been read while it was still good, and is left to the
        // next cycle.
        const bool outLow = before.volts[n] < low && after.volts[n] < low;
        const bool outHigh = before.volts[n] > high && after.volts[n] > high;
        Violation(outLow || outHigh, QStringLiteral("zone %1 kept running with PS%2 at %3 V (set %4 V)")
                                         .arg(z).arg(n).arg(after.volts[n]).arg(Sv().Setup.SetVolts[n]));
      }
    }
  }

  void CheckOvenTrips(const soakcheck::PlantSnapshot& before) {
    // Only a fault that appeared in this cycle counts, so the state is judged right at the trip
    // and not again while the fault lasts.
    const bool tripped = (Sv().OverTempFault && !before.overTemp) || (Sv().OvenFault && !before.ovenFault);
    if (!tripped) return;
    for (int z = 1; z <= kZoneCount; ++z)
      Violation(Sv().ZoneRunning[z], QStringLiteral("zone %1 still running after an oven trip").arg(z));
    for (int n = 1; n <= kPsCount; ++n)
      Violation(h_.sim().plant().supplySetPoint(n) != 0.0, QStringLiteral("PS%1 still on after an oven trip").arg(n));
    Violation(Sv().TempControlOn, QStringLiteral("temperature control still on after an oven trip"));
  }

  // A zone that is neither running nor in a sequence has every enabled output at 0 V.
  void CheckOutputsOff(const QString& when) {
    for (int z = 1; z <= kZoneCount; ++z) {
      // A sequence switches supplies one after another, so its outputs may rightly be on.
      // busyZone_ covers the whole handler of a pressed button, including any part in which
      // SequencingZone is not set.
      if (Sv().ZoneRunning[z] || Sv().SequencingZone == z || busyZone_ == z) continue;
      for (int n : soakcheck::ZonePs(z))
        Violation(Sv().Setup.PsEnabled[n] && h_.sim().plant().supplySetPoint(n) != 0.0,
                  QStringLiteral("PS%1 of stopped zone %2 left at %3 V (%4)")
                      .arg(n).arg(z).arg(h_.sim().plant().supplySetPoint(n)).arg(when));
    }
  }

  // Meant for the moment when a top-level action has returned. During a sequence the second check
  // would fail rightly, so ActDuringSequence does not call this.
  void CheckAfterAction(const QString& what) {
    Violation(!Sv().Timers.Timer1->isActive(), QStringLiteral("Timer1 not running after %1").arg(what));
    Violation(ZoneBeingSwitched() != 0 || CurrentSequence().zone != 0,
              QStringLiteral("a sequence still marked in progress after %1, start and stop refused").arg(what));
    CheckOutputsOff(what);
    CheckMessages();
  }

  void CheckMessages() {
    auto& boxes = h_.boxes();
    // seenBoxes_ is kept between calls, so each message is judged once, however many places call
    // this.
    for (; seenBoxes_ < boxes.size(); ++seenBoxes_)
      Violation(!soakcheck::ExpectedBox(boxes[seenBoxes_]), QStringLiteral("unexpected message: ") + boxes[seenBoxes_].text);
  }

  void Violation(bool broken, const QString& what) {
    if (!broken) return;
    // Up to 20 entries are added; from the 21st violation on, the last entry is overwritten with
    // "... and more". The count printed at the end therefore stops at 20.
    if (figures_.violations.size() < 20) figures_.violations << what;
    else figures_.violations.last() = QStringLiteral("... and more");
  }

  // --- operator actions -----------------------------------------------------------------
  void TopLevelAction() {
    ++figures_.actions;
    NoteEvent();
    QString what;
    // Start and stop take three of the ten values and the other actions one each, as sequences are
    // where most can interfere.
    switch (Int(0, 9)) {
      case 0:
      case 1:
      case 2: {
        const int z = Int(1, kZoneCount);
        // The click may run a whole sequence before it returns, with monitoring cycles inside it.
        // Those cycles need to know which zone is being switched.
        busyZone_ = z;
        RunHandler([z] { Controls.ZoneStartStopBtns[z]->click(); });
        busyZone_ = 0;
        what = QStringLiteral("start/stop %1").arg(z);
        break;
      }
      case 3: what = ZoneReset(); break;
      case 4: what = ToggleEnable(); break;
      case 5: what = EnterVoltage(); break;
      case 6: what = SettingsDialog(); break;
      case 7: what = TemperatureOnOff(); break;
      case 8: what = OvenResetOrVpp(); break;
      default: what = Logging(); break;
    }
    CheckAfterAction(what);
  }

  // Actions the operator can take while a sequence pumps messages.
  void ActDuringSequence() {
    // On average one cycle in ten within a sequence gets an action. Two of the six values inject a
    // fault.
    if (!Chance(10)) return;
    ++figures_.actions;
    switch (Int(0, 5)) {
      case 0: ZoneReset(); break;
      case 1: TemperatureOnOff(); break;
      case 2: OvenResetOrVpp(); break;
      case 3: Controls.ZoneStartStopBtns[Int(1, kZoneCount)]->click(); break;  // detached: no effect
      default: InjectFault(); break;
    }
  }

  QString ZoneReset() {
    const int z = Int(1, kZoneCount);
    Controls.ZoneResetBtns[z]->click();
    return QStringLiteral("reset %1").arg(z);
  }

  QString ToggleEnable() {
    const int n = Int(1, kPsCount);
    Controls.PsEnableChecks[n]->click();
    return QStringLiteral("enable box PS%1").arg(n);
  }

  QString EnterVoltage() {
    const int n = Int(1, kPsCount);
    Controls.PsVoltageEdits[n]->setText(QString::number(Uniform(1.0, 8.0), 'f', 2));
    return QStringLiteral("voltage PS%1").arg(n);
  }

  QString SettingsDialog() {
    const int delay = Int(200, 3000);
    // Has to be set up before trigger(), which does not return until the dialog is closed.
    OvenHarness::whenModalShown([delay](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("delayEdit"))->setText(QString::number(delay));
      dialog->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
      // If the dialog refuses the value and stays open, Cancel closes it; otherwise the soak would
      // hang here.
      if (dialog->isVisible()) dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
    });
    Controls.PowerSupplies1->trigger();
    return QStringLiteral("settings dialog");
  }

  QString TemperatureOnOff() {
    // The button shows what a click will do, so "On" means that control is off and a new set point
    // is typed before switching it on.
    if (Controls.TempOnOffBtn->text() == QStringLiteral("On"))
      Controls.SetTempEdit->setText(QString::number(Int(30, 60)));
    Controls.TempOnOffBtn->click();
    return QStringLiteral("temperature on/off");
  }

  QString OvenResetOrVpp() {
    if (Chance(2)) {
      Controls.OvenResetBtn->click();
      return QStringLiteral("oven reset");
    }
    Controls.vppButton->click();
    return QStringLiteral("V++");
  }

  QString Logging() {
    if (Sv().Timers.logTimer->isActive() && Chance(2)) {
      Controls.StopLoggin1->trigger();
      return QStringLiteral("stop logging");
    }
    if (Sv().Timers.logTimer->isActive()) {
      Controls.settings2->trigger();  // refused: "Logging already in progress"
      return QStringLiteral("start logging again");
    }
    OvenHarness::whenModalShown([](QWidget* dialog) {
      dialog->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    });
    LogTick([] { Controls.settings2->trigger(); });
    // The start has just logged once, so the next tick is a full interval away.
    logDue_ = TickCount() + static_cast<uint32_t>(Sv().Timers.logTimer->interval());
    return QStringLiteral("start logging");
  }

  // One log tick (or a start, which ticks at once): exactly the expected lines appended.
  void LogTick(const std::function<void()>& tick) {
    // Worked out before the tick, from the state that the tick will log. A file that does not
    // exist yet also gets a header: if 5 lines are expected, the first tick must add 6 and later
    // ones 5.
    const int expected = soakcheck::ExpectedLogLines();
    const QString path = h_.workDir().filePath(LogFilePath(kLogFile));  // a bare name goes into the logs folder
    const soakcheck::CsvState before = soakcheck::ReadCsv(path);
    tick();
    const soakcheck::CsvState after = soakcheck::ReadCsv(path);
    const int header = before.exists ? 0 : 1;
    Violation(!after.wellFormed, QStringLiteral("torn CSV line"));
    Violation(after.lines - before.lines != expected + header,
              QStringLiteral("log tick wrote %1 lines, expected %2").arg(after.lines - before.lines - header).arg(expected));
    figures_.logLines += after.lines - before.lines - header;
  }

  // --- plant faults ---------------------------------------------------------------------
  void InjectFault() {
    ++figures_.faults;
    NoteEvent();
    Plant& plant = h_.sim().plant();
    const int n = Int(1, kPsCount);
    const uint32_t now = TickCount();
    switch (Int(0, 7)) {
      case 0: plant.setSupplyStuck(n, Uniform(0.0, 10.0)); break;
      case 1: plant.setSupplySlow(n, static_cast<uint32_t>(Int(500, 6000))); break;
      case 2: plant.setSupplyDrift(n, Uniform(-1.0, 1.0)); break;
      case 3: plant.clearSupplyFault(n); break;
      case 4:
        plant.setOvenFaultLine(true);
        ends_.push_back({now + static_cast<uint32_t>(Int(2, 60)) * 1000, [&plant] { plant.setOvenFaultLine(false); }});
        break;
      case 5:
        plant.setOverheat(Uniform(6.0, 30.0));
        ends_.push_back({now + static_cast<uint32_t>(Int(60, 900)) * 1000, [&plant] { plant.setOverheat(0); }});
        break;
      case 6:
        plant.setConverterHung(true);
        ends_.push_back({now + static_cast<uint32_t>(Int(1, 20)) * 1000, [&plant] { plant.setConverterHung(false); }});
        break;
      default: plant.setLoadOhms(n, Uniform(2.0, 50.0)); break;
    }
  }

  void EndExpiredFaults() {
    // Ends are queued in the order of injection, not of time, so the whole list is gone through.
    // The end functions touch only the plant, never this list, which keeps the iterator valid.
    for (auto it = ends_.begin(); it != ends_.end();) {
      if (Due(it->due)) {
        it->end();
        it = ends_.erase(it);
      } else {
        ++it;
      }
    }
  }

  struct FaultEnd {
    uint32_t due;
    std::function<void()> end;
  };

  // Declared before ends_, so it is destroyed after it; the queued functions hold a reference to
  // the plant inside it.
  OvenHarness h_;
  std::mt19937 rng_;
  SoakFigures& figures_;
  bool started_ = false;
  int busyZone_ = 0;  // zone whose start/stop button the operator pressed, while it runs
  std::size_t seenBoxes_ = 0;
  std::vector<FaultEnd> ends_;
  uint32_t lastEvent_ = 0;
  uint32_t cycleDue_ = 0, flashDue_ = 0, pulseDue_ = 0, logDue_ = 0;
};

// Returns milliseconds, not hours: the default of 8 gives 28,800,000. A variable that is unset,
// not a number, zero or negative falls back to the default, and fractions such as 0.5 are
// accepted.
uint64_t HoursPerSeed() {
  bool ok = false;
  const double hours = qEnvironmentVariable("OVEN_SOAK_HOURS").toDouble(&ok);
  return static_cast<uint64_t>((ok && hours > 0 ? hours : 8.0) * 3.6e6);
}

}  // namespace

class SafetySoak : public QObject {
  Q_OBJECT
 private slots:
  // Keeps number formats the same on each machine, as the rig types voltages with a decimal point.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void soak_data() {
    QTest::addColumn<uint32_t>("seed");
    // The seed is also the name of the row, so a failing one can be run again alone.
    for (uint32_t seed : {20050304u, 7u, 1928u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
  }

  void soak() {
    QFETCH(uint32_t, seed);
    SoakFigures figures;
    {
      SoakRig rig(seed, figures);
      QVERIFY(rig.started());
      rig.Run(HoursPerSeed());
      rig.CloseAndCompareSetup();
    }
    // Printed before the final check, so the figures are there for a failing seed as well.
    qInfo("soak seed %u: %.1f simulated hours, %lld cycles, %lld operator actions, %lld faults injected, "
          "%lld log lines, %lld invariant violations",
          seed, figures.hours, figures.cycles, figures.actions, figures.faults, figures.logLines,
          static_cast<long long>(figures.violations.size()));
    QVERIFY2(figures.violations.isEmpty(), qPrintable(figures.violations.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(SafetySoak)
#include "test_safety_soak.moc"
