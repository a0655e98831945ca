#pragma once
// The alarm list: every condition that must reach people (a tripped zone, a zone still powered
// after its switch-off, an over-temperature, the oven fault, a missing guard, an unreadable
// temperature, a journal not written, a data log failing), from when supervision first sees it until it has both
// cleared and been acknowledged. Supervision judges the conditions each time it publishes its
// status; raising, clearing and acknowledging an alarm are journaled.
//
// The alarm line: over-temperature, an unreadable temperature, a missing guard and a zone still
// powered drive it always (their own rules, AlarmNeeded()); zone trips and the oven fault drive
// it when the operator has chosen so (data/alarms.ini), for as long as such an alarm is active
// and not acknowledged. The line is released at the alarm timer's next tick once nothing holds it.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

enum class AlarmKind {
  ZoneTripped, StillPowered, OverTemperature, OvenFault, Unguarded, TempSensorFault, JournalNotWritten, LoggingFailing,
  HistoryNotWritten, PublishingLost
};

struct Alarm {
  int id = 0;  // from 1, never reused in a run
  AlarmKind kind = AlarmKind::ZoneTripped;
  int zone = 0;  // 0: the oven or the program
  QDateTime raised;
  QString text;  // "Zone 1 tripped: PS 3 read 3.20 V, set 3.00 +/- 0.10"
  bool active = true;
  bool acknowledged = false;
  bool operator==(const Alarm&) const = default;
};

// Which of the optional kinds drive the alarm line.
struct AlarmLineChoice {
  bool zoneTrips = false;
  bool ovenFault = false;
  bool operator==(const AlarmLineChoice&) const = default;
};

// What the published status carries.
struct AlarmsStatus {
  std::vector<Alarm> alarms;  // oldest first
  AlarmLineChoice line;
  bool operator==(const AlarmsStatus&) const = default;
};

// "zone tripped", "still powered", "over-temperature", "oven fault", "unguarded",
// "temperature sensor fault", "journal not written", "logging failing": the kind as published.
QString AlarmKindName(AlarmKind kind);
// "active" or "cleared", then ", acknowledged" or ", not acknowledged".
QString AlarmStateText(const Alarm& alarm);
// Whether the kind drives the alarm line under the choice.
bool DrivesAlarmLine(AlarmKind kind, const AlarmLineChoice& choice);

// Supervision's side, on its thread. Compares the conditions with the list: raises what is new,
// clears what has gone, drops what is cleared and acknowledged, and holds or lets go the alarm
// line for the chosen kinds.
void UpdateAlarms();
AlarmsStatus CurrentAlarms();
// Acknowledges one alarm (by id) or, with 0, every one not yet acknowledged, journaled with
// user. Returns what refused it for the operator (an alarm no longer listed), empty when done.
QString AcknowledgeAlarms(int id, const QString& user);
void SetAlarmLineChoice(const AlarmLineChoice& choice);
// An empty list, the default choice (a new program instance).
void ResetAlarms();

// The operating system's name of the user running the program (getpwuid(geteuid()), else
// $USER, else the user id).
QString CurrentUserName();

// data/alarms.ini: "zone_trips_drive_line" and "oven_fault_drives_line", each "on" or "off".
inline const QString kAlarmLineFile = QStringLiteral("data/alarms.ini");
struct AlarmLineLoad {
  AlarmLineChoice choice;
  std::optional<QString> problem;  // a file not taken: the defaults are used
};
AlarmLineLoad ParseAlarmLineChoice(const QByteArray& contents, const QString& path);
// A missing file is the defaults, silently.
AlarmLineLoad ReadAlarmLineChoice(const QString& path = kAlarmLineFile);
QByteArray EncodeAlarmLineChoice(const AlarmLineChoice& choice);
// Reads the file at start and takes its choice; a problem is shown once, in a box.
void LoadAlarmLineChoice();
// Takes the choice and saves it through the record writer.
void ApplyAlarmLineChoice(const AlarmLineChoice& choice);
// What the program's publishing says of its broker: why it has stopped reaching it, empty once
// it does again (the publishing-lost alarm).
void NotePublishingLost(const QString& why);
