#pragma once
// The guard process: opens the boards, reports ready, waits for the program to end and, when
// it ends in any way but an orderly close, writes the oven's safe state and records that.
#include "journal/Journal.h"
#include "journal/UncleanEnd.h"

#include <QString>
#include <functional>
#include <optional>

// Finds and opens the boards (no port access); returns why it failed.
using BoardOpener = std::function<std::optional<QString>()>;

// Runs the guard on the given descriptors. Exit code: 0 after an orderly close or a safe
// state fully written, 1 when the boards could not be opened (the reason went to readyFd),
// 2 when a write of the safe state failed.
int RunGuard(int watchFd, int readyFd, const BoardOpener& openBoards);

// The event recorded after the safe state was written; failure is the first failed write.
JournalLine SafeStateRecord(const std::optional<QString>& failure, const QDateTime& when);

// Where the record goes when there is no event journal (yet): a line of its own next to the
// setup file.
inline const QString kGuardLogPath = kGuardLogFile;
// Appends the record to the event journal when that file exists and takes the line;
// otherwise to the guard's own file, when its folder exists. Returns the file written, empty
// when none was.
QString RecordSafeState(const JournalLine& record, const QString& journalPath = kJournalFile,
                        const QString& ownPath = kGuardLogPath);
