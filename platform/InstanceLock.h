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
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace instance_lock {

// Whether the last part of a lock's path may be a symbolic link. A lock in a folder that other
// accounts can write refuses one: a link put there would lock a file of someone else's choice.
enum class Links { Follow, Refuse };

// Opens path (a directory, or a file that is created when missing, readable by every user)
// and takes an exclusive lock on it without waiting. Returns the locked descriptor, with
// FD_CLOEXEC set, or -1 with errno set: EWOULDBLOCK when another holder has it, ELOOP when
// path is a symbolic link and links are refused.
int AcquireLockFd(const QString& path, Links links = Links::Follow);

// The process that holds a lock, as far as this user can see it.
struct LockHolder {
  pid_t pid = 0;
  QString program;  // its command name
  QString user;     // the name of its real user (the number when the name is unknown)
};
// Finds who holds the lock on the file or folder with this device and inode: the locking
// process the kernel lists in /proc/locks while it runs, else a process of this user (or any,
// for root) that has it open, as a child that inherited the lock does. Nothing when none of
// them can be seen. procDir is /proc (tests pass a fake one).
std::optional<LockHolder> FindLockHolder(dev_t device, ino_t inode, const QString& procDir = QStringLiteral("/proc"));

// Where the board lock is: in the package's own folder, made at boot by its tmpfiles.d entry
// for root and the group oven only, so that no other account can hold or replace the lock;
// where that folder is missing (a developer's machine), in the first shared folder that exists.
struct BoardLockPlaces {
  QString packageFolder = QStringLiteral("/run/oven-controller");
  QStringList sharedFolders = {QStringLiteral("/run/lock"), QStringLiteral("/tmp")};
};
QString BoardLockPath(const BoardLockPlaces& places = {});
// Moves the board lock into directory (tests); an empty directory restores the places above.
void SetBoardLockDirectory(const QString& directory);

}  // namespace instance_lock

// Holds one lock for its lifetime.
class InstanceLock {
 public:
  InstanceLock() = default;
  // Tries to take the lock; see ok() and error().
  explicit InstanceLock(const QString& path, instance_lock::Links links = instance_lock::Links::Follow);
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool ok() const { return fd_ >= 0; }
  // True when the lock failed because another holder has it.
  bool heldElsewhere() const { return heldElsewhere_; }
  // That holder, when it could be found.
  const std::optional<instance_lock::LockHolder>& holder() const { return holder_; }
  // The locked descriptor (for a child to inherit), or -1.
  int fd() const { return fd_; }
  // The system's reason when the lock could not be taken.
  const QString& error() const { return error_; }
  // Its errno (0 once taken).
  int errorNumber() const { return errorNumber_; }

 private:
  int fd_ = -1;
  int errorNumber_ = 0;
  bool heldElsewhere_ = false;
  std::optional<instance_lock::LockHolder> holder_;
  QString error_;
};
