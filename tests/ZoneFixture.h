#pragma once
// The program on the simulated oven with every supply usable (Max V 10.0, 3.0 V set,
// 0.1 V tolerance, all enabled, all in step 1), plus what the zone tests look at: which
// supplies' set points were written, what the plant's outputs are, when monitoring cycles
// ran, and clicks held for supervision's turn after the next monitoring cycle (in a sequence,
// the first cycle of its wait or pause).
#include "supervision/MonitoringCycle.h"
#include "harness/Harness.h"
#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <utility>
#include <vector>

// The journal's recent events of this kind for the zone.
inline int CountEvents(EventKind kind, int zone) {
  int count = 0;
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(kind) && line.zone == zone) ++count;
  return count;
}

struct ZoneFixture {
  OvenHarness h;
  bool started = false;

  // A monitoring cycle as a sequence's pause or wait ran it: when, how many set-point writes
  // had been made by then, and its port accesses (trace indexes [traceBegin, traceEnd)).
  struct Cycle {
    uint32_t tick;
    std::size_t writesBefore;
    std::size_t traceBegin;
    std::size_t traceEnd = 0;
    uint32_t endTick = 0;
  };
  std::vector<Cycle> cycles;
  std::size_t traceStart = 0;
  mutable std::size_t traceSeen = 0;   // setPointWrites() has read the trace up to here
  mutable std::vector<int> writesSeen;  // what it found there

  explicit ZoneFixture(const std::function<void(TSetupRecord&)>& adjust = {}, SimConfig config = {}) : h(config) {
    h.writeSetup([&](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) {
        r.MaxVoltsTenths[n] = 100;
        r.SetVolts[n] = 3.0;
        r.Tolerance[n] = 0.1;
      }
      if (adjust) adjust(r);
    });
    started = h.start();
    Sv().Timers.Timer1Timer = [this] {
      cycles.push_back({TickCount(), setPointWrites().size(), h.traceSize()});
      Timer1Timer();
      cycles.back().traceEnd = h.traceSize();
      cycles.back().endTick = TickCount();
      for (auto& action : std::exchange(HeldForCycle(), {}))
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
    };
  }
  ~ZoneFixture() { HeldForCycle().clear(); }
  ZoneFixture(const ZoneFixture&) = delete;
  ZoneFixture& operator=(const ZoneFixture&) = delete;

  QPushButton* startStop(int zone) const { return Controls.ZoneStartStopBtns[zone]; }
  QPushButton* reset(int zone) const { return Controls.ZoneResetBtns[zone]; }

  // Forgets what was recorded so far.
  void mark() {
    traceStart = h.traceSize();
    cycles.clear();
    writesSeen.clear();
    traceSeen = traceStart;
  }
  // The supplies whose set points were written since mark(), in order. Reads only the part of
  // the trace it has not read before: every monitoring cycle asks, and a long wait's trace
  // holds hundreds of thousands of accesses (below the trace's limit, where it drops its oldest).
  const std::vector<int>& setPointWrites() const {
    const std::deque<PortAccess>& trace = h.sim().trace();
    for (; traceSeen < trace.size(); ++traceSeen) {
      const PortAccess& a = trace[traceSeen];
      for (int n = 1; n <= kPsCount; ++n)
        if (a.kind == PortAccess::Kind::OutW && a.port == Sv().Boards.PsDacPort[n]) writesSeen.push_back(n);
    }
    return writesSeen;
  }
  // The distinct numbers of writes after which pauses ran monitoring cycles.
  std::vector<std::size_t> pauses() const {
    std::vector<std::size_t> after;
    for (const Cycle& c : cycles)
      if (after.empty() || after.back() != c.writesBefore) after.push_back(c.writesBefore);
    return after;
  }
  // The output voltage a supply's register commands now.
  double output(int n) { return h.sim().plant().supplySetPoint(n); }
  bool zoneOutputsOff(int zone) {
    for (int n = 5 * (zone - 1) + 1; n <= 5 * zone; ++n)
      if (output(n) != 0.0) return false;
    return true;
  }

  // Runs action at supervision's first turn after the next monitoring cycle: in a sequence,
  // between its ticks right after the first cycle of its wait (when one falls due) or its pause,
  // where a command sent then is carried out.
  static void later(std::function<void()> action) { HeldForCycle().push_back(std::move(action)); }
  static std::vector<std::function<void()>>& HeldForCycle() {
    static std::vector<std::function<void()>> held;
    return held;
  }
  static void clickLater(QAbstractButton* button) {
    later([button] { button->click(); });
  }

  // Starts logging to path every `minutes` through the log settings dialog, as the operator does.
  static void startLogging(const QString& path, int minutes) {
    OvenHarness::whenModalShown([path, minutes](QWidget*) {
      logForm->fNameEdit->setText(path);
      logForm->UpDown1->setValue(minutes);
      QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    });
    Controls.settings2->trigger();
  }

  // Starts a zone through its button and returns whether it is running.
  bool startZone(int zone) {
    startStop(zone)->click();
    return Sv().ZoneRunning[zone];
  }
};
