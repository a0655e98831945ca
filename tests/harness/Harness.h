#pragma once
// Builds the whole application on a simulated machine, in a temporary working directory,
// with a virtual clock and captured message boxes. Every widget-level test uses it.
#include "app/OvenProgram.h"
#include "state/SupervisionState.h"
#include "platform/Clock.h"
#include "platform/MessagePresenter.h"
#include "sim/SimMachine.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <vector>

// Records every message box and question instead of showing it; an optional reaction runs
// inside the box's "modal loop" (for example to click something while the box is up). A test
// that makes the program ask gives the answer through onAsk; without it a question gets the
// default answer, No, as an unattended one does.
class RecordingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override {
    boxes.push_back(box);
    if (onShow) onShow(box);
  }
  Answer Ask(const MessageBoxRecord& question, const QString& thirdAnswer) override {
    questions.push_back(question);
    thirdAnswers.push_back(thirdAnswer);
    return onAsk ? onAsk(question) : Answer::No;
  }
  std::vector<MessageBoxRecord> boxes;
  std::vector<MessageBoxRecord> questions;
  std::vector<QString> thirdAnswers;  // of each question, empty for none
  std::function<void(const MessageBoxRecord&)> onShow;
  std::function<Answer(const MessageBoxRecord&)> onAsk;
};

class OvenHarness {
 public:
  // Installs the simulated machine, the virtual clock and the recording presenter and moves
  // into a fresh temporary working directory. The program is started by start().
  explicit OvenHarness(SimConfig config = {});
  ~OvenHarness();
  OvenHarness(const OvenHarness&) = delete;
  OvenHarness& operator=(const OvenHarness&) = delete;

  // Writes bytes as data/kalvix.ini (or another name) before start().
  void writeDataFile(const QString& name, const std::vector<uint8_t>& bytes);
  // Writes a default setup file (so no first-run notice) tuned by adjust.
  void writeSetup(const std::function<void(struct TSetupRecord&)>& adjust = {});
  // Creates the program: main window with its start-up sequence, then the dialogs; grant
  // stands in for the real executable's port grant.
  bool start(const MainWindow::PortGrant& grant = {});
  // From now on supervision runs on its own thread in real time, as in the program: the test
  // installs the steady clock before start() and holds the machine (sim().hold()) to touch it.
  // write, append: how its record writer reaches the disk (files::WriteRecord and
  // files::AppendPieces when empty).
  void superviseOnItsOwnThread(RecordWriter::Write write = {}, RecordWriter::Appender append = {});
  // Asks the main window to close; true when it closed.
  bool close();
  // Runs one monitoring cycle as Timer1 would.
  void runCycle();
  // Runs the sequence in progress to its end in virtual time, as supervision's event loop would:
  // the queued commands, the wait until the next tick, the tick. Runs by itself after every
  // command while supervision is on the test's thread; a command sent meanwhile is carried out
  // between two ticks.
  void runSequences();
  // The program's timers never tick by themselves under the harness (real time would
  // interleave with virtual time); a test fires a tick with fireTimer, which, like a real
  // tick, does nothing while the timer is stopped. Returns whether it ticked.
  bool fireTimer(class QTimer* timer);
  // Holds back the real-time ticks of the timers of a window opened after start() too.
  void gateTimers(const QObject* root);

  OvenProgram& program() { return *program_; }
  MainWindow& mainWindow() { return program_->mainWindow(); }
  SimMachine& sim() { return sim_; }
  const SimMachine& sim() const { return sim_; }
  VirtualClock& clock() { return clock_; }
  RecordingPresenter& messages() { return presenter_; }
  std::vector<MessageBoxRecord>& boxes() { return presenter_.boxes; }
  std::vector<MessageBoxRecord>& questions() { return presenter_.questions; }
  // Every question from now on gets this answer.
  void answerQuestions(Answer answer) {
    presenter_.onAsk = [answer](const MessageBoxRecord&) { return answer; };
  }
  QDir workDir() const { return QDir(tempDir_.path()); }
  std::vector<uint8_t> readDataFile(const QString& name) const;
  // The files in data/ (hidden ones too, by name) other than the event journal's and the trend
  // history's own.
  QStringList dataFilesBesideJournal() const;

  // A control by objectName and type. Without a window it searches the main window first,
  // then the dialogs in the order the program creates them, then any other top-level
  // window; with one it searches that window alone. Null when there is none.
  template <typename W = QWidget>
  W* control(const QString& name, const QWidget* window = nullptr) const {
    return static_cast<W*>(FindControl(name, &W::staticMetaObject, window));
  }

  // The port accesses recorded from index from on.
  std::vector<PortAccess> traceSince(std::size_t from) const;
  std::size_t traceSize() const { return sim_.trace().size(); }

  // Runs action once the next modal dialog is shown (for menu items that open dialogs).
  static void whenModalShown(std::function<void(QWidget* dialog)> action);

 private:
  QObject* FindControl(const QString& name, const QMetaObject* type, const QWidget* window) const;
  std::vector<const QWidget*> SearchOrder() const;

  QTemporaryDir tempDir_;
  QString previousDir_;
  // The state a test reaches before start() and after the program has gone; the program's
  // supervision has its own while it lives.
  OwnedState stateBesideProgram_;
  SimMachine sim_;
  VirtualClock clock_;
  RecordingPresenter presenter_;
  std::unique_ptr<OvenProgram> program_;
  std::unique_ptr<QObject> timerGate_;
  bool runningSequences_ = false;
};

// Installed for its lifetime in front of another backend: passes every access through but
// refuses word writes to one port (throws std::runtime_error "Port write refused"), as a
// failing output write would.
class RefusingPort final : public PortBackend {
 public:
  RefusingPort(PortBackend& inner, uint16_t refused) : inner_(inner), refused_(refused) { SetPortBackend(this); }
  ~RefusingPort() override { SetPortBackend(&inner_); }
  uint8_t InB(uint16_t port) override { return inner_.InB(port); }
  void OutB(uint16_t port, uint8_t value) override { inner_.OutB(port, value); }
  uint16_t InW(uint16_t port) override { return inner_.InW(port); }
  void OutW(uint16_t port, uint16_t value) override;

 private:
  PortBackend& inner_;
  uint16_t refused_;
};

// Readable form of a port trace for failure messages.
QString DescribeTrace(const std::vector<PortAccess>& trace);
