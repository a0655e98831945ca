#pragma once
// What the program and its guard process say to each other. The program holds the only
// write end of the watch pipe; the guard holds the only write end of the ready pipe.
//
//   guard -> program (ready pipe): kReady once the boards are open and their calibration is
//                                  read, or the text of why they could not be opened, then
//                                  the guard ends. After kReady, one kAnswer for each read of
//                                  the watch pipe: a guard that stops answering the signs of
//                                  life is ended and replaced as one that ended.
//   program -> guard (watch pipe): the bytes of platform/GuardPipe.h: signs of life,
//                                  the boards answering again, kFarewell on an orderly close.
//                                  The pipe closing without a farewell means the program
//                                  ended in some other way.
#include "platform/GuardPipe.h"

namespace guardproto {
constexpr char kReady = 'R';
constexpr char kAnswer = 'a';  // any byte after kReady counts as an answer

// The descriptors the guard finds its pipes, the board lock (when passed) and the program's
// life lock (guard/LifeLock.h, when it could be made) on.
constexpr int kWatchFd = 3;
constexpr int kReadyFd = 4;
constexpr int kLockFd = 5;
constexpr int kLifeFd = 6;
}  // namespace guardproto
