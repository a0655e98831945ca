/*
 * Puts the burn-in run into the main window: a one-line panel, a Run menu and the boxes that ask
 * before a run starts, ends or is taken up again. Each published status comes in through show,
 * which keeps a copy and, when its run part has changed, refreshes the panel and enables the menu
 * items that fit the phase. Clicks go the other way: the handlers read the kept copy, ask where
 * needed and hand a command to the sender. Nothing here changes the run's state itself; the
 * display follows once a later status reports the change.
 */
#include "app/RunViews.h"

#include "dialogs/ProfileEditorDialog.h"
#include "dialogs/RunTexts.h"
#include "platform/Clock.h"
#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "ui/WidgetKit.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

using std::chrono::milliseconds;

RunPanel::RunPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("RunPanel"));
  setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 1, 6, 1);
  row->setSpacing(12);
  row->addWidget(BoldLabel(QStringLiteral("Run:"), this));
  // Each call appends to the row, so the order of the calls below is the order on screen from left
  // to right.
  const auto label = [this, row](const QString& name, int stretch = 0) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);  // the run's and the profile's names as typed
    row->addWidget(l, stretch);
    return l;
  };
  nameLabel = label(QStringLiteral("runNameLabel"));
  QFont bold = nameLabel->font();
  bold.setBold(true);
  nameLabel->setFont(bold);
  profileLabel = label(QStringLiteral("runProfileLabel"));
  segmentLabel = label(QStringLiteral("runSegmentLabel"));
  setPointLabel = label(QStringLiteral("runSetPointLabel"));
  elapsedLabel = label(QStringLiteral("runElapsedLabel"));
  remainingLabel = label(QStringLiteral("runRemainingLabel"));
  // The only label with a stretch factor: it takes the spare width even while empty, which keeps
  // the phase at the right edge.
  holdbackLabel = label(QStringLiteral("runHoldbackLabel"), 1);
  phaseLabel = label(QStringLiteral("runPhaseLabel"));
  holdbackLabel->setStyleSheet(QStringLiteral("color: #a05000;"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  hide();
}

// Without a run the panel is hidden and its labels keep their old texts; they are all rewritten
// before the next run can be seen, as painting waits for the event loop.
void RunPanel::showRun(const RunStatus& run) {
  setVisible(run.phase != RunPhase::None);
  if (run.phase == RunPhase::None) return;
  nameLabel->setText(run.name);
  profileLabel->setText(QStringLiteral("Profile: %1").arg(run.profile));
  // Segments count from 1, so 0 means none is under way: segment 2 of 5 reads "segment 2 of 5",
  // segment 0 reads "5 segments".
  segmentLabel->setText(run.segment > 0 ? QStringLiteral("segment %1 of %2").arg(run.segment).arg(run.segments)
                                        : QStringLiteral("%1 segments").arg(run.segments));
  setPointLabel->setText(QStringLiteral("set point %1").arg(DegreesText(run.setPoint)));
  elapsedLabel->setText(QStringLiteral("elapsed %1").arg(HoursMinutesText(milliseconds(run.elapsedMs))));
  // Rounded up, unlike the elapsed time, so that a part of a minute still to go is not dropped.
  remainingLabel->setText(QStringLiteral("remaining %1").arg(HoursMinutesText(milliseconds(run.remainingMs), MinuteRounding::Up)));
  holdbackLabel->setText(run.holdback ? kHoldbackWaitingText : QString());
  phaseLabel->setText(RunPhaseName(run.phase));
}

// An empty text means the zone can be chosen. stillPowered is tested before the state, so it rules
// a zone out whatever its state says, Stopped included.
QString ZoneUnavailableText(const ZoneStatus& zone) {
  if (zone.stillPowered) return QStringLiteral("tripped, still powered: see to it first");
  switch (zone.state) {
    case ZoneState::Stopped: return {};
    case ZoneState::Tripped: return QStringLiteral("tripped: reset it first");
    case ZoneState::Running: return QStringLiteral("running: stop it first");
    case ZoneState::PoweringUp:
    case ZoneState::PoweringDown: return ZoneStateName(zone.state) + QStringLiteral(": wait until it has stopped");
  }
  return {};
}

StartRunContext StartRunContextOf(const OvenStatus& status, const QDateTime& now) {
  StartRunContext context;
  for (int z = 1; z <= kZoneCount; ++z) {
    RunZoneChoice& zone = context.zones[z];
    zone.name = status.zones[z].name;
    zone.unavailable = ZoneUnavailableText(status.zones[z]);
    for (int k = 1; k <= kPsPerZone; ++k) {
      // Supplies are numbered from 1 through all zones: zone 1 has 1 to kPsPerZone, zone 2 starts
      // at kPsPerZone + 1.
      const SupplyStatus& supply = status.supplies[(z - 1) * kPsPerZone + k];
      // One supply that is both fitted and enabled is enough for the zone; an enabled one that is
      // not fitted does not count.
      zone.suppliesEnabled = zone.suppliesEnabled || (supply.fitted && supply.enabled);
    }
  }
  context.chamberTemp = status.actualTemp;
  context.now = now;
  return context;
}

namespace {
QAction* MenuItem(QMenu* menu, const QString& caption, const QString& name) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  return action;
}
}  // namespace

RunViews::RunViews(QMainWindow* window, RunCommandSender send, RunReports reports)
    : QObject(window), window_(window), send_(std::move(send)), reports_(std::move(reports)) {
  panel_ = new RunPanel(window->centralWidget());
  // The index is that of the layout's last item, which moves down: with four items the panel goes
  // in at 3 and the stretch becomes item 4.
  if (auto* layout = qobject_cast<QVBoxLayout*>(window->centralWidget()->layout()))
    layout->insertWidget(layout->count() - 1, panel_);  // under the zones, above the stretch

  auto* menu = new QMenu(QStringLiteral("&Run"), window);
  menu->setObjectName(QStringLiteral("RunMenu"));
  // The menu is looked up by object name, so renaming ViewMenu would send Run to the end of the
  // bar instead of in front of View.
  const QMenu* view = window->menuBar()->findChild<QMenu*>(QStringLiteral("ViewMenu"));
  if (view) window->menuBar()->insertMenu(view->menuAction(), menu);
  else window->menuBar()->addMenu(menu);
  profiles_ = MenuItem(menu, QStringLiteral("&Profiles"), QStringLiteral("ProfilesMenuItem"));
  menu->addSeparator();
  start_ = MenuItem(menu, QStringLiteral("&Start Run"), QStringLiteral("StartRunMenuItem"));
  pause_ = MenuItem(menu, QStringLiteral("P&ause"), QStringLiteral("PauseRunMenuItem"));
  resume_ = MenuItem(menu, QStringLiteral("&Resume"), QStringLiteral("ResumeRunMenuItem"));
  abort_ = MenuItem(menu, QStringLiteral("A&bort"), QStringLiteral("AbortRunMenuItem"));
  menu->addSeparator();
  report_ = MenuItem(menu, QStringLiteral("Re&port..."), QStringLiteral("RunReportMenuItem"));
  // Set once here, as reports do not depend on the run's phase; ReportClicked relies on it, since
  // it calls both functions without testing them.
  report_->setEnabled(reports_.names && reports_.write);
  connect(profiles_, &QAction::triggered, this, Handler([this] { EditProfiles(window_); }));
  connect(start_, &QAction::triggered, this, Handler([this] { StartRunClicked(); }));
  connect(pause_, &QAction::triggered, this, Handler([this] { send_(command::PauseRun{}); }));
  connect(resume_, &QAction::triggered, this, Handler([this] { send_(command::ResumeRun{}); }));
  connect(abort_, &QAction::triggered, this, Handler([this] { AbortClicked(); }));
  connect(report_, &QAction::triggered, this, Handler([this] { ReportClicked(); }));
  EnableActions();
}

// The comparison must come before the copy is overwritten. The whole status is kept even when the
// run is unchanged, because the Start Run dialog takes zones, supplies and chamber temperature
// from it.
void RunViews::show(const OvenStatus& status) {
  const bool changed = !(status.run == status_.run);
  status_ = status;
  if (!changed) return;
  panel_->showRun(status.run);
  EnableActions();
}

void RunViews::EnableActions() {
  const RunPhase phase = status_.run.phase;
  // Calling an empty std::function throws, so without a sender these four items stay disabled and
  // their handlers cannot be reached.
  const bool sends = static_cast<bool>(send_);
  start_->setEnabled(sends && phase == RunPhase::None);
  pause_->setEnabled(sends && phase == RunPhase::Running);
  resume_->setEnabled(sends && phase == RunPhase::Paused);
  // Abort is also offered while the run is still starting, when it can be neither paused nor
  // resumed.
  abort_->setEnabled(sends && (phase == RunPhase::Starting || phase == RunPhase::Running || phase == RunPhase::Paused));
}

// The dialog gets the status and time as they are at the click; when it returns no request,
// nothing is sent.
void RunViews::StartRunClicked() {
  if (const std::optional<RunRequest> request = AskStartRun(StartRunContextOf(status_, CurrentClock().Now()), window_))
    send_(command::StartRun{*request});
}

// The report of a run chosen from those recorded (the one in progress too, as far as it has
// come), and where it was written or why not.
void RunViews::ReportClicked() {
  const QString caption = QStringLiteral("Run Report");
  const QStringList names = reports_.names();
  if (names.isEmpty()) return ShowMessage(QStringLiteral("No run has been recorded yet."), caption, MessageIcon::Information);
  bool chosen = false;
  // The first name is preselected and the list is not editable, so the result is one of names.
  // Cancelling shows only in chosen, as getItem returns a text then too.
  const QString name = QInputDialog::getItem(window_, caption, QStringLiteral("Run:"), names, 0, false, &chosen);
  if (!chosen) return;
  const RunReportWritten written = reports_.write(name);
  if (written.problem.isEmpty())
    ShowMessage(QStringLiteral("The report of \"%1\" was written:\n%2").arg(name, written.files.join(QLatin1Char('\n'))), caption,
                MessageIcon::Information);
  else
    ShowMessage(QStringLiteral("The report of \"%1\" could not be written: %2").arg(name, written.problem), caption,
                MessageIcon::Error);
}

void RunViews::AbortClicked() {
  const QString question = QStringLiteral("Abort the run \"%1\"?\n\nIts zones are powered down in their order and the "
                                          "profile's end is not waited for.")
                               .arg(status_.run.name);
  if (AskQuestion(question, QStringLiteral("Abort run")) == Answer::Yes) send_(command::AbortRun{});
}

void RunViews::offerInterruptedRun(const InterruptedRunSummary& run) {
  if (!send_) return;  // nothing could carry the answer
  if (window_->isVisible()) {
    // The zero timer lets the caller finish before the box opens. With this as its context, the
    // call is dropped if the views are destroyed first; run is captured by value because the
    // caller's object may be gone by then.
    QTimer::singleShot(0, this, [this, run] { AskAboutInterruptedRunNow(run); });
    return;
  }
  // Once the window has been shown: the box stands in front of what it speaks of.
  struct ShownWatcher : QObject {
    std::function<void()> shown;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show && shown) {
        // Emptying shown makes this happen once, even if another Show event arrives before
        // deleteLater takes effect. The timer's context is the parent, not the watcher, whose
        // deletion would otherwise cancel the question.
        QTimer::singleShot(0, parent(), std::exchange(shown, {}));
        deleteLater();
      }
      // The event is only observed; returning true would keep it from the window.
      return false;
    }
  };
  auto* watcher = new ShownWatcher;
  // The parent owns the watcher, so it is freed with the views if the window is never shown.
  watcher->setParent(this);
  watcher->shown = [this, run] { AskAboutInterruptedRunNow(run); };
  window_->installEventFilter(watcher);
}

// Every answer but Resume ends the interrupted run, so one of the two commands is sent however the
// box is answered.
void RunViews::AskAboutInterruptedRunNow(const InterruptedRunSummary& run) {
  if (AskAboutInterruptedRun(run) == InterruptedRunChoice::Resume) send_(command::ResumeInterruptedRun{});
  else send_(command::EndInterruptedRun{});
}
