#include "supervision/StartUp.h"

#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "logging/LogFiles.h"
#include "logging/LogSetupRecord.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/MessagePresenter.h"
#include "setup/SetupFile.h"
#include "state/SupervisionState.h"
#include "supervision/Alarms.h"
#include "zones/Zones.h"

#include <QTimer>
#include <algorithm>

namespace {
const QString kErrorCaption = QStringLiteral("Error");

void LoadHeartbeat() {
  const HeartbeatLoad load = ReadHeartbeatSettings();
  Sv().Heartbeat = load.settings;
  if (load.problem) ShowMessage(*load.problem, kErrorCaption, MessageIcon::Error);
}

// The log dialog's fields as the operator last saved them; a file too short gives what it has.
// A file that cannot be read is reported and leaves the fields empty; the program starts.
void LoadLogSetup() {
  RunHandler([] {
    const QString file = LogSetupFile();
    if (files::FileExists(file)) Sv().LogSetup = DecodeLogSetup(files::ReadRecordReadOnly(file, TLogSetupRecord::kSize));
  });
}

// The output board with 8 channels has no output for some supplies: they take no part.
void LeaveOutUnfittedSupplies() {
  for (int n = 1; n <= kPsCount; ++n) {
    const std::vector<int> fitted = ZoneSupplies(ZoneOfSupply(n));
    if (std::find(fitted.begin(), fitted.end(), n) != fitted.end()) continue;
    Sv().Setup.PsEnabled[n] = 0;
    Sv().Setup.Tolerance[n] = 0.0;
    Sv().Setup.SetVolts[n] = 0.0;
  }
}
}  // namespace

std::optional<TSetupRecord> StartUpSupervision(const PortGrant& grantPorts) {
  BoardMap& boards = Sv().Boards;
  boards = FindBoards();
  if (boards.AdcBase == 0 || boards.DacBase == 0) return std::nullopt;
  if (grantPorts) {
    if (const std::optional<QString> refusal = grantPorts(BoardPortRanges(boards))) {
      ShowMessage(*refusal, kErrorCaption, MessageIcon::Error);
      return std::nullopt;
    }
  }
  LoadSetup();
  LoadHeartbeat();
  LoadAlarmLineChoice();
  LoadLogSetup();
  InitChannelMap(boards);
  InitPorts(boards);
  const TSetupRecord asLoaded = Sv().Setup;
  LeaveOutUnfittedSupplies();
  return asLoaded;
}

void StartMonitoringCycle() { Sv().Timers.Timer1->start(); }
