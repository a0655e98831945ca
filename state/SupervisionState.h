#pragma once
// Supervision's one state, as a device driver keeps one context: the run flags, the boards'
// addresses and channel map, the setup record in force, the log setup, the timers and the
// sequence in progress. Supervision owns it (supervision/Supervision.h) and only its thread
// reads or changes it: Sv() asserts so in a debug build. The window and the dialogs never
// reach it: they render the status supervision publishes and send it commands.
//
// The layers supervision drives (zones, oven, logging, setup) reach it through Sv(); the I/O
// layer below them does not: it is given the board map and the supplies' ranges.
#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "logging/LogSetupRecord.h"
#include "setup/SetupRecord.h"
#include "state/RunFlags.h"
#include "state/SupervisionTimers.h"
#include "zones/SequenceProgress.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QThread;
struct SequenceRun;  // zones/SequenceRun.h: a power-up or power-down in progress
struct BurnIn;       // supervision/BurnInRun.cpp: a burn-in run in progress
struct RunRecord;    // history/RunRecords.h: a run as its records keep it

struct SupervisionState : RunFlags {
  BoardMap Boards;
  HeartbeatSettings Heartbeat;  // the watchdog relay's beat, as data/watchdog.ini set it at start-up
  TSetupRecord Setup{};
  TLogSetupRecord LogSetup{};
  SupervisionTimers Timers;
  SequenceProgress Sequence;                          // what the sequence in progress shows
  std::shared_ptr<SequenceRun> RunningSequence;       // none when no zone is being switched
  std::vector<std::function<void()>> WhenNoSequence;  // work waiting for the sequence to end
  std::shared_ptr<BurnIn> RunInProgress;              // the burn-in run; none when no run
  std::shared_ptr<RunRecord> InterruptedRun;          // found in progress at the start, until resumed or ended
  QStringList RecordedRunNames;                       // the runs recorded so far: a new one's name must be new
};

// The state of the supervision in force, on the thread that owns it.
SupervisionState& Sv();
// Whether a state is in force and the caller's thread owns it.
bool OnStateThread();

// Puts a state in force while it lives, owned by the thread that makes it: supervision's own,
// and a test's or a tool's that drives the layers without one. An earlier one comes back when
// it ends.
class OwnedState {
 public:
  OwnedState();
  ~OwnedState();
  OwnedState(const OwnedState&) = delete;
  OwnedState& operator=(const OwnedState&) = delete;
  SupervisionState& state() { return state_; }
  // From now on the state belongs to thread (supervision's, once it has one of its own). Called
  // by the owning thread, or by any thread once the owner has ended.
  void HandTo(QThread* thread);

 private:
  SupervisionState state_;
  QThread* owner_;
  OwnedState* previous_;
  friend SupervisionState& Sv();
  friend bool OnStateThread();
};

// Whether anything still needs the alarm line: a latched over-temperature, an unread
// temperature, a missing guard, a zone whose switch-off is not confirmed, or an alarm of a
// kind the operator chose to drive the line.
bool AlarmNeeded();

// Whether a monitoring cycle is due: a second has passed since the last one began (also across
// the tick count's wrap-around), or none has run yet. Waits that poll the ports run one when it is.
bool CycleDue();


// The supplies' input and output ranges, as the setup record in force gives them to the I/O.
PsRange RangeOf(int ps);
