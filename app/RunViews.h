#pragma once
// The burn-in run in the main window: the Run menu (Profiles, Start Run, Pause, Resume, Abort,
// each enabled by the published run's phase), the run panel under the zones (hidden while
// there is no run) and, once the window is up, the box for a run that was in progress when the
// program last ended. The commands go to supervision through the sender the window gives.
#include "dialogs/InterruptedRunBox.h"
#include "dialogs/StartRunDialog.h"
#include "report/RunReport.h"
#include "runs/RunTypes.h"
#include "supervision/OvenStatus.h"

#include <QFrame>
#include <QObject>
#include <functional>
#include <variant>

class QAction;
class QLabel;
class QMainWindow;
class NameGroupBox;

using RunCommand = std::variant<command::StartRun, command::PauseRun, command::ResumeRun, command::AbortRun,
                                command::ResumeInterruptedRun, command::EndInterruptedRun>;
using RunCommandSender = std::function<void(const RunCommand&)>;

// Run > Report: the runs recorded (newest first) and the writer of one's report (off
// supervision's thread), as the program gives them; empty: no report action.
struct RunReports {
  std::function<QStringList()> names;
  std::function<RunReportWritten(const QString& name)> write;
};
// The program's, on its run records' file (app/OvenProgram.cpp); the window's thread calls them.
RunReports ProgramRunReports();

// The run in progress on the panel: name, profile, "segment n of m", set point, elapsed and
// remaining time, holdback waiting or not, phase: one line under the zones.
class RunPanel : public QFrame {
  Q_OBJECT
 public:
  explicit RunPanel(QWidget* parent = nullptr);
  // Hidden for phase None.
  void showRun(const RunStatus& run);

  QLabel* nameLabel = nullptr;
  QLabel* profileLabel = nullptr;
  QLabel* segmentLabel = nullptr;
  QLabel* setPointLabel = nullptr;
  QLabel* elapsedLabel = nullptr;
  QLabel* remainingLabel = nullptr;
  QLabel* holdbackLabel = nullptr;
  QLabel* phaseLabel = nullptr;
};

inline const QString kHoldbackWaitingText = QStringLiteral("holdback: waiting for the chamber");

// What the Start Run dialog offers from the status last shown.
StartRunContext StartRunContextOf(const OvenStatus& status, const QDateTime& now);
// Why a zone in that state cannot be powered by a new run; empty when it can (stopped).
QString ZoneUnavailableText(const ZoneStatus& zone);

class RunViews : public QObject {
  Q_OBJECT
 public:
  // send empty: the run's commands cannot reach supervision, and their menu items stay
  // disabled.
  RunViews(QMainWindow* window, RunCommandSender send, RunReports reports = {});

  void show(const OvenStatus& status);
  // Asks about the interrupted run once the window is shown (at once if it is), and sends the
  // answer: ResumeInterruptedRun or EndInterruptedRun.
  void offerInterruptedRun(const InterruptedRunSummary& run);
  RunPanel* panel() const { return panel_; }

 private:
  void StartRunClicked();
  void AbortClicked();
  void ReportClicked();
  void AskAboutInterruptedRunNow(const InterruptedRunSummary& run);
  void EnableActions();

  QMainWindow* window_;
  RunCommandSender send_;
  RunReports reports_;
  RunPanel* panel_;
  QAction* profiles_;
  QAction* start_;
  QAction* pause_;
  QAction* resume_;
  QAction* abort_;
  QAction* report_;
  OvenStatus status_;
};
