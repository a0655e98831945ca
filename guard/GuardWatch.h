#pragma once
// The guard's side: waits for the program to end and tells how it ended.

enum class ProgramEnd { Orderly, Unexpected };

// Blocks until the program says farewell (Orderly) or its end of the watch pipe closes
// without it (Unexpected). A read error counts as an unexpected end.
ProgramEnd WaitForProgramEnd(int watchFd);
