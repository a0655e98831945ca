#pragma once
// Exclusive, non-blocking locks that keep a second copy of the program off the same data
// folder and off the same I/O boards.
//
// A lock is a flock(2) on an open file description: it is held for as long as any descriptor
// that shares that description stays open, in this process or in a child, and the kernel
// drops it when the last one closes (also when the process dies). To hand a lock to a child
// process (the guard that brings the boards to their safe state after the program ended),
// clear FD_CLOEXEC on the descriptor, or dup2 it in the child, before exec: the lock then
// lasts until both the program and the child have closed it.
#include <QString>

namespace instance_lock {

// Opens path (a directory, or a file that is created when missing, readable by every user)
// and takes an exclusive lock on it without waiting. Returns the locked descriptor, with
// FD_CLOEXEC set, or -1 with errno set: EWOULDBLOCK when another holder has it.
int AcquireLockFd(const QString& path);

// The lock file that every copy of the real program takes for the boards: one well-known path
// for all operators, in /run/lock, or in /tmp where /run/lock does not exist.
QString BoardLockPath();
// Moves the board lock into directory (tests); an empty directory restores the well-known one.
void SetBoardLockDirectory(const QString& directory);

}  // namespace instance_lock

// Holds one lock for its lifetime.
class InstanceLock {
 public:
  InstanceLock() = default;
  // Tries to take the lock; see ok() and error().
  explicit InstanceLock(const QString& path);
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool ok() const { return fd_ >= 0; }
  // True when the lock failed because another holder has it.
  bool heldElsewhere() const { return heldElsewhere_; }
  // The locked descriptor (for a child to inherit), or -1.
  int fd() const { return fd_; }
  // The system's reason when the lock could not be taken.
  const QString& error() const { return error_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  QString error_;
};
