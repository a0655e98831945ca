/*
 * Turns the latest oven status and the journal into the status bar texts and the zone state
 * labels, and adds the View menu. show() stores each status, and refresh() rebuilds the texts from
 * that copy, from the journal and from what is typed in the window. A repeating timer and new
 * journal lines call refresh() too, so a countdown or a fault text moves on without a new status.
 * The zone group boxes in Controls must exist, with their grid layouts, before an OperatorViews is
 * made.
 */
#include "app/OperatorViews.h"

#include "app/PanelEntries.h"

#include "app/AlarmsWindow.h"
#include "app/EventsWindow.h"
#include "app/TrendsWindow.h"
#include "journal/Journal.h"
#include "platform/HandOver.h"
#include "oven/Oven.h"
#include "platform/Clock.h"
#include "setup/SupplyNames.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {
QString LoggingText(const OvenStatus& status) {
  if (!status.logging) return QStringLiteral("Not logging");
  // A failure takes the place of the next line's time for as long as its text is set, although
  // logging is still on.
  if (!status.logFailure.isEmpty())
    return QStringLiteral("Logging failing since %1: %2: %3")
        .arg(status.logFailingSince.toString(QStringLiteral("HH:mm:ss")), status.logFile, status.logFailure);
  return QStringLiteral("Logging to %1, next line %2").arg(status.logFile, status.nextLogLine.toString(QStringLiteral("HH:mm:ss")));
}

// The set point the oven has, and a different one typed since, which it takes at the next On.
QString SetPointText(const OvenStatus& status) {
  if (!status.tempControlOn || !Controls.SetTempEdit) return {};
  QString text = QStringLiteral("Oven set point %1 °C").arg(status.setTemp);
  const QString typed = Controls.SetTempEdit->text().trimmed();
  // Compared as text, not as numbers: with a set point of 80, a typed "080" or an emptied box
  // counts as not yet applied.
  if (typed != QString::number(status.setTemp)) text += QStringLiteral(" (%1 typed, not yet applied)").arg(typed);
  if (!status.cooling.isEmpty()) text += QStringLiteral("; ") + status.cooling;
  return text;
}
}  // namespace

QString ZoneStateText(const ZoneStatus& zone) {
  // Tested before the state, so a zone that still has power never reads as merely tripped or
  // reset.
  if (zone.stillPowered) return QStringLiteral("tripped, still powered");
  if (zone.state == ZoneState::Stopped && !zone.resetBy.isEmpty()) return QStringLiteral("reset by ") + zone.resetBy;
  return ZoneStateName(zone.state);
}

// Empty when no zone is in a sequence (zone 0), which lets refresh() show the latest fault
// instead. Step 0 gives the zone and direction alone, such as "Zone 2 powering up".
QString SequenceText(const SequenceProgress& p, uint32_t now, const TSetupRecord& names) {
  if (p.zone == 0) return {};
  QString text = QStringLiteral("Zone %1 %2").arg(p.zone).arg(p.poweringUp ? QStringLiteral("powering up") : QStringLiteral("powering down"));
  if (p.step == 0) return text;
  text += QStringLiteral(": step %1").arg(p.step);
  if (p.pausing) {
    // The signed difference keeps this right when the tick counter wraps: with now at 0xFFFFFF00
    // and pauseEnd at 100, 356 ms are left. A pause end already passed gives a negative difference
    // and shows as 0 instead of a huge unsigned number.
    const uint32_t left = static_cast<int32_t>(p.pauseEnd - now) > 0 ? p.pauseEnd - now : 0;
    // The integer division must come before the one by 10.0: 1201 ms becomes 13 tenths, shown as
    // 1.3. Even 1 ms shows as 0.1, so 0.0 appears only once the pause is over.
    return text + QStringLiteral(", pause %1 s left").arg((left + 99) / 100 / 10.0, 0, 'f', 1);  // tenths, rounded up
  }
  return text + QStringLiteral(", %1 settling").arg(SupplyLabel(p.supply, names));
}

QString EventStatusText(const JournalLine& line, const TSetupRecord& names) {
  QString head = line.event;
  // The zone number goes inside a text that already starts with "Zone ": "Zone tripped" for zone 3
  // becomes "Zone 3 tripped". Other texts get "Zone 3: " in front, and lines without a zone stay
  // as they are.
  if (line.zone > 0 && line.event.startsWith(QStringLiteral("Zone ")))
    head = QStringLiteral("Zone %1 %2").arg(line.zone).arg(line.event.mid(5));
  else if (line.zone > 0)
    head = QStringLiteral("Zone %1: %2").arg(line.zone).arg(line.event);
  QString text = head + QLatin1Char(' ') + line.when.toString(QStringLiteral("HH:mm:ss"));
  if (!line.details.isEmpty()) text += QStringLiteral(": ") + WithSupplyLabels(line.details, names);
  return text;
}

namespace {
// The event that ends a trip, fault or failure of its kind (of the same zone, for a zone's);
// none for those that stay until something newer.
std::optional<EventKind> EndedBy(EventKind kind) {
  switch (kind) {
    case EventKind::ZoneTripped:
    case EventKind::PowerUpFailed:
    case EventKind::PowerDownFailed: return EventKind::ZoneReset;
    case EventKind::SwitchOffNotConfirmed: return EventKind::SwitchOffConfirmed;
    case EventKind::OverTemperature: return EventKind::OvenReset;
    case EventKind::OvenFault: return EventKind::OvenFaultCleared;
    case EventKind::MeasurementFailed: return EventKind::MeasurementRecovered;
    case EventKind::GuardEnded: return EventKind::GuardBack;
    case EventKind::WindowNotAnswering: return EventKind::WindowAnswering;
    case EventKind::LoggingFailing: return EventKind::LoggingRecovered;
    default: return std::nullopt;
  }
}

bool Is(const JournalLine& line, EventKind kind, int zone) { return line.event == EventName(kind) && line.zone == zone; }

// The event that has ended this one since it was recorded; none while it lasts.
std::optional<JournalLine> EndOf(const JournalLine& fault) {
  // An event text that matches no kind has no ending event, so it is treated as still lasting.
  const std::optional<EventKind> kind = EventKindOf(fault.event);
  const std::optional<EventKind> end = kind ? EndedBy(*kind) : std::nullopt;
  if (!end) return std::nullopt;
  return LatestOfThisRun([&](const JournalLine& line) { return Is(line, *end, fault.zone); }, fault);
}

// The latest trip of a zone that is still tripped, the lowest zone first.
std::optional<JournalLine> LatchedZoneTrip(const OvenStatus& status) {
  for (int z = 1; z <= kZoneCount; ++z) {
    if (status.zones[z].state != ZoneState::Tripped) continue;
    const auto trip = LatestOfThisRun([z](const JournalLine& line) {
      return Is(line, EventKind::ZoneTripped, z) || Is(line, EventKind::PowerDownFailed, z) ||
             Is(line, EventKind::SwitchOffNotConfirmed, z);
    });
    // A tripped zone with no such line in the journal is passed over, and the next tripped zone is
    // tried.
    if (trip) return trip;
  }
  return std::nullopt;
}
}  // namespace

// A fault that still lasts is shown as it is. Once it has ended, an older trip of a zone that is
// still tripped comes first, and only without one is the ended fault shown with the time it
// cleared.
QString LatestFaultText(const OvenStatus& status) {
  const std::optional<JournalLine> latest = LatestConsequentialEvent();
  if (!latest) return {};
  const std::optional<JournalLine> end = EndOf(*latest);
  if (!end) return EventStatusText(*latest, status.setup);
  // If zone 2 trips and a later over-temperature is then reset, the line goes back to zone 2's
  // trip. When the trip found is the ended event itself, it falls through to the cleared text.
  if (const std::optional<JournalLine> trip = LatchedZoneTrip(status); trip && !(*trip == *latest))
    return EventStatusText(*trip, status.setup);
  return EventStatusText(*latest, status.setup) + QStringLiteral(" (cleared %1)").arg(end->when.toString(QStringLiteral("HH:mm:ss")));
}

OperatorViews::OperatorViews(QMainWindow* window) : QObject(window), window_(window) {
  QStatusBar* bar = window->statusBar();
  bar->setObjectName(QStringLiteral("StatusLine"));
  message_ = new QLabel(bar);
  message_->setObjectName(QStringLiteral("StatusMessage"));
  // Plain text, because journal details and file names must appear literally and not be read as
  // markup.
  message_->setTextFormat(Qt::PlainText);
  setPoint_ = new QLabel(bar);
  setPoint_->setObjectName(QStringLiteral("StatusSetPoint"));
  setPoint_->setTextFormat(Qt::PlainText);
  logging_ = new QLabel(bar);
  logging_->setObjectName(QStringLiteral("StatusLogging"));
  logging_->setTextFormat(Qt::PlainText);
  alarms_ = new QLabel(bar);
  alarms_->setObjectName(QStringLiteral("StatusAlarms"));
  alarms_->setTextFormat(Qt::PlainText);
  // The stretch of 1 gives the message the width that the three permanent labels leave.
  bar->addWidget(message_, 1);
  bar->addPermanentWidget(alarms_);
  bar->addPermanentWidget(setPoint_);
  bar->addPermanentWidget(logging_);

  for (int z = 1; z <= kZoneCount; ++z) {
    QGroupBox* box = Controls.ZoneGroupBoxes[z];
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    zoneStates_[z] = new QLabel(box);
    zoneStates_[z]->setObjectName(QStringLiteral("zone%1StateLabel").arg(z));
    // Adds a row below the existing ones, across all columns, so the box's layout must be complete
    // by now.
    grid->addWidget(zoneStates_[z], grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignRight);
  }

  QMenu* view = window->menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("ViewMenu"));
  QAction* events = view->addAction(QStringLiteral("&Events"));
  events->setObjectName(QStringLiteral("EventsMenuItem"));
  QAction* trends = view->addAction(QStringLiteral("&Trends"));
  trends->setObjectName(QStringLiteral("TrendsMenuItem"));
  connect(events, &QAction::triggered, this, [window] { ShowSingleWindow<EventsWindow>(window); });
  connect(trends, &QAction::triggered, this, [window] { ShowSingleWindow<TrendsWindow>(window); });
  QAction* alarms = view->addAction(QStringLiteral("&Alarms"));
  alarms->setObjectName(QStringLiteral("AlarmsMenuItem"));
  connect(alarms, &QAction::triggered, this, [window] { ShowSingleWindow<AlarmsWindow>(window); });

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("StatusTimer"));
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &OperatorViews::refresh);
  timer_->start();
  // Goes through EachOnThreadOf because refresh() touches widgets, which Qt allows only on the GUI
  // thread. The line itself is ignored, as refresh() looks the journal up again.
  listener_ = AddJournalListener(EachOnThreadOf<JournalLine>(this, [this](const JournalLine&) { refresh(); }));
  refresh();
}

// The listener's function holds this object's pointer, so it must not outlive the object.
OperatorViews::~OperatorViews() { RemoveJournalListener(listener_); }

void OperatorViews::show(const OvenStatus& status) {
  // Both comparisons need the previous status, so they come before status_ is overwritten. Changes
  // other than in the sequence or the alarms wait for the next timer tick or journal line.
  const bool stepChanged = !(status.sequence == status_.sequence);
  const bool alarmsChanged = !(status.alarms == status_.alarms);
  status_ = status;
  if (stepChanged) refreshNow();
  else if (alarmsChanged) refresh();
}

void OperatorViews::refreshNow() {
  refresh();
  // repaint() draws at once instead of waiting for the event loop, so a new step is visible even
  // if the caller keeps this thread busy afterwards.
  if (window_->isVisible()) window_->statusBar()->repaint();
  for (int z = 1; z <= kZoneCount; ++z)
    if (zoneStates_[z]->isVisible()) zoneStates_[z]->repaint();
}

void OperatorViews::refresh() {
  QString message = SequenceText(status_.sequence, TickCount(), status_.setup);
  if (message.isEmpty()) message = LatestFaultText(status_);
  // The unguarded warning goes in front of whatever else is shown, so a line cut short loses the
  // other text first.
  if (status_.unguarded) message = kUnguardedStatus + (message.isEmpty() ? QString() : QStringLiteral(" | ") + message);
  message_->setText(message);
  message_->setToolTip(message.isEmpty() ? QString() : PlainToolTip(message));  // whole, where the line cuts it short
  logging_->setText(LoggingText(status_));
  alarms_->setText(AlarmCountText(status_.alarms));
  setPoint_->setText(SetPointText(status_));
  for (int z = 1; z <= kZoneCount; ++z)
    zoneStates_[z]->setText(ZoneStateText(status_.zones[z]));
  ShowUnappliedEntries();
}

void OperatorViews::ShowUnappliedEntries() {
  if (!Controls.PsVoltageEdits[1]) return;  // the main window's controls are gone
  const std::vector<QWidget*> unapplied = UnappliedEntries(status_);
  const auto isUnapplied = [&unapplied](QWidget* entry) {
    return std::find(unapplied.begin(), unapplied.end(), entry) != unapplied.end();
  };
  const MainControls& c = Controls;
  for (int n = 1; n <= kPsCount; ++n) {
    // Entries that are not in the list are passed as false, so a mark set by an earlier refresh
    // goes away once the value is applied.
    for (QWidget* entry : std::initializer_list<QWidget*>{c.PsVoltageEdits[n], c.PsToleranceEdits[n], c.PsEnableChecks[n]})
      MarkNotApplied(entry, isUnapplied(entry));
    MarkNotApplied(c.PsUpBoxes[n], isUnapplied(c.PsUpBoxes[n]), QStringLiteral("the zone's next power-up takes it"));
    MarkNotApplied(c.PsDownBoxes[n], isUnapplied(c.PsDownBoxes[n]), QStringLiteral("the zone's next power-down takes it"));
  }
}
