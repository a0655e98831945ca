#include "app/OvenProgram.h"

#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "io/RunFlags.h"
#include "logging/LogSettingsDialog.h"
#include "setup/SupplySettingsDialog.h"
#include "setup/SetupRecord.h"
#include "setup/NamesDialog.h"
#include "ui/MainControls.h"

void ResetProgramState() {
  Setup = TSetupRecord{};
  AdcBase = DacBase = DacCalBase = 0;
  Dac16 = false;
  PsDacPort.fill(0);
  PsCalOffset.fill(0);
  PsVoltChannel.fill(0);
  PsCurrentChannel.fill(0);
  ResetRunFlags();
  SetHeartbeat({});
  Controls = MainControls{};
}

OvenProgram::OvenProgram(const MainWindow::PortGrant& grantPorts) {
  ResetProgramState();
  form1_ = std::make_unique<MainWindow>();
  started_ = form1_->FormCreate(grantPorts);
  if (!started_) return;
  SettingsForm = new SupplySettingsDialog(form1_.get());
  logForm = new LogSettingsDialog(form1_.get());
  nameForm = new NamesDialog(form1_.get());
}

OvenProgram::~OvenProgram() {
  form1_.reset();  // the dialogs are its children
  SettingsForm = nullptr;
  logForm = nullptr;
  nameForm = nullptr;
  ResetProgramState();
}
