#pragma once
// The main window "Ruvalo Oven Controller": the temperature control bar across the top and
// one column per zone, its readings above its set-up rows.
#include "io/PortIo.h"
#include "supervision/StartUp.h"
#include "platform/RecordWriter.h"
#include "runs/RunTypes.h"

#include <QMainWindow>
#include <functional>
#include <optional>

class QGroupBox;
class QWidget;

class RunViews;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Asks for access to the boards' ports once they are found; returns the refusal text.
  using PortGrant = ::PortGrant;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence. False when the program must end: a board is missing, port access
  // was refused, or a start-up step failed (its error has been shown).
  bool FormCreate(const PortGrant& grantPorts = {});
  bool startupCompleted() const { return startupCompleted_; }

  // Everything the program does when its main window closes, whoever asks for the close:
  // asks the operator first when the close would leave the oven powered unsupervised (not on
  // a system request), ends a power-up or power-down in progress safely and saves the setup.
  // False when the close must not go on (the operator kept the program open, or the save
  // failed and its error has been shown).
  bool CloseDown();
  // The close that a system request to end the program (shutdown, logout, Ctrl+C) asks for:
  // the same close as the window's close box, after open dialogs and message boxes have been
  // closed as Cancel or OK would close them. A request while an earlier one is still being
  // handled adds nothing.
  void CloseOnSystemRequest();
  // True while the close in progress comes from a system request rather than from the
  // operator, for whatever the close would otherwise ask the operator.
  bool closingOnSystemRequest() const { return closingOnSystemRequest_; }
  // The run of the status shown last (phase None for none or before the first status).
  const RunStatus& shownRun() const { return shownRun_; }
  // The Run menu and the run panel (made by the start-up).
  RunViews& runViews() { return *runViews_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildTemperatureControl(QWidget* parent);
  QGroupBox* BuildZoneReadings(int zone);
  QWidget* BuildZoneSetup(int zone);
  void BuildMenu();
  void BuildFlashTimer();
  void FillControlTables();
  bool RunStartupSteps(const PortGrant& grantPorts);
  // Takes one supply out of use (8-channel output board).
  void DisablePsRow(int ps);
  // The close question's "Switch off and close": everything off in order, then the close.
  void SwitchOffAndClose();
  // A system request's close goes on although these files are not saved; always true.
  bool CloseWithoutSaving(const std::vector<RecordWriter::Unsaved>& unsaved);

  bool startupCompleted_ = false;
  bool closingOnSystemRequest_ = false;
  int systemRequests_ = 0;  // system requests to end the program so far
  QString switchedOff_;     // what "Switch off and close" switched off, for the journal
  QString notSaved_;        // what a system request's close could not save, for the journal
  bool closed_ = false;
  RunStatus shownRun_;
  RunViews* runViews_ = nullptr;
};
