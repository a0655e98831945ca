#pragma once
// The guard process: opens the boards, learns the safe state's counts from the output
// board's calibration, reports ready, then watches the program. When the program ends in any
// way but an orderly close, or stops answering, it writes the oven's safe state (writes only)
// and records that.
#include "guard/GuardWatch.h"
#include "io/Boards.h"
#include "journal/Journal.h"
#include "journal/UncleanEnd.h"

#include <QString>
#include <functional>
#include <optional>

// Finds and opens the boards (no port access); returns why it failed.
using BoardOpener = std::function<std::optional<QString>(BoardMap& boards)>;

struct GuardOptions {
  int silenceLimitMs = kSilenceLimitMs;
  // Ends the program that stopped answering (SIGKILL); it holds the watch pipe open while
  // it lives.
  std::function<void()> endProgram;
  // How long the guard waits for a program that died, or that it ended, to be gone before it
  // writes the safe state again and records it.
  int programGoneWaitMs = 2000;
  // The program's life lock (guard/LifeLock.h), -1 for none: the program's death is then
  // learnt from the watch pipe alone, at the end of its teardown.
  int lifeFd = -1;
};

// Runs the guard on the given descriptors. Exit code: 0 after an orderly close or a safe
// state fully set, 1 when the boards could not be opened (the reason went to readyFd),
// 2 when a read of the calibration or a write of the safe state failed.
int RunGuard(int watchFd, int readyFd, const BoardOpener& openBoards, const GuardOptions& options = {});

// What went wrong while the guard set the safe state: the calibration it could not read
// (the outputs then got the uncalibrated zero), the first write that failed.
struct SafeStateOutcome {
  std::optional<QString> readFailure;
  std::optional<QString> writeFailure;
  bool operator==(const SafeStateOutcome&) const = default;
};

// The event recorded after the safe state was written, for a program that ended (or, with
// stoppedAnswering, that the guard ended after silenceLimitMs without a sign of life).
JournalLine SafeStateRecord(const SafeStateOutcome& outcome, const QDateTime& when, bool stoppedAnswering = false,
                            int silenceLimitMs = kSilenceLimitMs);

// Where the record goes when there is no event journal (yet): a line of its own next to the
// setup file.
inline const QString kGuardLogPath = kGuardLogFile;
// Appends the record to the event journal when that file exists and takes the line;
// otherwise to the guard's own file, when its folder exists. Returns the file written, empty
// when none was.
QString RecordSafeState(const JournalLine& record, const QString& journalPath = kJournalFile,
                        const QString& ownPath = kGuardLogPath);
