#pragma once
// The program's event journal: every event that changes what the oven does or what the
// operator must know, with its local date and time and its facts, appended to
// data/events.csv as it happens and kept in memory for the Events window and the status line.
// The file is read at start, written and synced, and the alive marker kept fresh, by a thread
// of its own, line after line in order: no call here waits on the disk but the start's
// OpenJournal and the close's ReleaseJournal, each for a bounded time.
//
// Recording never throws and never stops the caller: a journal that cannot be written is
// reported once per outage (a "Journal not written" event in memory and a line on stderr),
// the events go on being kept in memory, and the lines wait for the disk on the writer's
// thread (JournalWriter), written in order once it takes them again; a journal that did not
// open is opened then, one rotated or replaced is opened anew.
#include "journal/JournalFile.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

enum class EventKind {
  ProgramStarted, ProgramClosed, UncleanEnd, GuardSafeState, GuardSafeStateFailed, GuardEnded, GuardBack,
  ZoneStarted, ZoneStopped, ZoneReset, ZoneTripped, PowerUpFailed, PowerDownFailed,
  ZoneStartRequested, ZoneStartRefused, SwitchOffNotConfirmed, SwitchOffConfirmed,
  OverTemperature, OvenFault, OvenFaultCleared, OvenReset, TempControlOn, TempControlOff, VppOn, VppOff,
  MeasurementFailed, MeasurementRecovered,
  SettingsChanged, LoggingStarted, LoggingStopped, MessageShown, JournalNotWritten, TrendHistoryNotWritten,
  PublishingProblem, WindowNotAnswering, WindowAnswering, LoggingFailing, LoggingRecovered,
  AlarmRaised, AlarmCleared, AlarmAcknowledged,
  RunStarted, RunStartRefused, RunSegment, RunPaused, RunResumed, RunAborted, RunEnded, RunNote, RunRecordsNotWritten,
};
inline constexpr int kEventKindCount = static_cast<int>(EventKind::RunRecordsNotWritten) + 1;

// The text of the event column ("Zone tripped").
QString EventName(EventKind kind);
// The kind of an event column text; nullopt for a text of no kind.
std::optional<EventKind> EventKindOf(const QString& name);
// Trips, faults and failures: what the status line shows until something newer of the kind.
bool IsConsequential(EventKind kind);

inline const QString kJournalFile = QStringLiteral("data/events.csv");
// Written about once a minute while the program runs and removed by an orderly close once its
// "Program closed" is on the disk: a marker found at start means the previous run ended
// without one. Like the journal, an ordinary file or nothing: anything else there is refused.
inline const QString kAliveMarkerFile = QStringLiteral("data/events.alive");

// A new run: records the program's start, in memory until the journal is opened (a start-up
// that ends early, for a missing board, leaves no file behind). Times come from CurrentClock().
void BeginJournalRun();
// Opens the journal (paths relative to the working directory), records the end of an
// earlier run that left its marker, then writes the run's events so far. Waits up to 10 s
// for the disk; a journal that did not open (in that time) is opened by the first line after
// the disk lets it.
void OpenJournal(const QString& journalPath = kJournalFile, const QString& markerPath = kAliveMarkerFile);
// The orderly close: recorded (details: what it leaves switched on), and the marker removed
// once that line is on the disk. Does not wait.
void RecordProgramClosed(const QString& details = {});
// Lets go of the files (the program object goes away): waits, once and for at most 3 s, until
// everything recorded is on the disk or its failure is reported on stderr. After it the
// writer thread calls nothing of the program's any more, so the application may go.
void ReleaseJournal();
// Has the marker renewed when a minute has passed since it was last, and the lines waiting
// for the disk tried again every 5 s; does not wait.
void JournalHeartbeat();

// Records an event: kept in memory at once, handed to the journal's writer thread, which
// writes and syncs it without holding up the caller.
void RecordEvent(EventKind kind, int zone, int supply, const QString& details = {});
// Waits until every event recorded so far is in the file or its failure is reported; false
// after timeoutMs. For tests and benchmarks that read the file.
bool WaitForJournalWrites(int timeoutMs = 5000);

// The events of this run and the last ones of earlier runs, oldest first, bounded.
std::deque<JournalLine> RecentEvents();
inline constexpr std::size_t kRecentEventLimit = 5000;
// This run's events after the first cursor of them, in the journal's order (the order they
// were handed to the file, whichever thread recorded them; the events of the start, recorded
// before the file was opened, where they were written), cursor then counting every one so far:
// a reader that starts at 0 and pulls after each listener call sees each event once, in order.
// missed counts those that had left the memory (more than kRecentEventLimit since the pull
// before).
std::vector<JournalLine> JournalLinesSince(uint64_t& cursor, uint64_t& missed);
// The newest consequential event, if any.
std::optional<JournalLine> LatestConsequentialEvent();
// Whether an event of the kind has been recorded in this run.
bool RecordedThisRun(EventKind kind);
// This run's newest event that matches, looking back no further than the newest line equal to
// after (when given); none when there is none.
std::optional<JournalLine> LatestOfThisRun(const std::function<bool(const JournalLine&)>& matches,
                                           const std::optional<JournalLine>& after = std::nullopt);
// Why the journal is not written, empty while it is.
QString JournalProblem();
// The message for the operator when OpenJournal found that the previous run ended without an
// orderly close (when it was last seen, what the guard recorded); empty otherwise.
QString UncleanEndReport();

// Called with every event as it is recorded, after what it records was done, on the recording
// thread and with the journal let go (a view wraps its listener in EachOnThreadOf); remove
// before the receiver goes. A listener that throws is reported on stderr and never reaches the
// recorder's caller.
int AddJournalListener(std::function<void(const JournalLine&)> listener);
void RemoveJournalListener(int id);

// Facts in the journal's wording, for the callers' one-line records.
QString SupplyReading(int ps, double volts, double setVolts, double tolerance);  // "PS 7 read 11.21 V, set 12.00 +/- 0.50"

// Records its event when its scope ends, however it ends: the trip, alarm or switch-off done
// in the scope is carried out first, and one that fails part-way is recorded all the same.
//   { const RecordWhenDone record(EventKind::OvenFault, 0, 0); TripOvenFault(); }
class RecordWhenDone {
 public:
  RecordWhenDone(EventKind kind, int zone, int supply, QString details = {})
      : kind_(kind), zone_(zone), supply_(supply), details_(std::move(details)) {}
  ~RecordWhenDone();
  RecordWhenDone(const RecordWhenDone&) = delete;
  RecordWhenDone& operator=(const RecordWhenDone&) = delete;

 private:
  EventKind kind_;
  int zone_;
  int supply_;
  QString details_;
};
