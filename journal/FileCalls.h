#pragma once
// The system calls the journal makes on its files, behind one seam: a test puts a layer of
// its own in place to make a read fail or a write hang, as a failing or hung disk would.
//
// The files of the shared data folder are opened by OpenOrdinaryFile only: created with mode
// 0666 and the process umask (0664 in a setgid folder shared by the group), never through a
// symbolic link, never waiting on a named pipe, and refused unless they are ordinary files.
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // Each returns what the system call of its name returns, with errno set on failure.
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Fstat(int fd, struct stat* st);
  virtual int Lstat(const char* path, struct stat* st);
  virtual ssize_t ReadAt(int fd, void* data, size_t size, off_t offset);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset);
  virtual off_t SeekEnd(int fd);
  virtual int Truncate(int fd, off_t size);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Unlink(const char* path);
};

// The layer in use: the system's own unless a test set another.
FileCalls& JournalFileCalls();
// nullptr restores the system's own. Set it while no journal thread is busy.
void SetJournalFileCalls(FileCalls* calls);

// Opens path as an ordinary file (flags: O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT or
// O_APPEND as wanted); the descriptor, or -errno. A symbolic link, a named pipe, a device or
// a folder in its place is refused with -ELOOP, -ENXIO or -EISDIR.
int OpenOrdinaryFile(const QString& path, int flags);
// Why OpenOrdinaryFile refused path, for a message ("data/events.csv is not an ordinary file").
QString OpenFailureText(const QString& path, int err);

// Reads exactly size bytes at offset, again after EINTR; false with errno set when the file
// ends early (EIO then) or a read fails.
bool ReadFullyAt(int fd, void* data, size_t size, off_t offset);
