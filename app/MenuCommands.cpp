#include "app/MenuCommands.h"

#include "app/StatusView.h"
#include "dialogs/LogSettingsDialog.h"
#include "journal/Journal.h"
#include "logging/LogRuns.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/MessagePresenter.h"
#include "dialogs/NamesDialog.h"
#include "dialogs/SupplySettingsDialog.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QSpinBox>
#include <QUrl>

namespace {
bool ZoneLiveInStatus(int zone) { return ZoneLiveIn(ShownStatus(), zone); }

void PowerSuppliesClicked() {
  if (const std::optional<TSetupRecord> setup = AskSupplySettings(ShownStatus().setup, ZoneLiveInStatus))
    SendCommand(command::ApplySetup{*setup});
}

void NamesClicked() {
  if (const std::optional<NamesRecord> names = AskNames(ShownStatus().setup)) SendCommand(command::ApplyNames{*names});
}

// Logging > Settings: the log dialog, its Save sent as it is clicked; "Start Logging" saves
// what the dialog shows, as Save does (a close loses nothing typed), and starts logging with it.
void LogSettingsClicked() {
  if (ShownStatus().logging) {
    ShowMessage(QStringLiteral("Logging already in progress"), QStringLiteral("Error"), MessageIcon::None);
    return;
  }
  logForm->ShowZoneNames(ShownStatus().setup);
  if (logForm->exec() != QDialog::Accepted) return;
  SendCommand(command::ApplyLogSetup{logForm->TypedLogSetup()});
  SendCommand(command::StartLogging{logForm->TypedLogSettings()});
}

// The log form shows what a resumed run logs with: its file, when the box can hold it, and
// its interval.
void ShowResumedRun(const LogRunAtEnd& run) {
  if (LogFilePath(logForm->fNameEdit->text()) != run.file && run.file.size() <= logForm->fNameEdit->maxLength())
    logForm->fNameEdit->setText(run.file);
  logForm->UpDown1->setValue(run.minutes);
}

// Logging > Show Logs: opens the logs folder in the desktop's file manager, creating the folder
// (one level) when it is missing; when the desktop cannot open it, says where the logs are.
void ShowLogsClicked() {
  const QString folder = LogsFolder();
  if (!files::DirectoryExists(folder)) files::CreateDirectoryLevel(folder);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  ShowMessage(QStringLiteral("The desktop could not open the logs folder. The logs are in %1").arg(folder),
              QStringLiteral("INFO"), MessageIcon::Information);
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
  OnTrigger(c.ShowLogs1, ShowLogsClicked);
}

void OfferToResumeLogging() {
  const std::optional<LogRunAtEnd> run = LoggingAtEndOfLastRun(RecentEvents());
  if (!run) return;
  const QString question = QStringLiteral("Logging was on when the program last ended: to %1, every %2 min.\n\n"
                                          "Resume logging to that file now, with the rows of the log form?")
                               .arg(run->file)
                               .arg(run->minutes);
  if (AskQuestion(question, QStringLiteral("Resume logging")) != Answer::Yes) return;
  ShowResumedRun(*run);
  SendCommand(command::StartLogging{{run->file, logForm->TypedLogSetup(), run->minutes}});
}

void ConnectDialogCommands() {
  QObject::connect(logForm, &LogSettingsDialog::saveRequested, logForm,
                   [] { SendCommand(command::ApplyLogSetup{logForm->TypedLogSetup()}); });
}
