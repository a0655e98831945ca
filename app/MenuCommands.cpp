#include "app/MenuCommands.h"

#include "logging/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "setup/NamesDialog.h"
#include "setup/SupplySettingsDialog.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"

#include <QAction>

namespace {
// Running, being switched or tripped: the zone's supply limits stay as they are.
bool ZoneLiveInStatus(int zone) { return LastPublishedStatus().zones[zone].state != ZoneState::Stopped; }

void PowerSuppliesClicked() {
  if (const std::optional<TSetupRecord> setup = AskSupplySettings(ZoneLiveInStatus))
    SendCommand(command::ApplySetup{*setup});
}

void NamesClicked() {
  if (const std::optional<NamesRecord> names = AskNames()) SendCommand(command::ApplyNames{*names});
}

// Logging > Settings: the log dialog, its Save sent as it is clicked; "Start Logging" starts
// logging with what the dialog shows.
void LogSettingsClicked() {
  if (LastPublishedStatus().logging) {
    ShowMessage(QStringLiteral("Logging already in progress"), QStringLiteral("Error"), MessageIcon::None);
    return;
  }
  if (logForm->exec() == QDialog::Accepted) SendCommand(command::StartLogging{logForm->TypedLogSettings()});
}

template <typename F>
void OnTrigger(QAction* action, F handler) {
  QObject::connect(action, &QAction::triggered, action, Handler(std::move(handler)));
}
}  // namespace

void ConnectMenuCommands() {
  const MainControls& c = Controls;
  OnTrigger(c.PowerSupplies1, PowerSuppliesClicked);
  OnTrigger(c.Names1, NamesClicked);
  OnTrigger(c.settings2, LogSettingsClicked);
  OnTrigger(c.StopLoggin1, [] { SendCommand(command::StopLogging{}); });
}

void ConnectDialogCommands() {
  QObject::connect(logForm, &LogSettingsDialog::saveRequested, logForm,
                   [] { SendCommand(command::ApplyLogSetup{logForm->TypedLogSetup()}); });
}
