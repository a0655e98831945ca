#include "app/OvenProgram.h"

#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "journal/TrendHistory.h"
#include "logging/LogSettingsDialog.h"
#include "platform/Files.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupFile.h"
#include "setup/SupplySettingsDialog.h"
#include "setup/SetupRecord.h"
#include "setup/NamesDialog.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"

#include <QDir>

void ResetProgramState() {
  Setup = TSetupRecord{};
  AdcBase = DacBase = DacCalBase = 0;
  Dac16 = false;
  PsDacPort.fill(0);
  PsCalOffset.fill(0);
  PsVoltChannel.fill(0);
  PsCurrentChannel.fill(0);
  ResetRunFlags();
  SetGuarded(false);
  SetHeartbeat({});
  Controls = MainControls{};
}

namespace {
void RefuseStart(const QString& text) { ShowMessage(text, QStringLiteral("Error"), MessageIcon::Error); }
}  // namespace

// Taken before discovery: a copy that finds the boards in use touches nothing.
bool OvenProgram::LockBoards() {
  const QString path = instance_lock::BoardLockPath();
  boardLock_ = InstanceLock(path);
  if (boardLock_.heldElsewhere()) {
    RefuseStart(QStringLiteral("Another copy of the program is already using the I/O boards. This copy does not start."));
    return false;
  }
  if (!boardLock_.ok()) {  // without the lock nothing says that no other copy drives the boards
    RefuseStart(QStringLiteral("The I/O boards cannot be locked against a second copy of the program (%1: %2). "
                               "This copy does not start.")
                    .arg(path, boardLock_.error()));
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

OvenProgram::OvenProgram(const MainWindow::PortGrant& grantPorts, BoardLock boardLock, const GuardStart& startGuard) {
  ResetProgramState();
  BeginJournalRun();
  Trends().clear();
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
  signOfLife_ = std::make_unique<SignOfLifeTimer>();
  SettingsForm = new SupplySettingsDialog(form1_.get());
  logForm = new LogSettingsDialog(form1_.get());
  nameForm = new NamesDialog(form1_.get());
}

void OvenProgram::CloseOnTerminationRequests() {
  terminationRequests_ = std::make_unique<TerminationRequests>([this](int) { form1_->CloseOnSystemRequest(); });
}

void OvenProgram::KeepGuard(GuardLink& link) { guardKeeper_ = std::make_unique<GuardKeeper>(link); }

OvenProgram::~OvenProgram() {
  guardKeeper_.reset();
  signOfLife_.reset();
  terminationRequests_.reset();
  form1_.reset();  // the dialogs are its children
  SettingsForm = nullptr;
  logForm = nullptr;
  nameForm = nullptr;
  ReleaseJournal();
  ResetProgramState();
}
