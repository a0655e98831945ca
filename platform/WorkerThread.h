#pragma once
// The thread of a worker that does slow work for the program: the journal's writer, the trend
// history's writer, the MQTT sender. Its owner ends it with Finish, bounded in time: a thread
// that has finished is joined, so nothing of it runs after its owner has gone. One that has
// not (stuck in a disk or a network call) is left running and the process is marked; the
// program's main then ends through EndProcess, which leaves the process at once instead of
// tearing Qt down under a thread that may still call into it.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  // Starts body on a thread of its own; finishMs bounds the wait of the destructor.
  WorkerThread(std::function<void()> body, int finishMs);
  // Finish(finishMs) unless it was called already.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Waits up to timeoutMs for the body to return (the owner has told it to end): true when it
  // did and the thread is joined; false when it is left running. Once called, later calls
  // answer at once.
  bool Finish(int timeoutMs);
  // Whether the body has returned.
  bool finished() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
  int finishMs_;
  bool joined_ = false;
  bool leftRunning_ = false;
};

// How many workers were left running (stuck) since the process started.
int WorkersLeftRunning();
// The program's last step: returns code when no worker was left running; otherwise the
// process ends here with code (standard output and error flushed), so that neither Qt's
// teardown nor a static destructor runs under a thread that may still call into them.
int EndProcess(int code);
