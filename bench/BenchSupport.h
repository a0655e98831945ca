#pragma once
// What both benchmark programs share: the simulated machine installed the way the simulator
// executable installs it, a setup file with every supply usable, a presenter that counts
// message boxes instead of showing them, and the clocks the figures are read from.
#include "platform/MessagePresenter.h"
#include "sim/SimMachine.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace bench {

// Installs the machine as the program's ports and driver key, trace off, plant rated by
// the setup record.
void InstallMachine(SimMachine& machine);
// Writes data/kalvix.ini below dir: every supply enabled, Max V 10.0, 3.0 V set, 0.1 V
// tolerance, all in step 1, so that every zone starts and stays in tolerance.
void WriteSetupFile(const QString& dir);

// Counts the boxes and remembers the last, so a run can tell it had none.
class CountingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override {
    ++count;
    last = box;
  }
  int count = 0;
  MessageBoxRecord last;
};

// Qt's debug, info and warning messages (the offscreen platform's notes) are dropped so the
// table stays readable; critical and fatal ones still reach stderr.
void DropQtWarnings();

// CLOCK_MONOTONIC in nanoseconds: comparable between processes of this machine.
int64_t MonotonicNs();
// CPU time of the whole process in nanoseconds.
int64_t ProcessCpuNs();

}  // namespace bench
