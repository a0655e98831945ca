#pragma once
// One run of the program: takes its locks, creates the main window (running its start-up
// sequence) and then the three dialogs, in the order the program always creates them.
#include "app/GuardKeeper.h"
#include "app/MainWindow.h"
#include "history/RunRecords.h"
#include "io/ResourceFileBackend.h"
#include "platform/InstanceLock.h"
#include "platform/RecordWriter.h"
#include "platform/TerminationRequests.h"
#include "supervision/Supervision.h"

#include <functional>
#include <memory>

class OvenProgram {
 public:
  // Whether this copy drives the real boards and so must keep every other copy off them.
  enum class BoardLock { None, Take };

  // Starts what must run beside the program once its ports are granted (the guard process),
  // given the descriptor of the board lock (-1 without one) to keep until it has finished, so
  // that a restart cannot take the boards while it still works on them. Returns the refusal.
  using GuardStart = std::function<std::optional<QString>(int boardLockFd)>;

  // A second copy on the same data folder, or (with BoardLock::Take) on the same boards,
  // does not start: it says so and touches no port and no file.
  explicit OvenProgram(const MainWindow::PortGrant& grantPorts = {}, BoardLock boardLock = BoardLock::None,
                       const GuardStart& startGuard = {});
  ~OvenProgram();
  OvenProgram(const OvenProgram&) = delete;
  OvenProgram& operator=(const OvenProgram&) = delete;

  // False when start-up ended the program (its messages have been shown).
  bool started() const { return started_; }
  MainWindow& mainWindow() { return *form1_; }
  Supervision& supervision() { return *supervision_; }
  // From now on a system request to end the program (SIGTERM, SIGINT, SIGHUP) closes the main
  // window as its close box does, instead of ending the process without saving.
  void CloseOnTerminationRequests();
  // From now on a guard that ends is replaced at once, and the operator told (GuardKeeper).
  void KeepGuard(GuardLink& link);
  // From now on supervision runs on a thread of its own (after KeepGuard, whose keeper goes
  // with it): the window only shows what it publishes and sends it the operator's commands.
  // write and append: how the record writer reaches the disk (a test's slow disk).
  void SuperviseOnItsOwnThread(RecordWriter::Write write = {}, RecordWriter::Appender append = {});
  // Called at the end once supervision has stopped and the outputs are final, before
  // publishing, the trend history and the journal are closed (each bounded, some seconds in
  // all): the guard's farewell goes here, so that a slow close never looks like a hung program.
  void SetFarewell(std::function<void()> farewell) { farewell_ = std::move(farewell); }
  // The descriptor that holds the board lock (-1 without one), for a child to inherit.
  int boardLockFd() const { return boardLock_.fd(); }
  // The run that was in progress when the program last ended, as read at start-up: supervision
  // holds it until the operator answers (command::ResumeInterruptedRun / EndInterruptedRun).
  const std::optional<RunRecord>& interruptedRun() const { return interruptedRun_; }

 private:
  bool LockBoards();
  void OpenRunRecords();
  std::optional<QString> LockDataFolder();

  InstanceLock dataLock_;
  InstanceLock boardLock_;
  std::unique_ptr<Supervision> supervision_;  // its timers; before the window, which starts the cycle
  std::unique_ptr<MainWindow> form1_;
  std::unique_ptr<TerminationRequests> terminationRequests_;
  // Supervision runs on this thread: its event loop gives the guard's signs of life.
  std::unique_ptr<GuardKeeper> guardKeeper_;
  // Saves the records for supervision once it has a thread of its own.
  std::unique_ptr<RecordWriter> recordWriter_;
  std::function<void()> farewell_;
  std::unique_ptr<RunRecorder> runRecorder_;  // outlives supervision, which records the run's end
  std::optional<RunRecord> interruptedRun_;
  bool started_ = false;
};

// Why the board lock could not be taken (path, the system's error and its errno); a user whom
// the lock's folder of the group "oven" refuses is told what to do about the group.
QString BoardLockFailureText(const QString& path, const QString& error, int err,
                             const OperatorIdentity& who = OperatorIdentity::OfThisProcess());

// Every program-wide value back to its state at process start.
void ResetProgramState();
