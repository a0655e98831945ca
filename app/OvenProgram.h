#pragma once
// One run of the program: creates the main window (running its start-up sequence) and then
// the three dialogs, in the order the program always creates them.
#include "app/MainWindow.h"

#include <memory>

class OvenProgram {
 public:
  explicit OvenProgram(const MainWindow::PortGrant& grantPorts = {});
  ~OvenProgram();
  OvenProgram(const OvenProgram&) = delete;
  OvenProgram& operator=(const OvenProgram&) = delete;

  // False when start-up ended the program (its messages have been shown).
  bool started() const { return started_; }
  MainWindow& mainWindow() { return *form1_; }

 private:
  std::unique_ptr<MainWindow> form1_;
  bool started_ = false;
};

// Every program-wide value back to its state at process start.
void ResetProgramState();
