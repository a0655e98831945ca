#include "app/MainWindow.h"

#include "app/OperatorViews.h"
#include "app/PanelEntries.h"
#include "app/MenuCommands.h"
#include "app/PanelCommands.h"
#include "app/RunViews.h"
#include "app/StatusView.h"
#include "app/UnsupervisedClose.h"
#include "io/Boards.h"
#include "io/Heartbeat.h"
#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "logging/DataLog.h"
#include "oven/Oven.h"
#include "platform/ErrorHandler.h"
#include "platform/HandOver.h"
#include "platform/MessagePresenter.h"
#include "platform/RecordWriter.h"
#include "platform/TerminationRequests.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "supervision/Alarms.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "supervision/SupervisionThread.h"
#include "supervision/SwitchOffAtClose.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"
#include "zones/Zones.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Width of the supply name column beside the readings: room for most 8-character names.
constexpr int kSupplyNameWidth = 56;
// Width of a zone's column: three of them side by side fit a screen 1024 pixels wide.
constexpr int kZoneColumnWidth = 320;

// Names a widget and hands back the same pointer with its own type, so that it can be created,
// named and placed in one expression. FillControlTables() searches for these names, so a name
// changed at its creation must be changed there as well.
template <typename W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent, bool bold = false) {
  auto* button = Named(new QPushButton(caption, parent), name);
  if (bold) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  return button;
}

QLineEdit* ReadOnlyField(const QString& name, const QString& text, int pixels, QWidget* parent) {
  auto* edit = Named(new QLineEdit(text, parent), name);
  edit->setReadOnly(true);
  edit->setFont(PixelFont(edit->font(), pixels));
  return edit;
}

// "°C" behind a temperature box, the degree sign and the C one text in the box's large font.
QWidget* DegreeSign(const QString& name, QWidget* parent) {
  auto* sign = Named(new QLabel(QStringLiteral("°C"), parent), name);
  sign->setFont(PixelFont(sign->font(), 21));
  return sign;
}

// "/srv/oven/data/kalvix.ini (Disk full.)": the files a close could not save, each with why.
QString UnsavedText(const std::vector<RecordWriter::Unsaved>& unsaved) {
  QStringList files;
  for (const RecordWriter::Unsaved& u : unsaved)
    files << QStringLiteral("%1 (%2)").arg(QFileInfo(u.path).absoluteFilePath(),
                                           u.error.isEmpty() ? QStringLiteral("not written in time") : u.error);
  return files.join(QStringLiteral(", "));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kApplicationTitle);
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);  // the window fits a 1024 x 768 screen with a panel and a title bar
  BuildTemperatureControl(central);
  layout->addWidget(central->findChild<QGroupBox*>(QStringLiteral("GroupBox1")));
  auto* zones = new QHBoxLayout;
  for (int z = 1; z <= kZoneCount; ++z) {
    auto* column = new QVBoxLayout;
    column->addWidget(BuildZoneReadings(z));
    column->addWidget(BuildZoneSetup(z));
    column->addStretch();
    zones->addLayout(column);
  }
  layout->addLayout(zones);
  layout->addStretch();
  setCentralWidget(central);
  BuildMenu();
  BuildFlashTimer();
}

MainWindow::~MainWindow() {
  // The callbacks go first: the status sink captures this window and its views, and Qt deletes the
  // child widgets only after this body has ended. Controls is emptied because its pointers lead to
  // those same children.
  SetSequenceObserver({});
  SetStatusSink({});
  SetCommandReplySink({});
  Controls = MainControls{};
}

void MainWindow::BuildTemperatureControl(QWidget* parent) {
  auto* box = Named(new QGroupBox(QStringLiteral("Temperature Control"), parent), QStringLiteral("GroupBox1"));
  auto* row = new QHBoxLayout(box);
  row->setSpacing(4);
  auto* memo = Named(new QPlainTextEdit(box), QStringLiteral("TimeDisplayMemo"));
  memo->setReadOnly(true);
  memo->setFont(PixelFont(memo->font(), 21));
  memo->setFixedSize(300, 36);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row->addWidget(memo);

  row->addWidget(Named(new QLabel(QStringLiteral("Set Temp:"), box), QStringLiteral("Label1")));
  auto* setTemp = Named(new QLineEdit(QStringLiteral("0"), box), QStringLiteral("SetTempEdit"));
  setTemp->setFont(PixelFont(setTemp->font(), 32));
  setTemp->setFixedWidth(70);
  row->addWidget(setTemp);
  row->addWidget(DegreeSign(QStringLiteral("StaticText1"), box));

  row->addWidget(Named(new QLabel(QStringLiteral("Actual Temp:"), box), QStringLiteral("Label2")));
  auto* actual = ReadOnlyField(QStringLiteral("ActualTempEdit"), QStringLiteral("0"), 32, box);
  actual->setFixedWidth(70);
  row->addWidget(actual);
  row->addWidget(DegreeSign(QStringLiteral("StaticText4"), box));

  auto* plates = new QVBoxLayout;
  for (const QString& name : {QStringLiteral("ovenFaultImage"), QStringLiteral("otFaultImage")}) {
    auto* image = Named(new QLabel(box), name);
    image->setFixedSize(129, 49);
    plates->addWidget(image);
  }
  row->addLayout(plates);
  auto* switches = new QGridLayout;
  switches->addWidget(Named(BoldLabel(QStringLiteral("Turn Oven:"), box), QStringLiteral("Label3")), 0, 0);
  switches->addWidget(Button(QStringLiteral("TempOnOffBtn"), QStringLiteral("On"), box, true), 0, 1);
  switches->addWidget(Button(QStringLiteral("OvenResetBtn"), QStringLiteral("Reset"), box), 0, 2);
  switches->addWidget(Named(BoldLabel(QStringLiteral("Turn V++:"), box), QStringLiteral("Label6")), 1, 0);
  switches->addWidget(Button(QStringLiteral("vppButton"), QStringLiteral("On"), box, true), 1, 1);
  for (QPushButton* b : box->findChildren<QPushButton*>()) b->setFixedWidth(64);
  row->addLayout(switches);
  row->addStretch();
}

QGroupBox* MainWindow::BuildZoneReadings(int zone) {
  auto* box = Named(new NameGroupBox(QStringLiteral("Zone %1").arg(zone)), QStringLiteral("zone%1GBox").arg(zone));
  box->setFixedWidth(kZoneColumnWidth);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // as high as its rows need
  auto* grid = new QGridLayout(box);
  const QStringList headings = {QStringLiteral("Set V."), QStringLiteral("Read V."), QStringLiteral("Read I.")};
  for (int col = 0; col < headings.size(); ++col) grid->addWidget(new QLabel(headings[col], box), 0, col + 1, Qt::AlignCenter);
  for (int k = 1; k <= 5; ++k) {
    const int n = 5 * (zone - 1) + k;
    auto* name = Named(new NameLabel(QStringLiteral("PS%1").arg(k), box), QStringLiteral("ps%1Label").arg(n));
    name->setFixedWidth(kSupplyNameWidth);  // a name never takes width from the readings
    grid->addWidget(name, k, 0);
    grid->addWidget(ReadOnlyField(QStringLiteral("PS%1SetDisplaydit").arg(n), QStringLiteral("0.00"), 19, box), k, 1);
    grid->addWidget(ReadOnlyField(QStringLiteral("PS%1ActualVoltageDisplayEdit").arg(n), QStringLiteral("0.00"), 19, box), k, 2);
    grid->addWidget(ReadOnlyField(QStringLiteral("iRead%1Edit").arg(n), QStringLiteral("0.00"), 19, box), k, 3);
  }
  auto* buttons = new QHBoxLayout;
  auto* startStop = Button(QStringLiteral("Zone%1StartStopBtn").arg(zone), QStringLiteral("Start"), box, true);
  auto* reset = Button(QStringLiteral("Zone%1ResetBtn").arg(zone), QStringLiteral("Reset"), box);
  for (QPushButton* b : {startStop, reset}) {
    b->setProperty("Tag", zone);
    b->setFixedWidth(64);
  }
  buttons->addWidget(startStop);
  buttons->addWidget(reset);
  auto* faultLabel = new QLabel(QStringLiteral("Zone Fault"), box);
  faultLabel->setFont(PixelFont(faultLabel->font(), 16, true));
  buttons->addWidget(faultLabel);
  auto* lamp = Named(new QLabel(box), QStringLiteral("zone%1FaultImage").arg(zone));
  lamp->setFixedSize(35, 35);
  lamp->setScaledContents(true);
  lamp->setAttribute(Qt::WA_TranslucentBackground);
  buttons->addWidget(lamp);
  grid->addLayout(buttons, 6, 0, 1, 4);
  return box;
}

QWidget* MainWindow::BuildZoneSetup(int zone) {
  auto* panel = Named(new QFrame, QStringLiteral("zone%1Pnl").arg(zone));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFixedWidth(kZoneColumnWidth);
  panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* grid = new QGridLayout(panel);
  grid->setVerticalSpacing(2);
  grid->addWidget(new QLabel(QStringLiteral("Voltage"), panel), 0, 1, 1, 2, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("Sequence"), panel), 0, 3, 1, 2, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("PS"), panel), 0, 5, Qt::AlignCenter);
  const QStringList headings = {QStringLiteral("Set"), QStringLiteral("Tolerance"), QStringLiteral("Up"),
                                QStringLiteral("Down"), QStringLiteral("Enable")};
  for (int col = 0; col < headings.size(); ++col) grid->addWidget(new QLabel(headings[col], panel), 1, col + 1, Qt::AlignCenter);
  const QStringList steps = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("5")};
  for (int k = 1; k <= 5; ++k) {
    const int n = 5 * (zone - 1) + k;
    grid->addWidget(new QLabel(QStringLiteral("PS%1").arg(k), panel), k + 1, 0);
    auto* voltage = Named(new QLineEdit(QStringLiteral("0.00"), panel), QStringLiteral("PS%1VoltageEdit").arg(n));
    auto* tolerance = Named(new QLineEdit(QStringLiteral("0.00"), panel), QStringLiteral("PS%1Tolerance").arg(n));
    auto* up = Named(new QComboBox(panel), QStringLiteral("PS%1UpBox").arg(n));
    auto* down = Named(new QComboBox(panel), QStringLiteral("PS%1DownBox").arg(n));
    auto* enable = Named(new QCheckBox(panel), QStringLiteral("ps%1Check").arg(n));
    up->addItems(steps);
    down->addItems(steps);
    for (QWidget* w : std::initializer_list<QWidget*>{voltage, tolerance, up, down, enable}) w->setProperty("Tag", n);
    grid->addWidget(voltage, k + 1, 1);
    grid->addWidget(tolerance, k + 1, 2);
    grid->addWidget(up, k + 1, 3);
    grid->addWidget(down, k + 1, 4);
    grid->addWidget(enable, k + 1, 5, Qt::AlignCenter);
  }
  return panel;
}

void MainWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  // File > Quit closes as the window's close box does, asking what the close box asks; its
  // Ctrl+Q works in the program's views as well (never under a dialog).
  QMenu* file = Named(bar->addMenu(QStringLiteral("&File")), QStringLiteral("FileMenu"));
  QAction* quit = Named(file->addAction(QStringLiteral("&Quit")), QStringLiteral("QuitMenuItem"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  QMenu* settings = Named(bar->addMenu(QStringLiteral("Settings")), QStringLiteral("Settings1"));
  Named(settings->addAction(QStringLiteral("&Power Supplies")), QStringLiteral("PowerSupplies1"));
  Named(settings->addAction(QStringLiteral("&Names")), QStringLiteral("Names1"));
  QMenu* logging = Named(bar->addMenu(QStringLiteral("&Logging")), QStringLiteral("Logginh1"));
  Named(logging->addAction(QStringLiteral("&Settings")), QStringLiteral("settings2"));
  Named(logging->addAction(QStringLiteral("S&top Logging")), QStringLiteral("StopLoggin1"));
  Named(logging->addAction(QStringLiteral("S&how Logs")), QStringLiteral("ShowLogs1"));
}

void MainWindow::BuildFlashTimer() {
  // Created without being started; RunStartupSteps() connects it later through
  // ConnectFlashTimer().
  auto* flash = Named(new QTimer(this), QStringLiteral("flashTimer"));
  flash->setInterval(kFlashIntervalMs);
  flash->setTimerType(Qt::PreciseTimer);  // in step with supervision's alarm tick
}

void MainWindow::FillControlTables() {
  MainControls& c = Controls;
  // The widget type is taken from the slot, so a widget is found only when both its name and its
  // type match. The assertion stops a debug build at the first name that has no match.
  const auto find = [this]<typename W>(W*& slot, const QString& name) {
    slot = findChild<W*>(name);
    Q_ASSERT_X(slot, "FillControlTables", qPrintable(name));
  };
  // The tables are indexed by supply number and zone number, both counted from 1, so entry 0 is
  // not filled here.
  for (int n = 1; n <= kPsCount; ++n) {
    find(c.PsVoltageEdits[n], QStringLiteral("PS%1VoltageEdit").arg(n));
    find(c.PsToleranceEdits[n], QStringLiteral("PS%1Tolerance").arg(n));
    find(c.PsUpBoxes[n], QStringLiteral("PS%1UpBox").arg(n));
    find(c.PsDownBoxes[n], QStringLiteral("PS%1DownBox").arg(n));
    find(c.PsEnableChecks[n], QStringLiteral("ps%1Check").arg(n));
    find(c.PsSetDisplays[n], QStringLiteral("PS%1SetDisplaydit").arg(n));
    find(c.PsVoltDisplays[n], QStringLiteral("PS%1ActualVoltageDisplayEdit").arg(n));
    find(c.PsAmpDisplays[n], QStringLiteral("iRead%1Edit").arg(n));
    find(c.PsLabels[n], QStringLiteral("ps%1Label").arg(n));
  }
  for (int z = 1; z <= kZoneCount; ++z) {
    find(c.ZonePanels[z], QStringLiteral("zone%1Pnl").arg(z));
    find(c.ZoneGroupBoxes[z], QStringLiteral("zone%1GBox").arg(z));
    find(c.ZoneFaultImages[z], QStringLiteral("zone%1FaultImage").arg(z));
    find(c.ZoneStartStopBtns[z], QStringLiteral("Zone%1StartStopBtn").arg(z));
    find(c.ZoneResetBtns[z], QStringLiteral("Zone%1ResetBtn").arg(z));
  }
  find(c.TimeDisplayMemo, QStringLiteral("TimeDisplayMemo"));
  find(c.SetTempEdit, QStringLiteral("SetTempEdit"));
  find(c.ActualTempEdit, QStringLiteral("ActualTempEdit"));
  find(c.ovenFaultImage, QStringLiteral("ovenFaultImage"));
  find(c.otFaultImage, QStringLiteral("otFaultImage"));
  find(c.TempOnOffBtn, QStringLiteral("TempOnOffBtn"));
  find(c.OvenResetBtn, QStringLiteral("OvenResetBtn"));
  find(c.vppButton, QStringLiteral("vppButton"));
  find(c.flashTimer, QStringLiteral("flashTimer"));
  find(c.PowerSupplies1, QStringLiteral("PowerSupplies1"));
  find(c.Names1, QStringLiteral("Names1"));
  find(c.settings2, QStringLiteral("settings2"));
  find(c.StopLoggin1, QStringLiteral("StopLoggin1"));
  find(c.ShowLogs1, QStringLiteral("ShowLogs1"));
  c.ovenFaultList = MakePlateList(QStringLiteral("Oven Fault"));
  c.otFaultList = MakePlateList(QStringLiteral("O/T Fault"));
  c.zoneFaultList = MakeZoneLampList();
}

bool MainWindow::FormCreate(const PortGrant& grantPorts) {
  FillControlTables();
  // The assignment is reached only when the steps return. A step that throws leaves
  // startupCompleted_ false, and CloseDown() then leaves the setup file as it is.
  RunHandler([&] { startupCompleted_ = RunStartupSteps(grantPorts); });
  return startupCompleted_;
}

bool MainWindow::RunStartupSteps(const PortGrant& grantPorts) {
  const std::optional<TSetupRecord> loaded = StartUpSupervision(grantPorts);
  if (!loaded) return false;
  PublishStatus();
  const OvenStatus first = LastPublishedStatus();
  ApplySetupToPanel(*loaded);
  for (int n = 1; n <= kPsCount; ++n)
    if (!first.supplies[n].fitted) DisablePsRow(n);
  RenderStatus(first);

  ConnectSupplyRows();
  ConnectPanelCommands([this] { return !closed_; });
  ConnectFlashTimer();
  ConnectMenuCommands();
  auto* views = new OperatorViews(this);
  auto* runViews = runViews_ = new RunViews(
      this, [](const RunCommand& command) { std::visit([](const auto& c) { SendCommand(c); }, command); },
      ProgramRunReports());
  SetStatusSink(LatestOnThreadOf<OvenStatus>(this, [this, views, runViews](const OvenStatus& status) {
    NoteStatusTaken(status.number);
    shownRun_ = status.run;
    RenderStatus(status);
    views->show(status);
    runViews->show(status);
  }));
  SetSequenceObserver(PublishStatus);  // every step of a sequence
  PublishStatus();
  StartMonitoringCycle();  // no monitoring cycle before the ports are initialised
  return true;
}

void MainWindow::DisablePsRow(int n) {
  MainControls& c = Controls;
  for (QWidget* w : std::initializer_list<QWidget*>{c.PsAmpDisplays[n], c.PsVoltDisplays[n], c.PsSetDisplays[n],
                                                    c.PsEnableChecks[n], c.PsDownBoxes[n], c.PsUpBoxes[n],
                                                    c.PsToleranceEdits[n]})
    w->setEnabled(false);
}

void MainWindow::CloseOnSystemRequest() {
  if (closingOnSystemRequest_) return;
  // Counted before the dialogs are closed: if the close question is up, it returns because of this
  // call, and CloseDown() must then find the count changed.
  ++systemRequests_;
  closingOnSystemRequest_ = true;
  CloseModalWindows();
  close();
  // Lowered again because the close may have been refused, for example when the settings could not
  // be saved; a later request can then try again.
  closingOnSystemRequest_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (CloseDown()) {
    InSupervisionAndWait([this] {
      const OutputsLeftOn leftOn = CurrentOutputsLeftOn();
      QString details = LeftOnDetails(leftOn, Sv().Setup);
      if (!switchedOff_.isEmpty())
        details = QStringLiteral("switched off before closing: ") + switchedOff_ + (details.isEmpty() ? QString() : QStringLiteral("; ") + details);
      if (!notSaved_.isEmpty()) details = notSaved_ + (details.isEmpty() ? QString() : QStringLiteral("; ") + details);
      StopDataLog(LogStop::AtClose);  // "Logging stopped", with its file, when it was on
      RecordProgramClosed(details);
    });
    closed_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

// Everything off in supervision, then the close, when everything went off.
void MainWindow::SwitchOffAndClose() {
  // The reply arrives after CloseDown() has refused the first close, and is passed back to the
  // window's thread. When everything went off, close() starts a new close that passes through
  // CloseDown() from the beginning; otherwise the window stays open.
  SwitchEverythingOffOnceIdle([this](bool ok, const QString& switchedOff) {
    RunOn(this, [this, ok, switchedOff] {
      // Stored whatever the result, so that the journal entry of a later close can still name it.
      switchedOff_ = switchedOff;
      if (ok && !closed_) close();  // nothing left that needs asking
    });
  });
}

bool MainWindow::CloseDown() {
  // A start-up that did not complete never writes the setup file: it could overwrite a
  // file that could not be read.
  if (!startupCompleted_) return true;
  // The operator's close asks before it leaves the oven powered with nothing supervising it;
  // a system request (shutdown) has nobody to answer and closes as it always did.
  // A request that comes while the question is up closes the question (the window's own close
  // is already in progress, so the request's close adds nothing) and this close goes on.
  const int systemRequests = systemRequests_;
  if (!closingOnSystemRequest_) {
    OutputsLeftOn outputs;
    InSupervisionAndWait([&outputs] { outputs = CurrentOutputsLeftOn(); });
    const CloseChoice choice = ConfirmUnsupervisedClose(outputs, ShownStatus().setup);
    if (systemRequests_ == systemRequests) {
      if (choice == CloseChoice::KeepOpen) return false;
      if (choice == CloseChoice::SwitchOffAndClose) {
        // The zone being switched, if any, goes to 0 V at once and its sequence ends; the
        // running zones are powered down in order once it has, then the close comes.
        InSupervisionAndWait([] {
          RunHandler([] { EndSequenceForClose(); });
          PublishStatus();
        });
        SwitchOffAndClose();
        return false;
      }
    }
  }
  // A close during a sequence: nothing may be switched on once the window has gone, so the
  // zone being switched goes to 0 V and its sequence ends where it stands. The settings are
  // saved last; the window waits for the disk, supervision does not.
  QString saveError;  // the save was made at once (no writer) and failed
  InSupervisionAndWait([&saveError] {
    RunHandler([] { EndSequenceForClose(); });
    PublishStatus();
    try {
      SaveRecordSoon(SetupFileForSave(), EncodeSetup(Sv().Setup));
    } catch (const std::exception& error) {
      saveError = UnhandledErrorText(error);
    } catch (...) {
      saveError = UnknownErrorText();
    }
  });
  const std::vector<RecordWriter::Unsaved> unsaved =
      saveError.isEmpty() ? FlushRecords(RecordWriter::kFinishMs)
                          : std::vector<RecordWriter::Unsaved>{{SetupFileForSave(), saveError}};
  if (unsaved.empty()) return true;
  if (closingOnSystemRequest_ || systemRequests_ != systemRequests) return CloseWithoutSaving(unsaved);
  // The operator's close is the last chance to keep the settings: the program stays open.
  if (!saveError.isEmpty()) ShowMessage(saveError, kApplicationTitle, MessageIcon::Error);
  else
    ShowMessage(QStringLiteral("The settings could not be saved to %1. The program stays open: close it again to try "
                               "once more.")
                    .arg(UnsavedText(unsaved)),
                kApplicationTitle, MessageIcon::Error);
  return false;
}

// Nobody answers a box at the system's request (shutdown, logout): the close goes on, the
// outputs as it left them, and the files not saved are named on standard error and in the
// journal's "Program closed" (written when the disk takes it).
bool MainWindow::CloseWithoutSaving(const std::vector<RecordWriter::Unsaved>& unsaved) {
  notSaved_ = QStringLiteral("not saved: ") + UnsavedText(unsaved);
  EchoToStandardError({QStringLiteral("The settings could not be saved to %1; the program closes at the system's "
                                      "request without them.")
                           .arg(UnsavedText(unsaved)),
                       kApplicationTitle, MessageIcon::Error});
  return true;
}
