#include "guard/LifeLock.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr size_t kLockFileSize = 4096;  // one page holds the mutex

pthread_mutex_t* MapLock(int fd) {
  void* at = mmap(nullptr, kLockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return at == MAP_FAILED ? nullptr : static_cast<pthread_mutex_t*>(at);
}

bool MakeRobustShared(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}
}  // namespace

LifeLock LifeLock::HeldByThisThread() {
  LifeLock lock;
  lock.fd_ = memfd_create("oven-program-life", MFD_CLOEXEC);
  if (lock.fd_ < 0 || ftruncate(lock.fd_, kLockFileSize) != 0) return {};
  lock.mutex_ = MapLock(lock.fd_);
  if (!lock.mutex_ || !MakeRobustShared(lock.mutex_) || pthread_mutex_lock(lock.mutex_) != 0) return {};
  lock.held_ = true;
  return lock;
}

LifeLock LifeLock::Of(int fd) {
  LifeLock lock;
  lock.fd_ = fd;
  struct stat file {};
  if (fd < 0 || fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(kLockFileSize)) return {};
  lock.mutex_ = MapLock(fd);
  return lock;
}

LifeLock::~LifeLock() { Release(); }

LifeLock::LifeLock(LifeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mutex_(std::exchange(other.mutex_, nullptr)),
      held_(std::exchange(other.held_, false)) {}

LifeLock& LifeLock::operator=(LifeLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    mutex_ = std::exchange(other.mutex_, nullptr);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void LifeLock::Release() {
  const bool mayUnmap = !held_ || pthread_mutex_unlock(mutex_) == 0;
  if (mutex_ && mayUnmap) munmap(mutex_, kLockFileSize);
  if (fd_ >= 0) close(fd_);
  mutex_ = nullptr;
  fd_ = -1;
  held_ = false;
}

bool LifeLock::AwaitHolderEnd() {
  if (!mutex_) return false;
  for (;;) {
    switch (pthread_mutex_lock(mutex_)) {
      case 0:           // let go
      case EOWNERDEAD:  // the holder died
        // Let go at once, inconsistent: out of this thread's list of robust mutexes before its
        // memory is unmapped, and any other guard waiting learns it too.
        pthread_mutex_unlock(mutex_);
        return true;
      case ENOTRECOVERABLE:  // another guard learnt it first
        return true;
      case EAGAIN:
      case EINTR:
        continue;
      default:  // not a lock (EINVAL), or one of this thread already (EDEADLK)
        return false;
    }
  }
}
