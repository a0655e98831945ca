#include "app/OvenProgram.h"
#include "app/MenuCommands.h"
#include "app/RunViews.h"
#include "app/StatusView.h"

#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "io/ResourceFileBackend.h"
#include "app/OvenPublishing.h"
#include "history/TrendStore.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "trends/TrendHistory.h"
#include "logging/DataLog.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/HandOver.h"
#include "report/RunReport.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupFile.h"
#include "dialogs/SupplySettingsDialog.h"
#include "setup/SetupRecord.h"
#include "dialogs/NamesDialog.h"
#include "supervision/Alarms.h"
#include "supervision/BurnInRun.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "ui/MainControls.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <QDir>
#include <QFileInfo>

void ResetProgramState() {
  SetGuarded(false);
  ResetAlarms();
  ForgetDataLog();
  Controls = MainControls{};
}

namespace {
void RefuseStart(const QString& text) { ShowMessage(text, QStringLiteral("Error"), MessageIcon::Error); }

// Names what holds the board lock: a copy of the program (or its guard), another program, or
// a process this user cannot see (one of another user, where /proc/locks no longer names it).
QString BoardsInUseText(const QString& path, const std::optional<instance_lock::LockHolder>& holder) {
  if (!holder)
    return QStringLiteral("The I/O boards are locked by another process (%1), which this user cannot identify: "
                          "a copy of the program of another user, or its guard, may still be running. "
                          "This copy does not start.")
        .arg(path);
  constexpr qsizetype kCommandNameLength = 15;  // the kernel keeps no more of a command's name
  const QStringList ownPrograms = {QCoreApplication::applicationName().left(kCommandNameLength),
                                   QStringLiteral("oven-controller"), QStringLiteral("oven-guard")};
  if (ownPrograms.contains(holder->program))
    return QStringLiteral("Another copy of the program is already using the I/O boards (%1, process %2 of user %3). "
                          "This copy does not start.")
        .arg(holder->program)
        .arg(holder->pid)
        .arg(holder->user);
  return QStringLiteral("The I/O boards' lock %1 is held by process %2 (%3) of user %4, which is not this program. "
                        "This copy does not start; the boards are free once that process has ended.")
      .arg(path)
      .arg(holder->pid)
      .arg(holder->program, holder->user);
}
}  // namespace

// Taken before discovery: a copy that finds the boards in use touches nothing.
QString BoardLockFailureText(const QString& path, const QString& error, int err, const OperatorIdentity& who) {
  QString text = QStringLiteral("The I/O boards cannot be locked against a second copy of the program (%1: %2). "
                                "This copy does not start.")
                     .arg(path, error);
  if (err == EACCES || err == EPERM)
    text += QStringLiteral(" The oven controller runs as an operator in the group \"%1\".").arg(QLatin1String(kOperatorGroup)) +
            GroupMembershipRemedy(who);
  return text;
}

bool OvenProgram::LockBoards() {
  const QString path = instance_lock::BoardLockPath();
  boardLock_ = InstanceLock(path, instance_lock::Links::Refuse);
  if (boardLock_.heldElsewhere()) {
    RefuseStart(BoardsInUseText(path, boardLock_.holder()));
    return false;
  }
  if (!boardLock_.ok()) {  // without the lock nothing says that no other copy drives the boards
    RefuseStart(BoardLockFailureText(path, boardLock_.error(), boardLock_.errorNumber()));
    return false;
  }
  return true;
}

// Taken once the boards are found, right before the setup load creates the data folder when
// it is missing: a start that ends for a missing board leaves no folder behind. A lock that
// fails for any other reason than another holder leaves the folder's own errors to the setup
// load and save.
std::optional<QString> OvenProgram::LockDataFolder() {
  if (!files::DirectoryExists(kDataFolder)) files::CreateDirectoryLevel(kDataFolder);
  dataLock_ = InstanceLock(kDataFolder);
  if (!dataLock_.heldElsewhere()) return std::nullopt;
  return QStringLiteral("Another copy of the program is already running on the data folder %1. This copy does not start.")
      .arg(QDir(kDataFolder).absolutePath());
}

namespace {
// What the box about a run left in progress says of it.
InterruptedRunSummary InterruptedRunSummaryOf(const RunRecord& run) {
  const TempProfile& profile = run.definition.profile;
  InterruptedRunSummary summary{run.definition.name, profile.name, 0,
                                static_cast<int>(profile.segments.size()) * profile.repeat, 0, {}};
  if (run.progress) {
    summary.segment = run.progress->segment;
    summary.runMs = run.progress->runMs;
    summary.lastRecorded = QDateTime::fromMSecsSinceEpoch(run.progress->updatedMs);
  }
  return summary;
}
}  // namespace

OvenProgram::OvenProgram(const MainWindow::PortGrant& grantPorts, BoardLock boardLock, const GuardStart& startGuard) {
  ResetProgramState();
  BeginJournalRun();
  Trends().clear();
  RecordTrendRunStart();
  supervision_ = std::make_unique<Supervision>();
  form1_ = std::make_unique<MainWindow>();
  if (boardLock == BoardLock::Take && !LockBoards()) return;
  // The data folder is claimed where the ports are granted: after discovery, before anything
  // of the folder or of the boards is touched.
  const MainWindow::PortGrant claim = [this, grantPorts, startGuard](const std::vector<PortRange>& ranges) {
    if (std::optional<QString> refusal = LockDataFolder()) return refusal;
    if (std::optional<QString> refusal = grantPorts ? grantPorts(ranges) : std::nullopt) return refusal;
    if (!startGuard) return std::optional<QString>();
    std::optional<QString> refusal = startGuard(boardLock_.fd());
    SetGuarded(!refusal);
    return refusal;
  };
  started_ = form1_->FormCreate(claim);
  if (!started_) return;
  OpenJournal();
  OpenTrendHistoryFile();
  OpenRunRecords();
  new OvenPublishing(form1_.get());
  SettingsForm = new SupplySettingsDialog(form1_.get());
  logForm = new LogSettingsDialog(form1_.get());
  logForm->LoadLogDialog(ShownStatus().logSetup);
  nameForm = new NamesDialog(form1_.get());
  ConnectDialogCommands();
  // One message, now that supervision runs, about the run that ended without a close.
  if (const QString report = UncleanEndReport(); !report.isEmpty())
    ShowMessage(report, QStringLiteral("Error"), MessageIcon::Error);
  OfferToResumeLogging();
  if (interruptedRun_) form1_->runViews().offerInterruptedRun(InterruptedRunSummaryOf(*interruptedRun_));
}

namespace {
const QString kRunRecordsFile = QStringLiteral("data/history.sqlite");

// The program's run recorder while it has one: its problems are collected on the main thread.
RunRecorder* programRunRecorder = nullptr;

void CollectRunRecordProblems() {
  if (!programRunRecorder) return;
  while (const std::optional<QString> problem = programRunRecorder->TakeProblem()) {
    std::fprintf(stderr, "Run records not written: %s\n", qPrintable(*problem));
    RecordEvent(EventKind::RunRecordsNotWritten, 0, 0, *problem);
  }
}

// At a run's end (told on supervision's thread): its report, written on the main thread once
// the recorder has stored the run's last rows, each file journaled or the problem.
void WriteReportOfEndedRun(const QString& name) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  PostTo(app, [name, db = QFileInfo(kRunRecordsFile).absoluteFilePath(), reports = QFileInfo(kReportsFolder).absoluteFilePath()] {
    if (programRunRecorder) programRunRecorder->Flush(RunRecorder::kFinishMs);
    const RunReportWritten written = WriteRunReport(db, name, reports);
    const QString text = written.problem.isEmpty()
                             ? QStringLiteral("\"%1\": report written: %2").arg(name, written.files.join(QStringLiteral(", ")))
                             : QStringLiteral("\"%1\": report not written: %2").arg(name, written.problem);
    RecordEvent(EventKind::RunNote, 0, 0, text);
  });
}
}  // namespace

RunReports ProgramRunReports() {
  return {[] {
            QString problem;
            return RunNames(kRunRecordsFile, &problem);
          },
          [](const QString& name) {
            if (programRunRecorder) programRunRecorder->Flush(RunRecorder::kFinishMs);  // the run in progress as far as it has come
            return WriteRunReport(QFileInfo(kRunRecordsFile).absoluteFilePath(), name, QFileInfo(kReportsFolder).absoluteFilePath());
          }};
}

// Read before supervision's thread begins: the runs recorded before (whose names a new run
// may not take) and the one left in progress, which supervision holds for the operator's answer.
void OvenProgram::OpenRunRecords() {
  // Whether there is a file is asked first: the trend history's writer may be making it now.
  const bool recorded = QFileInfo::exists(kRunRecordsFile);
  QString problem;
  SetRecordedRunNames(RunNames(kRunRecordsFile, &problem));
  if (!problem.isEmpty() && recorded)
    RecordEvent(EventKind::RunRecordsNotWritten, 0, 0, QStringLiteral("runs not read: ") + problem);
  interruptedRun_ = ReadInterruptedRun(kRunRecordsFile, &problem);
  runRecorder_ = std::make_unique<RunRecorder>([] {
    if (QCoreApplication* app = QCoreApplication::instance()) PostTo(app, CollectRunRecordProblems);
  });
  programRunRecorder = runRecorder_.get();
  SetRunRecorder(programRunRecorder, kRunRecordsFile);
  SetRunEndedSink(WriteReportOfEndedRun);
  if (interruptedRun_) HoldInterruptedRun(*interruptedRun_);
}

void OvenProgram::CloseOnTerminationRequests() {
  terminationRequests_ = std::make_unique<TerminationRequests>([this](int) { form1_->CloseOnSystemRequest(); });
}

void OvenProgram::KeepGuard(GuardLink& link) { guardKeeper_ = std::make_unique<GuardKeeper>(link); }

namespace {
// A failed save is shown once (and so journaled), naming its file; its success at a retry
// journaled. (The data log takes its appends' results itself.)
void ReportSave(const QString& path, const QString& error) {
  if (error.isEmpty()) {
    RecordEvent(EventKind::SettingsChanged, 0, 0, QStringLiteral("%1 saved after an earlier failure").arg(path));
    return;
  }
  ShowMessage(QStringLiteral("%1\n\nThe settings could not be saved to %2. They are kept and saved as soon as the disk "
                             "takes them.")
                  .arg(error, QFileInfo(path).absoluteFilePath()),
              kApplicationTitle, MessageIcon::Error);
}
}  // namespace

void OvenProgram::SuperviseOnItsOwnThread(RecordWriter::Write write, RecordWriter::Appender append) {
  recordWriter_ = std::make_unique<RecordWriter>(ReportSave, RecordWriter::kRetryMs, std::move(write), std::move(append));
  SetRecordWriter(recordWriter_.get());
  std::vector<QObject*> helpers;
  if (guardKeeper_) helpers.push_back(guardKeeper_.get());
  StartSupervisionThread(*supervision_, helpers);
}

OvenProgram::~OvenProgram() {
  StopSupervisionThread();
  guardKeeper_.reset();
  if (farewell_) farewell_();
  SetRecordWriter(nullptr);
  recordWriter_.reset();  // what is queued is written first, for up to its bound
  terminationRequests_.reset();
  form1_.reset();  // the dialogs are its children
  supervision_.reset();
  SetRunRecorder(nullptr);
  SetRunEndedSink({});
  programRunRecorder = nullptr;
  runRecorder_.reset();  // what waits is stored first, for up to its bound
  SettingsForm = nullptr;
  logForm = nullptr;
  nameForm = nullptr;
  CloseTrendHistoryFile();
  ReleaseJournal();
  ResetProgramState();
}
