/*
 * Turns supervision's fault flags, and the troubles of the journal, the data log, the trend
 * history and publishing, into a list of alarms that people acknowledge. UpdateAlarms() judges the
 * conditions afresh and compares them with the list; acknowledgements and the line choice change
 * the same list between updates. All three paths end in FollowLineHold(), which decides whether
 * the list holds the alarm line. The list is shared without a lock, so what touches it must run on
 * supervision's thread. The rest reads, writes and checks the small settings file that keeps the
 * line choice.
 */
#include "supervision/Alarms.h"

#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "logging/DataLog.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/KeyValueText.h"
#include "platform/MessagePresenter.h"
#include "platform/RecordWriter.h"
#include "platform/SmallFile.h"
#include "setup/SupplyNames.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {
struct AlarmList {
  std::vector<Alarm> alarms;
  AlarmLineChoice choice;
  // Starting at 1 leaves 0 free to mean every alarm in AcknowledgeAlarms().
  int nextId = 1;
  bool holdsLine = false;     // a chosen kind's alarm is active and not acknowledged
  bool lineDriven = false;    // the hold has driven the line (a failed write is tried again)
  QDateTime lastUpdate;       // events recorded since are this update's
  QString publishingLost;     // why publishing has stopped reaching the broker; empty while it does
};
AlarmList list;

// A condition supervision judges: the kind, and its zone for the zones' kinds.
struct Condition {
  AlarmKind kind;
  int zone = 0;
};

// The order here is the order in which alarms new in the same update are numbered and listed.
// Zones count from 1, because zone 0 stands for the oven or the program.
std::vector<Condition> PresentConditions() {
  std::vector<Condition> present;
  for (int z = 1; z <= kZoneCount; ++z) {
    if (Sv().ZoneFault[z]) present.push_back({AlarmKind::ZoneTripped, z});
    if (Sv().ZoneStillPowered[z]) present.push_back({AlarmKind::StillPowered, z});
  }
  if (Sv().OverTempFault) present.push_back({AlarmKind::OverTemperature});
  if (Sv().OvenFault) present.push_back({AlarmKind::OvenFault});
  if (Sv().Unguarded) present.push_back({AlarmKind::Unguarded});
  if (Sv().TempSensorFault) present.push_back({AlarmKind::TempSensorFault});
  if (!JournalProblem().isEmpty()) present.push_back({AlarmKind::JournalNotWritten});
  // No logging at all is not a condition; only a logging that reports a failure is.
  if (const std::optional<LoggingState> logging = CurrentLogging(); logging && !logging->failure.isEmpty())
    present.push_back({AlarmKind::LoggingFailing});
  if (RecordedThisRun(EventKind::TrendHistoryNotWritten)) present.push_back({AlarmKind::HistoryNotWritten});  // for the run
  if (!list.publishingLost.isEmpty()) present.push_back({AlarmKind::PublishingLost});
  return present;
}

// Kind and zone alone identify an alarm. Its text is left out, so facts that change while the
// condition lasts do not raise a second alarm.
bool Matches(const Alarm& alarm, const Condition& condition) {
  return alarm.kind == condition.kind && alarm.zone == condition.zone;
}

// The journal's event that tells the condition's facts, where one does.
std::optional<EventKind> FactsEvent(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::ZoneTripped: return EventKind::ZoneTripped;
    case AlarmKind::StillPowered: return EventKind::SwitchOffNotConfirmed;
    case AlarmKind::OverTemperature: return EventKind::OverTemperature;
    case AlarmKind::OvenFault: return EventKind::OvenFault;
    case AlarmKind::LoggingFailing: return EventKind::LoggingFailing;
    case AlarmKind::HistoryNotWritten: return EventKind::TrendHistoryNotWritten;
    // These have no event to quote. PublishingLost carries its reason in the headline,
    // JournalNotWritten gets its own in AlarmText(), and the other two show the headline alone.
    case AlarmKind::PublishingLost:
    case AlarmKind::Unguarded:
    case AlarmKind::TempSensorFault:
    case AlarmKind::JournalNotWritten: break;
  }
  return std::nullopt;
}

QString Headline(const Condition& c) {
  switch (c.kind) {
    case AlarmKind::ZoneTripped: return ZoneLabelWithNumber(c.zone) + QStringLiteral(" tripped");
    case AlarmKind::StillPowered: return ZoneLabelWithNumber(c.zone) + QStringLiteral(" still powered after its switch-off");
    case AlarmKind::OverTemperature: return QStringLiteral("Over-temperature");
    case AlarmKind::OvenFault: return QStringLiteral("Oven fault");
    case AlarmKind::Unguarded: return QStringLiteral("Unguarded: no guard process");
    case AlarmKind::TempSensorFault: return QStringLiteral("Temperature sensor fault: temperature control switched off");
    case AlarmKind::JournalNotWritten: return QStringLiteral("Journal not written");
    case AlarmKind::LoggingFailing: return QStringLiteral("Logging failing");
    case AlarmKind::HistoryNotWritten: return QStringLiteral("Trend history not written: kept in memory only");
    case AlarmKind::PublishingLost: return QStringLiteral("Publishing lost: ") + list.publishingLost;
  }
  return {};
}

// The headline, with the facts of the event that raised it since the last update.
QString AlarmText(const Condition& c, const QDateTime& since) {
  const QString head = Headline(c);
  // A journal that cannot be written cannot be relied on to hold the event of its own failure, so
  // the reason is asked for directly.
  if (c.kind == AlarmKind::JournalNotWritten) return head + QStringLiteral(": ") + JournalProblem();
  const std::optional<EventKind> facts = FactsEvent(c.kind);
  if (!facts) return head;
  const QString name = EventName(*facts);
  // The zone must match too, or a trip of zone 2 could be given as the reason for zone 1's alarm.
  const std::optional<JournalLine> line =
      LatestOfThisRun([&](const JournalLine& l) { return l.event == name && l.zone == c.zone; });
  // An event older than the last update belongs to an earlier occurrence and is not quoted. With
  // the last update at 10:00:05.700, since is 10:00:05.000: an event journaled at 10:00:05 is
  // taken, one at 10:00:04 leaves the bare headline. Before the first update since is invalid and
  // the event's age does not matter.
  if (!line || (since.isValid() && line->when < since) || line->details.isEmpty()) return head;
  return head + QStringLiteral(": ") + WithSupplyLabels(line->details);
}

// The id ties together the lines of one alarm's raising, acknowledging and clearing. The user and
// the text go in through a single arg() call, so a percent sign with a digit in the user's name is
// not replaced by the text.
void JournalAlarm(EventKind kind, const Alarm& alarm, const QString& by = {}) {
  const QString who = by.isEmpty() ? QString() : QStringLiteral(" by ") + by;
  RecordEvent(kind, alarm.zone, 0, QStringLiteral("alarm %1%2: %3").arg(alarm.id).arg(who, alarm.text));
}

// Only active alarms count as listed. If zone 1 trips again while its cleared alarm 4 still waits
// to be acknowledged, a new alarm 5 is listed beside it, with its own time and facts. The text is
// fixed here and not rewritten later.
void RaiseNew(const std::vector<Condition>& present, const QDateTime& now) {
  for (const Condition& c : present) {
    const bool listed = std::any_of(list.alarms.begin(), list.alarms.end(),
                                    [&c](const Alarm& a) { return a.active && Matches(a, c); });
    if (listed) continue;
    Alarm alarm{list.nextId++, c.kind, c.zone, now, AlarmText(c, list.lastUpdate), true, false};
    list.alarms.push_back(alarm);
    JournalAlarm(EventKind::AlarmRaised, alarm);
  }
}

// Clearing leaves the acknowledgement as it is, so an alarm nobody has acknowledged stays listed
// after its condition has gone.
void ClearGone(const std::vector<Condition>& present) {
  for (Alarm& alarm : list.alarms) {
    if (!alarm.active) continue;
    const bool stillThere = std::any_of(present.begin(), present.end(), [&alarm](const Condition& c) { return Matches(alarm, c); });
    if (stillThere) continue;
    alarm.active = false;
    JournalAlarm(EventKind::AlarmCleared, alarm);
  }
}

// The two marks can come in either order, so this runs both after an update and after an
// acknowledgement.
void DropSettled() {
  std::erase_if(list.alarms, [](const Alarm& a) { return !a.active && a.acknowledged; });
}

// Holds the line for the chosen kinds' alarms that are active and not acknowledged; once
// none is, the alarm timer's next tick releases it unless something else still needs it.
void FollowLineHold() {
  const bool hold = std::any_of(list.alarms.begin(), list.alarms.end(), [](const Alarm& a) {
    return a.active && !a.acknowledged && DrivesAlarmLine(a.kind, list.choice);
  });
  list.holdsLine = hold;
  // AlarmNeeded() reads this flag, so it is brought up to date before the line is driven or the
  // release timer started.
  Sv().AlarmListHoldsLine = hold;
  if (hold && !list.lineDriven) {
    try {
      SetPortALine(Sv().Boards, AlarmLine, true);
      list.lineDriven = true;
    } catch (const HardwareError&) {
      // The board did not take it: the next publication tries again.
    }
  } else if (!hold && list.lineDriven) {
    // The line is not switched off here, because another fault may still need it; the alarm
    // timer's tick settles that. The timer pointer is null while supervision has made no timers.
    list.lineDriven = false;
    if (Sv().Timers.AlarmTimer) EnableTimer(Sv().Timers.AlarmTimer);
  }
}

// The match is exact: "On" or "1" gives no value, and Apply() then refuses the setting.
std::optional<bool> OnOff(const QString& value) {
  if (value == QStringLiteral("on")) return true;
  if (value == QStringLiteral("off")) return false;
  return std::nullopt;
}

// Takes one setting; false when the key or its value is not known.
bool Apply(AlarmLineChoice& choice, const QString& key, const QString& value) {
  const std::optional<bool> on = OnOff(value);
  if (!on) return false;
  if (key == QStringLiteral("zone_trips_drive_line")) choice.zoneTrips = *on;
  else if (key == QStringLiteral("oven_fault_drives_line")) choice.ovenFault = *on;
  else return false;
  return true;
}

QString NotUnderstood(const QString& path, int line, const QString& text) {
  return QStringLiteral("%1: line %2 is not understood: %3. Only over-temperature and a zone still powered drive the alarm line.")
      .arg(path)
      .arg(line)
      .arg(ShortQuote(text));
}
}  // namespace

QString AlarmKindName(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::ZoneTripped: return QStringLiteral("zone tripped");
    case AlarmKind::StillPowered: return QStringLiteral("still powered");
    case AlarmKind::OverTemperature: return QStringLiteral("over-temperature");
    case AlarmKind::OvenFault: return QStringLiteral("oven fault");
    case AlarmKind::Unguarded: return QStringLiteral("unguarded");
    case AlarmKind::TempSensorFault: return QStringLiteral("temperature sensor fault");
    case AlarmKind::JournalNotWritten: return QStringLiteral("journal not written");
    case AlarmKind::LoggingFailing: return QStringLiteral("logging failing");
    case AlarmKind::HistoryNotWritten: return QStringLiteral("history not written");
    case AlarmKind::PublishingLost: return QStringLiteral("publishing lost");
  }
  return {};
}

QString AlarmStateText(const Alarm& alarm) {
  return (alarm.active ? QStringLiteral("active") : QStringLiteral("cleared")) +
         (alarm.acknowledged ? QStringLiteral(", acknowledged") : QStringLiteral(", not acknowledged"));
}

// The other kinds give false even where they drive the line by their own rules; AlarmNeeded()
// covers those.
bool DrivesAlarmLine(AlarmKind kind, const AlarmLineChoice& choice) {
  return (kind == AlarmKind::ZoneTripped && choice.zoneTrips) || (kind == AlarmKind::OvenFault && choice.ovenFault);
}

// Both comparisons use one snapshot of the conditions. Clearing comes before dropping, so an alarm
// already acknowledged leaves the list in the same update that finds its condition gone. The line
// is judged last, when the new alarms are in the list, and lastUpdate moves only after RaiseNew()
// has used the previous one.
void UpdateAlarms() {
  const std::vector<Condition> present = PresentConditions();
  const QDateTime now = CurrentClock().Now();
  ClearGone(present);
  RaiseNew(present, now);
  DropSettled();
  FollowLineHold();
  // To the second, as the journal's times are: an event of this second is this update's too.
  list.lastUpdate = now.addMSecs(-now.time().msec());
}

// The list is copied, so a status already handed out does not change with later updates.
AlarmsStatus CurrentAlarms() { return {list.alarms, list.choice}; }

QString AcknowledgeAlarms(int id, const QString& user) {
  // With id 0 there is nothing to miss, so acknowledging everything succeeds even on an empty
  // list.
  bool listed = id == 0;
  for (Alarm& alarm : list.alarms) {
    if (id != 0 && alarm.id != id) continue;
    listed = true;
    // Acknowledging twice is no error, but only the first is journaled, with its user.
    if (alarm.acknowledged) continue;
    alarm.acknowledged = true;
    JournalAlarm(EventKind::AlarmAcknowledged, alarm, user);
  }
  // Alarms that had already cleared leave the list at once, and the line hold is let go without
  // waiting for the next update.
  DropSettled();
  FollowLineHold();
  if (!listed) return QStringLiteral("Alarm %1 is no longer listed: it has cleared and been acknowledged.").arg(id);
  return {};
}

// Alarms already active count under the new choice immediately: switching zone trips on with an
// unacknowledged trip listed drives the line now.
void SetAlarmLineChoice(const AlarmLineChoice& choice) {
  list.choice = choice;
  FollowLineHold();
}

// Ids start from 1 again, and lastUpdate becomes invalid, so the next update quotes an event's
// facts whatever its age.
void ResetAlarms() {
  list = AlarmList{};
}

QString CurrentUserName() {
  // getpwuid() gives null when the user id has no entry, as can happen in a container. Its result
  // lies in storage that a later call may overwrite, so the name is copied at once. With neither
  // an entry nor USER, id 1001 becomes "user 1001".
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
    return QString::fromLocal8Bit(entry->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) return QString::fromLocal8Bit(user);
  return QStringLiteral("user %1").arg(geteuid());
}

AlarmLineLoad ParseAlarmLineChoice(const QByteArray& contents, const QString& path) {
  const KeyValueText parsed = ParseKeyValueText(contents);
  if (parsed.badLine != 0) return {{}, NotUnderstood(path, parsed.badLine, parsed.badText)};
  AlarmLineChoice choice;
  for (const KeyValueSetting& s : parsed.settings)
    if (!Apply(choice, s.key, s.value)) return {{}, NotUnderstood(path, s.line, s.text)};
  return {choice, std::nullopt};
}

AlarmLineLoad ReadAlarmLineChoice(const QString& path) {
  const SmallFileRead file = ReadSmallFile(path, path, SmallFileRules{});
  if (file.missing) return {};
  if (!file.problem.isEmpty())
    return {{}, file.problem + QStringLiteral(". Only over-temperature and a zone still powered drive the alarm line.")};
  return ParseAlarmLineChoice(file.bytes, path);
}

// The keys and the words on and off must stay the ones Apply() and OnOff() accept, or the program
// would refuse its own file at the next start.
QByteArray EncodeAlarmLineChoice(const AlarmLineChoice& choice) {
  const auto onOff = [](bool on) { return on ? QByteArrayLiteral("on") : QByteArrayLiteral("off"); };
  return QByteArrayLiteral("; Which alarms drive the oven's alarm line besides over-temperature and a zone still powered.\n") +
         "zone_trips_drive_line=" + onOff(choice.zoneTrips) + "\n" + "oven_fault_drives_line=" + onOff(choice.ovenFault) + "\n";
}

// After a problem load.choice holds the defaults, so a choice is set either way, and before the
// box is shown. Setting it reaches Sv(), so a state must already be in force on this thread.
void LoadAlarmLineChoice() {
  const AlarmLineLoad load = ReadAlarmLineChoice();
  SetAlarmLineChoice(load.choice);
  if (load.problem) ShowMessage(*load.problem, QStringLiteral("Error"), MessageIcon::Error);
}

// The choice is in force and journaled before its bytes are handed to the record writer.
void ApplyAlarmLineChoice(const AlarmLineChoice& choice) {
  const QByteArray bytes = EncodeAlarmLineChoice(choice);
  SetAlarmLineChoice(choice);
  RecordEvent(EventKind::SettingsChanged, 0, 0,
              QStringLiteral("alarm line: zone trips %1, oven fault %2")
                  .arg(choice.zoneTrips ? QStringLiteral("on") : QStringLiteral("off"),
                       choice.ovenFault ? QStringLiteral("on") : QStringLiteral("off")));
  SaveRecordSoon(kAlarmLineFile, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Only notes the reason; the next UpdateAlarms() raises or clears the alarm. A different reason
// given while the alarm is active does not change its text.
void NotePublishingLost(const QString& why) { list.publishingLost = why; }
