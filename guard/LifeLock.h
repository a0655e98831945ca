#pragma once
// The program's life as the kernel tells it: a robust, process-shared mutex in a small shared
// memory file. The program's main thread locks it once and holds it for as long as the process
// lives; its guard waits to lock it. The moment the holding thread dies, however it dies, the
// kernel marks the mutex with its owner's death and hands it to the waiting guard. That
// happens as the thread begins to exit, before the dying program's memory and files are torn
// down, which for a program of this size takes milliseconds (more on a busy machine): the
// guard learns of a crash or a kill at once. The watch pipe closing, at the very end of the
// teardown, is the second sign, and the only one where no lock could be had.
#include <pthread.h>

class LifeLock {
 public:
  // The program's side: made and locked by the calling thread, which must live as long as the
  // process (the main thread), and let go when destroyed, on that thread. Not valid when it
  // could not be made.
  static LifeLock HeldByThisThread();
  // The guard's side: the program's lock, given on fd (taken over: closed with the lock).
  // Not valid when fd holds no such lock.
  static LifeLock Of(int fd);

  LifeLock() = default;
  ~LifeLock();
  LifeLock(LifeLock&& other) noexcept;
  LifeLock& operator=(LifeLock&& other) noexcept;
  LifeLock(const LifeLock&) = delete;
  LifeLock& operator=(const LifeLock&) = delete;

  bool valid() const { return mutex_ != nullptr; }
  // The shared memory file, for a guard to be given.
  int fd() const { return fd_; }
  // The guard's side: blocks until the holder has died, or let go (the program's side is
  // destroyed without an orderly close): true. False at once when the lock is not usable.
  bool AwaitHolderEnd();

 private:
  // The holder lets go before the memory goes: a lock left in its thread's list of robust
  // mutexes must stay mapped. One it cannot let go (another thread) stays mapped.
  void Release();

  int fd_ = -1;
  pthread_mutex_t* mutex_ = nullptr;
  bool held_ = false;  // by this process's thread that made it
};
