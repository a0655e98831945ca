#pragma once
// What the next start tells the operator after a run that ended without an orderly close:
// when that run was last seen alive, and what the guard recorded about the outputs it left
// (the safe state set, or the write that failed), or that no guard record exists and the oven
// must be checked by hand.
#include "journal/JournalFile.h"

#include <QString>
#include <vector>

// The guard writes its record here while there is no event journal to add it to.
inline const QString kGuardLogFile = QStringLiteral("data/guard.log");

// The guard's record of the end after lastSeen: the newest guard line of the journal's lines
// (oldest first) or of the guard's own file, at or after lastSeen; empty when there is none.
QString GuardRecordAfter(const QDateTime& lastSeen, const std::vector<JournalLine>& journal,
                         const QString& guardLogPath = kGuardLogFile);
// The one message for the operator; lastSeenText is the marker's time as written.
QString UncleanEndMessage(const QString& lastSeenText, const QString& guardRecord);
