/*
 * Routes each operator command to the zone, oven, setup, logging, alarm or run code, and returns
 * refusals and errors to the sender. SendCommand hands the work to InSupervision; there CarryOut
 * visits the variant, overload resolution picks the matching Carry, and the status is published
 * even after an error. Answers leave through Reply, which uses the installed sink or, without one,
 * shows boxes. Some starts answer through a callback, so their reply can come after that
 * publication.
 */
#include "supervision/OvenCommand.h"

#include "logging/LogSetupChanges.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "setup/SetupChanges.h"
#include "supervision/BurnInRun.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "zones/SupplyRows.h"

namespace {
std::function<void(const CommandReply&)> replySink;

void Reply(const CommandReply& reply) {
  // Tested first because calling an empty std::function throws std::bad_function_call.
  if (replySink) replySink(reply);
  else ShowReplyMessages(reply);
}

MessageBoxRecord Refusal(const QString& text) { return {text, QStringLiteral("Error"), MessageIcon::Error}; }

void Carry(const command::ZoneStart& c) {
  // The zone is copied into the callback, since the command may be gone by the time a refusal
  // arrives. One reply can carry both refused entries and a general reason.
  StartZoneCommand(c.zone, c.entries, [zone = c.zone](const StartRefusal& refusal) {
    CommandReply reply{zone, refusal.entries, {}};
    if (!refusal.reason.isEmpty()) reply.messages.push_back(Refusal(refusal.reason));
    Reply(reply);
  });
}
void Carry(const command::ZoneStop& c) {
  if (const QString refusal = StopZoneCommand(c.zone); !refusal.isEmpty()) Reply({c.zone, {}, {Refusal(refusal)}});
}
void Carry(const command::ZoneReset& c) { ZoneResetBtnClick(c.zone); }
void Carry(const command::TempOnOff& c) {
  // An empty text means accepted and sends nothing. Zone 0 marks a reply that belongs to no zone.
  if (const QString refusal = TempOnOffBtnClick(c.setTempText); !refusal.isEmpty()) Reply({0, {}, {Refusal(refusal)}});
}
void Carry(const command::OvenReset&) { OvenResetBtnClick(); }
void Carry(const command::VppOnOff&) { vppButtonClick(); }

bool InLiveZone(int ps) { return ZoneLive(ZoneOfSupply(ps)); }
void Carry(const command::ApplySetup& c) {
  // The edit holds c by reference, so it must run before ChangeSetup returns. InLiveZone is passed
  // along to tell which supplies are in a live zone.
  ChangeSetup([&c](TSetupRecord& setup) { setup = WithSupplySettings(setup, c.setup, InLiveZone); });
}
void Carry(const command::ApplyNames& c) {
  ChangeSetup([&c](TSetupRecord& setup) { setup = WithNames(setup, c.names); });
}
void Carry(const command::ApplyLogSetup& c) { ApplyLogSetup(c.logSetup); }
// A start whose file or first lines cannot be written is answered when the writer has tried.
void Carry(const command::StartLogging& c) {
  StartDataLog(c.settings, [](const QString& error) { Reply({0, {}, {{error, kApplicationTitle, MessageIcon::Error}}}); });
}
void Carry(const command::StopLogging&) { StopDataLog(); }
void Carry(const command::EnableSupply& c) { ApplySupplyEnabled(c.ps, c.enabled); }
void Carry(const command::SetSupplyStep& c) { ApplySupplyStep(c.ps, c.powerUp, c.step); }
// The user is the one the program runs as: the window's operator.
void Carry(const command::AcknowledgeAlarm& c) {
  if (const QString refusal = AcknowledgeAlarms(c.id, CurrentUserName()); !refusal.isEmpty()) Reply({0, {}, {Refusal(refusal)}});
}
void Carry(const command::ApplyAlarmLine& c) { ApplyAlarmLineChoice(c.choice); }
void Carry(const command::NotePublishing& c) { NotePublishingLost(c.lost); }
// A run's refusals, and a start that fails later, come back as boxes.
void TellRefusal(const QString& refusal) {
  // Skipping an empty text lets this serve both as a callback and around calls that return their
  // refusal.
  if (!refusal.isEmpty()) Reply({0, {}, {Refusal(refusal)}});
}
void Carry(const command::StartRun& c) { StartRunCommand(c.request, TellRefusal); }
void Carry(const command::PauseRun&) { TellRefusal(PauseRunCommand()); }
void Carry(const command::ResumeRun&) { TellRefusal(ResumeRunCommand()); }
void Carry(const command::AbortRun&) { TellRefusal(AbortRunCommand()); }
void Carry(const command::ResumeInterruptedRun&) { ResumeInterruptedRunCommand(TellRefusal); }
void Carry(const command::EndInterruptedRun&) { TellRefusal(EndInterruptedRunCommand()); }
}  // namespace

void SetCommandReplySink(std::function<void(const CommandReply&)> sink) { replySink = std::move(sink); }

MessageBoxRecord RefusedEntriesBox(const std::vector<EntryRefusal>& refused) {
  QStringList messages;
  QStringList details;
  for (const EntryRefusal& r : refused) {
    // Two entries with message A and details d1 and d2 give A once, a blank line, then d1 and d2
    // on their own lines.
    if (!messages.contains(r.message)) messages << r.message;
    if (!r.detail.isEmpty()) details << r.detail;
  }
  QString text = messages.join(QLatin1Char('\n'));
  if (!details.isEmpty()) text += QStringLiteral("\n\n") + details.join(QLatin1Char('\n'));
  return {text, QStringLiteral("Error"), MessageIcon::Error};
}

void ShowReplyMessages(const CommandReply& reply, const std::function<bool()>& goOn) {
  // Collected into one list first, so that goOn is asked before the refused entries' box too.
  std::vector<MessageBoxRecord> boxes;
  if (!reply.refusedEntries.empty()) boxes.push_back(RefusedEntriesBox(reply.refusedEntries));
  boxes.insert(boxes.end(), reply.messages.begin(), reply.messages.end());
  for (const MessageBoxRecord& box : boxes) {
    if (goOn && !goOn()) return;
    ShowMessage(box.text, box.caption, box.icon);
  }
}

namespace {
void CarryOut(const OvenCommand& command) {
  try {
    // A command type added to the variant without its own Carry fails to compile here.
    std::visit([](const auto& c) { Carry(c); }, command);
  } catch (const std::exception& error) {
    Reply({0, {}, {{UnhandledErrorText(error), kApplicationTitle, MessageIcon::Error}}});
  } catch (...) {
    Reply({0, {}, {{UnknownErrorText(), kApplicationTitle, MessageIcon::Error}}});
  }
  // Outside the try, because a command that threw may already have changed part of the state.
  PublishStatus();
}
}  // namespace

void SendCommand(const OvenCommand& command) {
  // Captured by copy: the work may run at a later turn, after the caller's command has gone.
  InSupervision([command] { CarryOut(command); });
}
