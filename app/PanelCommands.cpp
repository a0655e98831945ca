#include "app/PanelCommands.h"
#include "app/StatusView.h"
#include "platform/HandOver.h"

#include "app/PanelEntries.h"
#include "platform/ErrorHandler.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "ui/MainControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Start or Stop as the zone's state offers it. Clicks while the zone has tripped or is in a
// sequence do nothing, as supervision would refuse them; during another zone's sequence
// supervision refuses them with a reply that says why. A start carries the zone's rows as they
// are, which supervision checks (its refused entries come back as a reply).
void StartStopClicked(int zone) {
  const OvenStatus& status = ShownStatus();
  if (status.sequence.zone == zone || status.zones[zone].state == ZoneState::Tripped) return;
  if (status.zones[zone].started) {
    SendCommand(command::ZoneStop{zone});
    return;
  }
  SendCommand(command::ZoneStart{zone, ReadZoneEntries(zone)});
}

template <typename F>
void OnClick(QPushButton* button, F action) {
  QObject::connect(button, &QPushButton::clicked, button, Handler(std::move(action)));
}

// The enable box and the Up and Down lists of supply n.
void ConnectSupplyRow(int n) {
  const MainControls& c = Controls;
  QCheckBox* check = c.PsEnableChecks[n];
  QObject::connect(check, &QCheckBox::toggled, check, [n](bool on) { SendCommand(command::EnableSupply{n, on}); });
  for (const bool up : {true, false}) {
    QComboBox* box = up ? c.PsUpBoxes[n] : c.PsDownBoxes[n];
    QObject::connect(box, &QComboBox::activated, box, [n, up](int entry) { SendCommand(command::SetSupplyStep{n, up, entry + 1}); });
  }
}
}  // namespace

void ConnectPanelCommands(std::function<bool()> windowOpen) {
  const MainControls& c = Controls;
  for (int z = 1; z <= kZoneCount; ++z) {
    OnClick(c.ZoneStartStopBtns[z], [z] { StartStopClicked(z); });
    OnClick(c.ZoneResetBtns[z], [z] { SendCommand(command::ZoneReset{z}); });
  }
  OnClick(c.TempOnOffBtn, [] { SendCommand(command::TempOnOff{Controls.SetTempEdit->text()}); });
  OnClick(c.OvenResetBtn, [] { SendCommand(command::OvenReset{}); });
  OnClick(c.vppButton, [] { SendCommand(command::VppOnOff{}); });
  for (int n = 1; n <= kPsCount; ++n) ConnectSupplyRow(n);
  SetCommandReplySink(EachOnThreadOf<CommandReply>(c.TempOnOffBtn->window(), [windowOpen](const CommandReply& reply) {
    if (windowOpen()) MarkRefusedEntries(reply.refusedEntries);  // marked while the box tells why
    ShowReplyMessages(reply, windowOpen);
  }));
}
