/*
 * Puts a simulated machine, a virtual clock and a recording presenter behind the program's global
 * hooks, then builds the real program on top of them in a temporary directory. The constructor
 * installs the hooks, start() creates the program and silences its timers, and the destructor
 * undoes this with the program going first. Time moves only when a test fires a tick or
 * runSequences() plays out the sequence timer. The remaining functions prepare and read data
 * files, find controls across the windows and act on modal dialogs.
 */
#include "harness/Harness.h"

#include "journal/Journal.h"
#include "io/PortIo.h"
#include "platform/Registry.h"
#include "dialogs/LogSettingsDialog.h"
#include "dialogs/NamesDialog.h"
#include "setup/SetupRecord.h"
#include "dialogs/SupplySettingsDialog.h"
#include "platform/ErrorHandler.h"
#include "supervision/SupervisionThread.h"
#include "ui/MainControls.h"
#include "state/SupervisionState.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QCloseEvent>
#include <algorithm>
#include <stdexcept>

OvenHarness::OvenHarness(SimConfig config) : sim_(config) {
  previousDir_ = QDir::currentPath();
  QDir::setCurrent(tempDir_.path());
  SetPortBackend(&sim_);
  SetRegistrySource(&sim_);
  SetClock(&clock_);
  SetMessagePresenter(&presenter_);
  // The ratings are looked up in the setup at each call, so a setup loaded or changed later counts
  // without installing the source again.
  sim_.plant().setRatingSource([](int ps) {
    return SupplyRating{Sv().Setup.MaxVoltsTenths[ps], Sv().Setup.MinVolts[ps], Sv().Setup.MaxAmps[ps], Sv().Setup.AmpsRange[ps]};
  });
}

OvenHarness::~OvenHarness() {
  // The hook captures this, so it goes before anything it would use. The program is destroyed
  // next, while the simulated ports, registry, clock and presenter are still installed for its
  // shutdown.
  SetSynchronousTurn({});
  program_.reset();
  timerGate_.reset();
  SetMessagePresenter(nullptr);
  SetClock(nullptr);
  SetRegistrySource(nullptr);
  SetPortBackend(nullptr);
  // Leaves the temporary directory before tempDir_, destroyed after this body, removes it.
  QDir::setCurrent(previousDir_);
}

void OvenHarness::writeDataFile(const QString& name, const std::vector<uint8_t>& bytes) {
  workDir().mkpath(QStringLiteral("data"));
  QFile file(workDir().filePath(QStringLiteral("data/") + name));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void OvenHarness::writeSetup(const std::function<void(TSetupRecord&)>& adjust) {
  TSetupRecord record;
  FillSetupDefaults(record);
  if (adjust) adjust(record);
  writeDataFile(QStringLiteral("kalvix.ini"), EncodeSetup(record));
}

QStringList OvenHarness::dataFilesBesideJournal() const {
  QStringList files = QDir(tempDir_.path() + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  // entryList gives bare names, so any directory part of the journal constants is stripped before
  // comparing.
  for (const QString& journalFile : {kJournalFile, kAliveMarkerFile}) files.removeAll(QFileInfo(journalFile).fileName());
  // The trend history's file and SQLite's own beside it (-wal, -shm, a -journal while it opens).
  files.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("history.sqlite")); });
  return files;
}

// A file that is missing and one that is empty both give an empty vector.
std::vector<uint8_t> OvenHarness::readDataFile(const QString& name) const {
  QFile file(workDir().filePath(QStringLiteral("data/") + name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

namespace {
// Swallows the real-time ticks of the program's timers.
class TimerGate final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // True stops the event, so the timer never emits timeout for it. fireTimer and runSequences
    // emit the signal directly and so bypass this filter.
    return event->type() == QEvent::Timer && qobject_cast<QTimer*>(watched) != nullptr;
  }
};
}  // namespace

bool OvenHarness::start(const MainWindow::PortGrant& grant) {
  timerGate_ = std::make_unique<TimerGate>();
  SetSynchronousTurn([this] { runSequences(); });
  program_ = std::make_unique<OvenProgram>(grant);
  // Only timers that exist by now are reached, so those of a window opened later need their own
  // gateTimers call.
  gateTimers(&program_->supervision());
  gateTimers(&program_->mainWindow());
  return program_->started();
}

void OvenHarness::superviseOnItsOwnThread(RecordWriter::Write write, RecordWriter::Appender append) {
  // Supervision's timers must tick in real time from here on; the main window's stay gated.
  for (QTimer* timer : program_->supervision().findChildren<QTimer*>()) timer->removeEventFilter(timerGate_.get());
  program_->SuperviseOnItsOwnThread(std::move(write), std::move(append));
}

void OvenHarness::gateTimers(const QObject* root) {
  for (QTimer* timer : root->findChildren<QTimer*>()) timer->installEventFilter(timerGate_.get());
}

bool OvenHarness::fireTimer(QTimer* timer) {
  if (!timer || !timer->isActive()) return false;
  QMetaObject::invokeMethod(timer, "timeout");
  return true;
}

bool OvenHarness::close() {
  QCloseEvent event;
  // sendEvent delivers at once, so the event already holds the window's answer on return. It
  // starts out accepted, and a window that refuses to close ignores it.
  QApplication::sendEvent(&program_->mainWindow(), &event);
  if (event.isAccepted()) WaitForJournalWrites();  // as the program's end waits for the journal
  return event.isAccepted();
}

void OvenHarness::runCycle() {
  if (Sv().Timers.Timer1Timer) RunHandler([] { Sv().Timers.Timer1Timer(); });
}

void OvenHarness::runSequences() {
  // Handling events or a tick below can send a command that calls back in here; the outer loop
  // carries on with whatever that command started.
  if (runningSequences_) return;  // a command sent between two ticks
  runningSequences_ = true;
  for (;;) {
    QTimer* timer = Sv().Timers.SequenceTimer;
    if (!timer || !timer->isActive()) break;
    QCoreApplication::processEvents();  // what was queued for supervision meanwhile
    // A queued command may have stopped the timer, so the loop looks again instead of ticking a
    // sequence that has ended.
    if (!timer->isActive()) continue;
    Sleep(static_cast<uint32_t>(timer->interval()));
    timer->stop();  // ticks once; the tick starts it again while the sequence goes on
    QMetaObject::invokeMethod(timer, "timeout");
  }
  runningSequences_ = false;
}

std::vector<PortAccess> OvenHarness::traceSince(std::size_t from) const {
  const auto& trace = sim_.trace();
  // Clamped so an index past the end gives an empty result: with 10 accesses, from 7 returns the
  // last three and from 12 none.
  return {trace.begin() + static_cast<std::ptrdiff_t>(std::min(from, trace.size())), trace.end()};
}

namespace {
// The window a control belongs to: its own window, or that of the nearest widget above a
// control that is no widget (a timer, a menu action).
const QWidget* OwningWindow(const QObject* object) {
  for (; object; object = object->parent())
    if (object->isWidgetType()) return static_cast<const QWidget*>(object)->window();
  return nullptr;
}

QObject* FindInWindow(const QWidget* window, const QString& name, const QMetaObject* type) {
  // findChildren leaves out the window itself, so it is tested separately. The owner check below
  // skips controls of a dialog that is merely a child of this window.
  if (window->objectName() == name && type->cast(const_cast<QWidget*>(window))) return const_cast<QWidget*>(window);
  for (QObject* child : window->findChildren<QObject*>(name))  // depth first, in creation order
    if (type->cast(child) && OwningWindow(child) == window) return child;
  return nullptr;
}
}  // namespace

std::vector<const QWidget*> OvenHarness::SearchOrder() const {
  std::vector<const QWidget*> order;
  if (program_) order.push_back(&program_->mainWindow());
  for (const QWidget* dialog : {static_cast<QWidget*>(SettingsForm), static_cast<QWidget*>(logForm),
                                static_cast<QWidget*>(nameForm)})
    if (dialog) order.push_back(dialog);
  QWidgetList others = QApplication::topLevelWidgets();
  // Qt promises no order for top-level widgets; sorting by name keeps a search repeatable when
  // several windows hold a match.
  std::sort(others.begin(), others.end(), [](const QWidget* a, const QWidget* b) { return a->objectName() < b->objectName(); });
  for (const QWidget* top : others)
    if (std::find(order.begin(), order.end(), top) == order.end()) order.push_back(top);
  return order;
}

QObject* OvenHarness::FindControl(const QString& name, const QMetaObject* type, const QWidget* window) const {
  if (window) return FindInWindow(window, name, type);
  for (const QWidget* top : SearchOrder())
    if (QObject* found = FindInWindow(top, name, type)) return found;
  return nullptr;
}

void OvenHarness::whenModalShown(std::function<void(QWidget*)> action) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [action, poll] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      action(modal);
      *poll = nullptr;
      return;
    }
    // Tries again on the next pass of the event loop, which also turns inside a dialog's exec().
    // The function holds a pointer to itself, and clearing it after the action breaks that cycle.
    QTimer::singleShot(0, [poll] { if (*poll) (*poll)(); });
  };
  QTimer::singleShot(0, [poll] { if (*poll) (*poll)(); });
}

QString DescribeTrace(const std::vector<PortAccess>& trace) {
  QStringList lines;
  for (const PortAccess& a : trace) lines << DescribeAccess(a);
  return lines.join(QLatin1Char('\n'));
}

void RefusingPort::OutW(uint16_t port, uint16_t value) {
  // Thrown before the inner backend is called, so the refused write leaves no effect there; byte
  // writes to the same port still pass.
  if (port == refused_) throw std::runtime_error("Port write refused");
  inner_.OutW(port, value);
}
