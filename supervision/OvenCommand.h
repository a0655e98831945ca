#pragma once
// What a view asks of supervision: one value per operator action, carrying what the view
// showed at the click (the panel's set points, the set temperature as typed). Supervision
// checks each command against its own state, refuses what the state does not allow (a
// refusal the operator must know of comes back as a message), and publishes its status after
// each one.
#include "logging/DataLog.h"
#include "logging/LogSetupRecord.h"
#include "platform/MessagePresenter.h"
#include "runs/RunTypes.h"
#include "setup/SetupRecord.h"
#include "supervision/Alarms.h"
#include "zones/Zones.h"

#include <QString>
#include <functional>
#include <variant>
#include <vector>

namespace command {
struct ZoneStart {
  int zone = 0;
  std::vector<SupplyEntry> entries;  // the zone's rows as they were at the click
};
struct ZoneStop {
  int zone = 0;
};
struct ZoneReset {
  int zone = 0;
};
struct TempOnOff {
  QString setTempText;  // the set temperature box as typed
};
struct OvenReset {};
struct VppOnOff {};
// The settings dialog's Save: the whole record as the dialog left it. Its supply limits are
// taken for the zones that are not live (running, being switched or tripped), whose scale
// must not change under them, and its step delay; nothing else of it.
struct ApplySetup {
  TSetupRecord setup;
};
// The names dialog's OK.
struct ApplyNames {
  NamesRecord names;
};
// The log dialog's "Save Settings".
struct ApplyLogSetup {
  TLogSetupRecord logSetup;
};
// The log dialog's "Start Logging".
struct StartLogging {
  DataLogSettings settings;
};
struct StopLogging {};
// A supply row's enable box, as ticked.
struct EnableSupply {
  int ps = 0;
  bool enabled = false;
};
// A supply row's Up (powerUp) or Down list, as chosen: the step 1..5.
struct SetSupplyStep {
  int ps = 0;
  bool powerUp = true;
  int step = 1;
};
// The Alarms window's Acknowledge (one alarm by its id) and Acknowledge all (id 0).
struct AcknowledgeAlarm {
  int id = 0;
};
// The alarm line dialog's OK: which optional kinds drive the line.
struct ApplyAlarmLine {
  AlarmLineChoice choice;
};
// Publishing (on the window's side) has stopped reaching its broker, or reaches it again.
struct NotePublishing {
  QString lost;  // why; empty once it reaches the broker again
};
}  // namespace command

using OvenCommand = std::variant<command::ZoneStart, command::ZoneStop, command::ZoneReset, command::TempOnOff,
                                 command::OvenReset, command::VppOnOff, command::ApplySetup, command::ApplyNames,
                                 command::ApplyLogSetup, command::StartLogging, command::StopLogging,
                                 command::EnableSupply, command::SetSupplyStep, command::AcknowledgeAlarm,
                                 command::ApplyAlarmLine, command::NotePublishing, command::StartRun,
                                 command::PauseRun, command::ResumeRun, command::AbortRun,
                                 command::ResumeInterruptedRun, command::EndInterruptedRun>;

// Carries out the command in supervision (at once on its thread, else at its next turn) under
// the default error handler, then publishes the status.
void SendCommand(const OvenCommand& command);

// What supervision answers the view that sent a command, beyond its status: the refused
// entries of a start (told before anything is switched), for the view to show and mark where
// they are, and the messages of a refusal or of an error that ended the command, for the view
// to show (as answers to the operator's own action, modal boxes). Supervision itself never
// shows a box for a command.
struct CommandReply {
  int zone = 0;
  std::vector<EntryRefusal> refusedEntries;
  std::vector<MessageBoxRecord> messages;
};
// Where the replies go, called on supervision's thread; an empty function for none (the
// messages are then shown as any other).
void SetCommandReplySink(std::function<void(const CommandReply&)> sink);
// One box for a start's refused entries: their messages first, each once, then a line for
// each refused entry saying what is refused and where to change it.
MessageBoxRecord RefusedEntriesBox(const std::vector<EntryRefusal>& refused);
// Shows a reply's messages in boxes, in order: the refused entries' box, then the others; goOn,
// when given, is asked before each box, and false ends the rest (the window has closed
// meanwhile: a system request to end the program closed the box that was up).
void ShowReplyMessages(const CommandReply& reply, const std::function<bool()>& goOn = {});
