#pragma once
// A disk that fails or hangs on demand, put under the journal's file calls for the lifetime
// of the object: reads from a chosen offset on fail (or find the file shorter than it was),
// writes fail, or writes wait until the disk is let go again.
#include "journal/FileCalls.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>

class FaultyDisk final : public FileCalls {
 public:
  FaultyDisk() { SetJournalFileCalls(this); }
  ~FaultyDisk() override {
    letGo();
    SetJournalFileCalls(nullptr);
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // Reads that reach offset fail with err; err 0: they read nothing, as at the file's end.
  void failReadsFrom(off_t offset, int err) {
    const std::lock_guard lock(mutex_);
    readFailsFrom_ = offset;
    readError_ = err;
  }
  // Every write fails with err (0: writes work again).
  void failWrites(int err) {
    const std::lock_guard lock(mutex_);
    writeError_ = err;
  }
  // Writes wait from now on until letGo().
  void hang() {
    const std::lock_guard lock(mutex_);
    hung_ = true;
  }
  void letGo() {
    const std::lock_guard lock(mutex_);
    hung_ = false;
    released_.notify_all();
  }
  int readsFailed() const {
    const std::lock_guard lock(mutex_);
    return readsFailed_;
  }

  ssize_t ReadAt(int fd, void* data, size_t size, off_t offset) override {
    {
      const std::lock_guard lock(mutex_);
      if (readFailsFrom_ >= 0 && offset + static_cast<off_t>(size) > readFailsFrom_) {
        ++readsFailed_;
        if (readError_ == 0) return 0;
        errno = readError_;
        return -1;
      }
    }
    return FileCalls::ReadAt(fd, data, size, offset);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (const int err = WaitForWrite()) {
      errno = err;
      return -1;
    }
    return FileCalls::Write(fd, data, size);
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override {
    if (const int err = WaitForWrite()) {
      errno = err;
      return -1;
    }
    return FileCalls::WriteAt(fd, data, size, offset);
  }

 private:
  // Waits while the disk hangs; the error the write is to fail with, 0 for none.
  int WaitForWrite() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !hung_; });
    return writeError_;
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  off_t readFailsFrom_ = -1;
  int readError_ = EIO;
  int readsFailed_ = 0;
  int writeError_ = 0;
  bool hung_ = false;
};
