#include "supervision/OvenCommand.h"

#include "logging/LogSetupChanges.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupChanges.h"
#include "supervision/StatusPublisher.h"
#include "zones/SupplyRows.h"

namespace {
std::function<void(const CommandReply&)> replySink;

void Carry(const command::ZoneStart& c) {
  StartZoneCommand(c.zone, c.entries, [zone = c.zone](const std::vector<EntryRefusal>& refused) {
    if (replySink) replySink({zone, refused});
  });
}
void Carry(const command::ZoneStop& c) { StopZoneCommand(c.zone); }
void Carry(const command::ZoneReset& c) { ZoneResetBtnClick(c.zone); }
void Carry(const command::TempOnOff& c) { TempOnOffBtnClick(c.setTempText); }
void Carry(const command::OvenReset&) { OvenResetBtnClick(); }
void Carry(const command::VppOnOff&) { vppButtonClick(); }

bool InLiveZone(int ps) { return ZoneLive(ZoneOfSupply(ps)); }
void Carry(const command::ApplySetup& c) {
  ChangeSetup([&c](TSetupRecord& setup) { setup = WithSupplySettings(setup, c.setup, InLiveZone); });
}
void Carry(const command::ApplyNames& c) {
  ChangeSetup([&c](TSetupRecord& setup) { setup = WithNames(setup, c.names); });
}
void Carry(const command::ApplyLogSetup& c) { ApplyLogSetup(c.logSetup); }
void Carry(const command::StartLogging& c) { StartDataLog(c.settings); }
void Carry(const command::StopLogging&) { StopDataLog(); }
void Carry(const command::EnableSupply& c) { ApplySupplyEnabled(c.ps, c.enabled); }
void Carry(const command::SetSupplyStep& c) { ApplySupplyStep(c.ps, c.powerUp, c.step); }
}  // namespace

void SetCommandReplySink(std::function<void(const CommandReply&)> sink) { replySink = std::move(sink); }

void SendCommand(const OvenCommand& command) {
  RunHandler([&command] { std::visit([](const auto& c) { Carry(c); }, command); });
  PublishStatus();
}
