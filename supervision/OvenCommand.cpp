#include "supervision/OvenCommand.h"

#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "supervision/StatusPublisher.h"

namespace {
void Carry(const command::ZoneStart& c) { StartZoneCommand(c.zone, c.setPoints); }
void Carry(const command::ZoneStop& c) { StopZoneCommand(c.zone); }
void Carry(const command::ZoneReset& c) { ZoneResetBtnClick(c.zone); }
void Carry(const command::TempOnOff& c) { TempOnOffBtnClick(c.setTempText); }
void Carry(const command::OvenReset&) { OvenResetBtnClick(); }
void Carry(const command::VppOnOff&) { vppButtonClick(); }
}  // namespace

void SendCommand(const OvenCommand& command) {
  RunHandler([&command] { std::visit([](const auto& c) { Carry(c); }, command); });
  PublishStatus();
}
