#include "journal/Journal.h"

#include "journal/AliveMarker.h"
#include "journal/JournalWriter.h"
#include "journal/UncleanEnd.h"

#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/MessagePresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <array>
#include <exception>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {
struct KindInfo {
  const char* name;
  bool consequential;
};

constexpr std::array<KindInfo, kEventKindCount> kKinds = {{
    {"Program started", false},     {"Program closed", false},       {"Previous run ended unexpectedly", true},
    {"Guard set the safe state", true}, {"Guard's safe state incomplete", true},
    {"Guard ended", true},          {"Guard running again", false},
    {"Zone started", false},        {"Zone stopped", false},         {"Zone reset", false},
    {"Zone tripped", true},         {"Power-up failed", true},       {"Power-down failed", true},
    {"Zone start requested", false}, {"Zone start refused", false},  {"Switch-off not confirmed", true},
    {"Switch-off confirmed", false},
    {"Over-temperature", true},     {"Oven fault", true},            {"Oven fault cleared", false},
    {"Oven reset", false},          {"Temperature control on", false}, {"Temperature control off", false},
    {"V++ on", false},              {"V++ off", false},              {"Measurement failed", true},
    {"Measurement recovered", false}, {"Settings changed", false},   {"Logging started", false},
    {"Logging stopped", false},     {"Message shown", false},        {"Journal not written", true},
    {"Trend history not written", true}, {"Publishing problem", true},
    {"Window not answering", true}, {"Window answering again", false},
    {"Logging failing", true},      {"Logging recovered", false},
    {"Alarm raised", false},        {"Alarm cleared", false},        {"Alarm acknowledged", false},
    {"Run started", false},         {"Run start refused", false},    {"Run segment", false},
    {"Run paused", false},          {"Run resumed", false},          {"Run aborted", true},
    {"Run ended", false},           {"Run note", false},             {"Run records not written", true},
}};

constexpr uint32_t kHeartbeatMs = 60000;
// While lines wait for a disk that did not take them, they are tried again this often (and
// before every new line).
constexpr uint32_t kRetryMs = 5000;
// How long the start waits for the journal's disk to read and open it, and the close (once,
// for everything still queued) to take the last lines and remove the marker.
constexpr int kOpenWaitMs = 10000;
constexpr int kCloseWaitMs = 3000;

void CollectWriteResults();
void PostCollect();

struct JournalState {
  // From OpenJournal to ReleaseJournal; shared with a wait that runs outside the lock.
  std::shared_ptr<JournalWriter> writer;
  QString markerPath;
  bool markerQueued = false;  // the marker is kept fresh this run
  uint32_t lastBeat = 0;
  uint32_t lastRetry = 0;
  bool reportedProblem = false;  // in an outage: lines wait for the disk, told once
  bool reportedMarkerProblem = false;
  QString problem;
  std::deque<JournalLine> recent;
  std::optional<JournalLine> latestConsequential;  // of those kept in recent, or since
  std::vector<JournalLine> pending;  // recorded before the file was opened
  std::map<int, std::function<void(const JournalLine&)>> listeners;
  QString uncleanEndMessage;  // for the operator, when the previous run ended without a close
  int nextListener = 1;
  std::recursive_mutex mutex;
  int depth = 0;                    // entry points inside one another on the holding thread
  std::vector<JournalLine> untold;  // remembered, not yet told to the listeners
  // This run's lines in the journal's order (as handed to the file; a line only kept in memory
  // where it was remembered), the newest kRecentEventLimit of them; fed counts them all.
  std::deque<JournalLine> feed;
  uint64_t fed = 0;
  std::array<bool, kEventKindCount> kindsFed{};  // of this run
};

// Never destroyed: no static destructor of the journal runs at the process's end, and its
// writer's thread has ended with ReleaseJournal.
JournalState& State() {
  static JournalState& state = *new JournalState;
  return state;
}

QDateTime NowToTheSecond() {
  QDateTime now = CurrentClock().Now();
  now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  return now;
}

// Keeps a line in memory, within the bound. Only this run's lines can become the latest
// consequential event: an earlier run's is never shown as current.
void Keep(const JournalLine& line, bool thisRun = true) {
  JournalState& s = State();
  s.recent.push_back(line);
  while (s.recent.size() > kRecentEventLimit) s.recent.pop_front();
  const std::optional<EventKind> kind = EventKindOf(line.event);
  if (thisRun && kind && IsConsequential(*kind)) s.latestConsequential = line;
}

void Feed(const JournalLine& line) {
  JournalState& s = State();
  s.feed.push_back(line);
  ++s.fed;
  if (const std::optional<EventKind> kind = EventKindOf(line.event)) s.kindsFed[static_cast<std::size_t>(*kind)] = true;
  while (s.feed.size() > kRecentEventLimit) s.feed.pop_front();
}

void ForgetKept() {
  State().recent.clear();
  State().latestConsequential.reset();
}

using Listener = std::function<void(const JournalLine&)>;

void Tell(const std::vector<Listener>& listeners, const std::vector<JournalLine>& lines) {
  for (const JournalLine& line : lines)
    for (const Listener& listener : listeners) {
      try {
        listener(line);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "Event journal: a view of \"%s\" failed: %s\n", qPrintable(line.event), error.what());
      } catch (...) {
        std::fprintf(stderr, "Event journal: a view of \"%s\" failed\n", qPrintable(line.event));
      }
    }
}

// Every entry point holds the journal: supervision's thread records, the window's reads and
// records its messages, the application's event loop collects the writer's results. The
// listeners are told once the outermost entry lets go, so a view never holds up a recorder.
class Access {
 public:
  Access() : lock_(State().mutex) { ++State().depth; }
  ~Access() {
    JournalState& s = State();
    std::vector<JournalLine> lines;
    std::vector<Listener> listeners;
    if (--s.depth == 0 && !s.untold.empty()) {
      lines.swap(s.untold);
      for (const auto& [id, listener] : s.listeners) listeners.push_back(listener);
    }
    lock_.unlock();
    Tell(listeners, lines);
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

void Remember(const JournalLine& line) {
  Keep(line);
  State().untold.push_back(line);
}

// Makes the program's thread collect the writer's results soon, when it has an event loop.
void PostCollect() {
  if (QCoreApplication* app = QCoreApplication::instance())
    PostTo(app, [] {
      const Access access;
      CollectWriteResults();
    });
}

void Report(const QString& problem) {
  std::fprintf(stderr, "Event journal not written: %s\n", qPrintable(problem));
  const JournalLine line{NowToTheSecond(), 0, 0, EventName(EventKind::JournalNotWritten), problem};
  Remember(line);
  Feed(line);
}

// The first failure of an outage is reported; it ends when every line handed over is on the
// disk. The marker's failures are reported apart from the lines', the same way.
void NoteWrite(const JournalWriter::Result& result) {
  JournalState& s = State();
  if (result.of == JournalWriter::Result::Of::Marker) {
    if (!result.written && !s.reportedMarkerProblem) Report(result.error);
    s.reportedMarkerProblem = !result.written;
    return;
  }
  if (result.written) {
    s.reportedProblem = false;
    s.problem.clear();
    return;
  }
  s.problem = result.error;
  if (s.reportedProblem) return;
  s.reportedProblem = true;
  Report(s.problem);
}

void CollectWriteResults() {
  if (!State().writer) return;
  for (const JournalWriter::Result& result : State().writer->TakeResults()) NoteWrite(result);
}

// Hands a line to the writer; a writer far behind (a disk that does not answer) counts it
// instead, and writes the count in its place later.
void WriteLine(const JournalLine& line) {
  Feed(line);
  if (!State().writer->Append(line)) NoteWrite({false, JournalWriter::QueueFullText()});
}

void QueueMarker() {
  JournalState& s = State();
  s.lastBeat = RealTickCount();
  if (s.writer) s.writer->WriteMarker(NowToTheSecond());  // a full queue: the next minute tries again
}
}  // namespace

QString EventName(EventKind kind) { return QString::fromUtf8(kKinds.at(static_cast<std::size_t>(kind)).name); }

std::optional<EventKind> EventKindOf(const QString& name) {
  for (int k = 0; k < kEventKindCount; ++k)
    if (name == QLatin1String(kKinds.at(static_cast<std::size_t>(k)).name)) return static_cast<EventKind>(k);
  return std::nullopt;
}

bool IsConsequential(EventKind kind) { return kKinds.at(static_cast<std::size_t>(kind)).consequential; }

void BeginJournalRun() {
  const Access access;
  ReleaseJournal();
  ForgetKept();
  JournalState& s = State();
  s.feed.clear();
  s.fed = 0;
  s.kindsFed = {};
  SetMessageObserver([](const MessageBoxRecord& box) { RecordEvent(EventKind::MessageShown, 0, 0, box.text); });
  RecordEvent(EventKind::ProgramStarted, 0, 0, QStringLiteral("process %1").arg(QCoreApplication::applicationPid()));
}

void OpenJournal(const QString& journalPath, const QString& markerPath) {
  const Access access;
  JournalState& s = State();
  ForgetKept();  // this run's events so far are the pending ones, kept again after the file's
  if (!s.writer) s.writer = std::make_shared<JournalWriter>(PostCollect);
  const JournalWriter::Opened opened = s.writer->Open(journalPath, markerPath, kRecentEventLimit, kOpenWaitMs);
  for (const JournalLine& line : opened.earlier) Keep(line, false);
  s.markerPath = markerPath;
  NoteWrite(opened.result);  // a journal not opened now is opened with the first line it can take
  s.uncleanEndMessage.clear();
  if (opened.lastSeen) {
    RecordEvent(EventKind::UncleanEnd, 0, 0, QStringLiteral("last seen alive %1").arg(*opened.lastSeen));
    const QDateTime lastSeenTime = QDateTime::fromString(*opened.lastSeen, kAliveMarkerTimeFormat);
    const QString guardLog = QFileInfo(markerPath).dir().filePath(QFileInfo(kGuardLogFile).fileName());
    s.uncleanEndMessage = UncleanEndMessage(*opened.lastSeen, GuardRecordAfter(lastSeenTime, opened.earlier, guardLog));
  }
  for (const JournalLine& line : std::exchange(s.pending, {})) {
    WriteLine(line);
    Keep(line);
  }
  s.markerQueued = true;
  QueueMarker();
}

void RecordProgramClosed(const QString& details) {
  const Access access;
  RecordEvent(EventKind::ProgramClosed, 0, 0, details);
  JournalState& s = State();
  if (s.markerQueued && s.writer) s.writer->RemoveMarkerOnceWritten();
  s.markerQueued = false;
}

void ReleaseJournal() {
  const Access access;
  JournalState& s = State();
  SetMessageObserver({});
  if (s.writer && !s.markerPath.isEmpty()) {
    if (!s.writer->Close(kCloseWaitMs))
      std::fprintf(stderr, "Event journal: the disk did not take the last lines within %d s\n", kCloseWaitMs / 1000);
    else if (const JournalWriter::Left left = s.writer->LeftUnwritten(); left.events > 0)
      std::fprintf(stderr, "Event journal: %zu events were not written: %s\n", left.events, qPrintable(left.error));
  }
  CollectWriteResults();
  s.writer.reset();  // its thread ends here, or is left running when the disk holds it
  s.pending.clear();
  s.markerPath.clear();
  s.markerQueued = false;
  s.reportedProblem = false;
  s.reportedMarkerProblem = false;
  s.problem.clear();
}

void JournalHeartbeat() {
  const Access access;
  JournalState& s = State();
  if (s.markerQueued && RealTickCount() - s.lastBeat >= kHeartbeatMs) QueueMarker();
  CollectWriteResults();
  if (s.writer && s.reportedProblem && RealTickCount() - s.lastRetry >= kRetryMs) {
    s.lastRetry = RealTickCount();
    s.writer->Retry();
  }
}

void RecordEvent(EventKind kind, int zone, int supply, const QString& details) {
  const Access access;
  JournalState& s = State();
  const JournalLine line{NowToTheSecond(), zone, supply, EventName(kind), details};
  CollectWriteResults();  // the earlier lines' problems come first
  if (s.writer) WriteLine(line);
  else s.pending.push_back(line);
  Remember(line);
}

bool WaitForJournalWrites(int timeoutMs) {
  std::shared_ptr<JournalWriter> writer;
  {
    const Access access;
    writer = State().writer;
  }
  const bool written = !writer || writer->WaitUntilWritten(timeoutMs);
  const Access access;
  CollectWriteResults();
  return written;
}

std::vector<JournalLine> JournalLinesSince(uint64_t& cursor, uint64_t& missed) {
  const Access access;
  const JournalState& s = State();
  const uint64_t first = s.fed - s.feed.size();  // the number of the oldest line still kept
  missed = cursor < first ? first - cursor : 0;
  std::vector<JournalLine> lines(s.feed.begin() + static_cast<std::ptrdiff_t>(std::max(cursor, first) - first), s.feed.end());
  cursor = s.fed;
  return lines;
}

bool RecordedThisRun(EventKind kind) {
  const Access access;
  return State().kindsFed.at(static_cast<std::size_t>(kind));
}

std::optional<JournalLine> LatestOfThisRun(const std::function<bool(const JournalLine&)>& matches,
                                           const std::optional<JournalLine>& after) {
  const Access access;
  const std::deque<JournalLine>& feed = State().feed;
  for (auto line = feed.rbegin(); line != feed.rend(); ++line) {
    if (after && *line == *after) return std::nullopt;
    if (matches(*line)) return *line;
  }
  return std::nullopt;
}

std::deque<JournalLine> RecentEvents() {
  const Access access;
  return State().recent;
}

std::optional<JournalLine> LatestConsequentialEvent() {
  const Access access;
  return State().latestConsequential;
}

QString JournalProblem() {
  const Access access;
  return State().problem;
}

QString UncleanEndReport() {
  const Access access;
  return State().uncleanEndMessage;
}

int AddJournalListener(std::function<void(const JournalLine&)> listener) {
  const Access access;
  JournalState& s = State();
  s.listeners[s.nextListener] = std::move(listener);
  return s.nextListener++;
}

void RemoveJournalListener(int id) {
  const Access access;
  State().listeners.erase(id);
}

QString SupplyReading(int ps, double volts, double setVolts, double tolerance) {
  return QStringLiteral("PS %1 read %2 V, set %3 +/- %4")
      .arg(ps)
      .arg(volts, 0, 'f', 2)
      .arg(setVolts, 0, 'f', 2)
      .arg(tolerance, 0, 'f', 2);
}

RecordWhenDone::~RecordWhenDone() {
  try {
    RecordEvent(kind_, zone_, supply_, details_);
  } catch (...) {  // out of memory: the action is done, the line is lost
    std::fprintf(stderr, "Event journal: \"%s\" not recorded\n", qPrintable(EventName(kind_)));
  }
}
