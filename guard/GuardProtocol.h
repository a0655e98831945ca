#pragma once
// What the program and its guard process say to each other. The program holds the only
// write end of the watch pipe; the guard holds the only write end of the ready pipe.
//
//   guard -> program (ready pipe): kReady once the boards are open, or the text of why they
//                                  could not be opened, then the guard ends.
//   program -> guard (watch pipe): kFarewell on an orderly close. The pipe closing without
//                                  it means the program ended in some other way.

namespace guardproto {
constexpr char kReady = 'R';
constexpr char kFarewell = 'B';

// The descriptors the guard finds its pipes (and the board lock, when passed) on.
constexpr int kWatchFd = 3;
constexpr int kReadyFd = 4;
constexpr int kLockFd = 5;
}  // namespace guardproto
