/*
 * Shows the simulated oven's supplies, chamber, lines and watchdog relay, and sets faults on them.
 * A timer calls refresh, which reads the plant afresh each time, while the controls write to the
 * plant or the boards from their signal handlers. Scenario faults go through the same controls, so
 * the window shows what a scenario has set. Access to the plant while the program runs needs the
 * machine held; that lock is recursive, so a handler holding it can call refresh. The functions at
 * the end place this window and the main one on the screen.
 */
#include "sim/SimWindow.h"

#include "platform/ErrorHandler.h"
#include "sim/Scenario.h"
#include "sim/SimMachine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRefreshMs = 250;
// kColumnCount must stay last, since it is the number of columns the table is made with.
enum Column { kVolts, kAmps, kFault, kColumnCount };

QString Fixed(double value, int decimals = 2) { return QString::number(value, 'f', decimals); }

QString LineText(const char* name, bool active) {
  return QStringLiteral("%1: <b>%2</b>").arg(QLatin1String(name), active ? QStringLiteral("ON") : QStringLiteral("off"));
}
}  // namespace

// Builds the widgets, then starts the timer. Each widget has a parent, so Qt deletes them with the
// window.
SimWindow::SimWindow(SimMachine& machine, QWidget* parent) : QWidget(parent), machine_(machine) {
  setObjectName(QStringLiteral("SimWindow"));
  setWindowTitle(QStringLiteral("Oven Simulator"));

  supplies_ = new QTableWidget(kPsCount, kColumnCount, this);
  supplies_->setObjectName(QStringLiteral("simSupplyTable"));
  supplies_->setHorizontalHeaderLabels({QStringLiteral("Volts"), QStringLiteral("Amps"), QStringLiteral("Fault")});
  // Every cell gets its item here because refresh writes to the items without checking that they
  // exist. Supplies count from 1 and rows from 0, hence ps - 1.
  for (int ps = 1; ps <= kPsCount; ++ps) {
    supplies_->setVerticalHeaderItem(ps - 1, new QTableWidgetItem(QStringLiteral("PS%1").arg(ps)));
    for (int column = 0; column < kColumnCount; ++column) supplies_->setItem(ps - 1, column, new QTableWidgetItem);
  }
  supplies_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  supplies_->setSelectionMode(QAbstractItemView::NoSelection);
  supplies_->verticalHeader()->setDefaultSectionSize(20);
  supplies_->horizontalHeader()->setStretchLastSection(true);
  // Room for one 20-pixel row per supply, one more for the header, and 8 pixels over, so that no
  // supply has to be scrolled to.
  supplies_->setMinimumHeight(20 * (kPsCount + 1) + 8);

  chamber_ = new QLabel(this);
  chamber_->setObjectName(QStringLiteral("simChamberLabel"));
  lines_ = new QLabel(this);
  lines_->setObjectName(QStringLiteral("simLinesLabel"));
  lines_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(supplies_);
  layout->addWidget(chamber_);
  layout->addWidget(lines_);
  // The forms have to be built before the first refresh, which writes to the relay label that
  // buildWatchdogForm creates.
  layout->addWidget(buildSupplyFaultForm());
  layout->addWidget(buildOvenForm());
  layout->addWidget(buildWatchdogForm());

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setObjectName(QStringLiteral("simRefreshTimer"));
  refreshTimer_->setInterval(kRefreshMs);
  connect(refreshTimer_, &QTimer::timeout, this, Handler([this] { refresh(); }));
  refreshTimer_->start();
  // Fills the table at once; otherwise it would stay blank until the timer's first tick.
  refresh();
}

// Choosing a supply, kind or value changes nothing in the plant by itself; only Apply, or a
// scenario fault, does.
QWidget* SimWindow::buildSupplyFaultForm() {
  auto* box = new QGroupBox(QStringLiteral("Supply fault"), this);
  faultSupply_ = new QComboBox(box);
  faultSupply_->setObjectName(QStringLiteral("simFaultSupply"));
  // The supply number goes in as the item's data, and applySupplyFault and applyScenarioFault use
  // that data rather than the position, which is one less.
  for (int ps = 1; ps <= kPsCount; ++ps) faultSupply_->addItem(QStringLiteral("PS%1").arg(ps), ps);
  faultKind_ = new QComboBox(box);
  faultKind_->setObjectName(QStringLiteral("simFaultKind"));
  faultKind_->addItem(QStringLiteral("Stuck at volts"), static_cast<int>(FaultKind::Stuck));
  faultKind_->addItem(QStringLiteral("Slow, settle ms"), static_cast<int>(FaultKind::Slow));
  faultKind_->addItem(QStringLiteral("Drift, offset volts"), static_cast<int>(FaultKind::Drift));
  faultKind_->addItem(QStringLiteral("Clear"), static_cast<int>(FaultKind::Clear));
  faultValue_ = new QDoubleSpinBox(box);
  faultValue_->setObjectName(QStringLiteral("simFaultValue"));
  // The same limit and the same two decimals as a scenario's volts, so a scenario's value goes
  // into this box without being clamped or rounded.
  faultValue_->setRange(-kMaxFaultVolts, kMaxFaultVolts);
  faultValue_->setDecimals(2);
  auto* apply = new QPushButton(QStringLiteral("Apply"), box);
  apply->setObjectName(QStringLiteral("simFaultApply"));
  connect(apply, &QPushButton::clicked, this, Handler([this] { applySupplyFault(); }));

  auto* row = new QHBoxLayout(box);
  row->addWidget(faultSupply_);
  row->addWidget(faultKind_, 1);
  row->addWidget(faultValue_);
  row->addWidget(apply);
  return box;
}

QWidget* SimWindow::buildOvenForm() {
  auto* box = new QGroupBox(QStringLiteral("Oven"), this);
  overheat_ = new QDoubleSpinBox(box);
  overheat_->setObjectName(QStringLiteral("simOverheat"));
  overheat_->setRange(0, 200);
  overheat_->setSuffix(QStringLiteral(" °C"));
  ovenFault_ = new QCheckBox(QStringLiteral("Oven fault line high"), box);
  ovenFault_->setObjectName(QStringLiteral("simOvenFault"));
  converterHung_ = new QCheckBox(QStringLiteral("A/D converter hung"), box);
  converterHung_->setObjectName(QStringLiteral("simConverterHung"));
  inputBoardDead_ = new QCheckBox(QStringLiteral("Input board dead (reads all ones)"), box);
  inputBoardDead_->setObjectName(QStringLiteral("simInputBoardDead"));
  outputBoardDead_ = new QCheckBox(QStringLiteral("Output board dead (reads all ones)"), box);
  outputBoardDead_->setObjectName(QStringLiteral("simOutputBoardDead"));

  // The handlers outlive this function. Capturing this reference by reference is still valid,
  // because it refers to the machine's own plant and not to a local object.
  Plant& plant = machine_.plant();
  // These setters are called with the machine held, since the program may be at the ports from
  // another thread meanwhile.
  connect(overheat_, &QDoubleSpinBox::valueChanged, this, Handler([this, &plant] {
            const auto held = machine_.hold();
            plant.setOverheat(overheat_->value());
          }));
  connect(ovenFault_, &QCheckBox::toggled, this, Handler([this, &plant] {
            const auto held = machine_.hold();
            plant.setOvenFaultLine(ovenFault_->isChecked());
          }));
  connect(converterHung_, &QCheckBox::toggled, this, Handler([this, &plant] {
            const auto held = machine_.hold();
            plant.setConverterHung(converterHung_->isChecked());
          }));
  // The two board setters take the machine's lock themselves, so these handlers do not.
  connect(inputBoardDead_, &QCheckBox::toggled, this, [this] { machine_.setInputBoardDead(inputBoardDead_->isChecked()); });
  connect(outputBoardDead_, &QCheckBox::toggled, this,
          [this] { machine_.setOutputBoardDead(outputBoardDead_->isChecked()); });

  auto* form = new QFormLayout(box);
  form->addRow(QStringLiteral("Overheat above set point"), overheat_);
  form->addRow(ovenFault_);
  form->addRow(converterHung_);
  form->addRow(inputBoardDead_);
  form->addRow(outputBoardDead_);
  return box;
}

QWidget* SimWindow::buildWatchdogForm() {
  auto* box = new QGroupBox(QStringLiteral("Watchdog relay"), this);
  relay_ = new QLabel(box);
  relay_->setObjectName(QStringLiteral("simRelayLabel"));
  relay_->setWordWrap(true);
  auto* reset = new QPushButton(QStringLiteral("Reset relay"), box);
  reset->setObjectName(QStringLiteral("simRelayReset"));
  // Read once, here: the relay must be fitted before the window is built for the button to be
  // enabled.
  reset->setEnabled(machine_.plant().watchdogRelayFitted());
  // Refreshes straight after the reset so that the label shows the new state without waiting for
  // the next tick.
  connect(reset, &QPushButton::clicked, this, Handler([this] {
            const auto held = machine_.hold();
            machine_.plant().resetWatchdogRelay();
            refresh();
          }));
  freezeCycle_ = new QCheckBox(QStringLiteral("Freeze the program's monitoring cycle"), box);
  freezeCycle_->setObjectName(QStringLiteral("simFreezeCycle"));
  // Stays hidden until setCycleFreezer supplies something for it to call.
  freezeCycle_->setVisible(false);
  connect(freezeCycle_, &QCheckBox::toggled, this, Handler([this] {
            if (freeze_) freeze_(freezeCycle_->isChecked());
          }));

  auto* column = new QVBoxLayout(box);
  auto* row = new QHBoxLayout;
  row->addWidget(relay_, 1);
  row->addWidget(reset);
  column->addLayout(row);
  column->addWidget(freezeCycle_);
  return box;
}

// An empty function hides the box again. Setting a function does not call it; only a change of the
// tick does.
void SimWindow::setCycleFreezer(std::function<void(bool frozen)> freeze) {
  freeze_ = std::move(freeze);
  freezeCycle_->setVisible(static_cast<bool>(freeze_));
}

// Does not take the lock itself: the caller must hold the machine, as refresh does. The fitted
// check comes first because bit and time-out mean nothing without a relay.
QString SimWindow::relayText() {
  Plant& plant = machine_.plant();
  if (!plant.watchdogRelayFitted()) return QStringLiteral("Not fitted (the heartbeat is off in data/watchdog.ini).");
  const QString wiring = QStringLiteral("on port A bit %1, time-out %2 ms")
                             .arg(plant.watchdogRelayBit())
                             .arg(plant.watchdogRelayTimeoutMs());
  if (plant.watchdogRelayOpen())
    return QStringLiteral("<b style=\"color:#c00000\">OPEN: the heartbeat stopped; supplies and heater have no power.</b> (%1)")
        .arg(wiring);
  return QStringLiteral("Closed, %1.").arg(wiring);
}

// Holds the machine through both the change and the refresh, so the table shows the plant right
// after the fault went in.
void SimWindow::applySupplyFault() {
  const auto held = machine_.hold();
  Plant& plant = machine_.plant();
  const int ps = faultSupply_->currentData().toInt();
  const double value = faultValue_->value();
  switch (static_cast<FaultKind>(faultKind_->currentData().toInt())) {
    case FaultKind::Stuck: plant.setSupplyStuck(ps, value); break;
    // One value box serves all kinds, so it can hold a negative number here. That is raised to 0
    // before the cast, as converting a negative double to an unsigned type is undefined. Fractions
    // are dropped: 250.75 gives 250 ms.
    case FaultKind::Slow: plant.setSupplySlow(ps, static_cast<uint32_t>(std::max(0.0, value))); break;
    case FaultKind::Drift: plant.setSupplyDrift(ps, value); break;
    case FaultKind::Clear: plant.clearSupplyFault(ps); break;
  }
  refresh();
}

// Works the window's own controls instead of the plant, so the boxes and ticks agree with what the
// scenario did. It overwrites whatever the user had chosen in the supply fault form.
void SimWindow::applyScenarioFault(const ScenarioFault& fault) {
  // The selectors and the value box have no handlers of their own, so the fault takes effect only
  // through the call to applySupplyFault. For a clear the volts are 0 and are not used.
  const auto chooseSupplyFault = [this, &fault](FaultKind kind) {
    faultSupply_->setCurrentIndex(faultSupply_->findData(fault.ps));
    faultKind_->setCurrentIndex(faultKind_->findData(static_cast<int>(kind)));
    faultValue_->setValue(fault.volts);
    applySupplyFault();
  };
  switch (fault.kind) {
    case ScenarioFaultKind::Drift: chooseSupplyFault(FaultKind::Drift); break;
    case ScenarioFaultKind::Stuck: chooseSupplyFault(FaultKind::Stuck); break;
    case ScenarioFaultKind::Clear: chooseSupplyFault(FaultKind::Clear); break;
    // Setting the tick runs the toggled handler, which does the work. If the tick is already as
    // wanted, Qt sends no signal and nothing is done again.
    case ScenarioFaultKind::OvenFault: ovenFault_->setChecked(fault.on); break;
    case ScenarioFaultKind::OutputBoard: outputBoardDead_->setChecked(fault.on); break;
  }
}

// Lists the faults set on a supply, such as "stuck 5.00 V, drift 0.50 V", or gives an empty text
// when there are none. A drift of 0 counts as none, while a settle time of 0 is still listed
// because it is optional and has been set. It reads the plant by reference, so the machine must be
// held.
QString SimWindow::describeFault(int ps) const {
  const Plant::SupplyFault& fault = machine_.plant().supplyFault(ps);
  QStringList parts;
  if (fault.stuckVolts) parts << QStringLiteral("stuck %1 V").arg(Fixed(*fault.stuckVolts));
  if (fault.settleMs) parts << QStringLiteral("slow %1 ms").arg(*fault.settleMs);
  if (fault.driftVolts != 0) parts << QStringLiteral("drift %1 V").arg(Fixed(fault.driftVolts));
  return parts.join(QStringLiteral(", "));
}

// Holds the machine for the whole pass, so no port access from the program's thread falls between
// two readings. Such accesses wait until it is done, which is a reason to keep this short.
void SimWindow::refresh() {
  const auto held = machine_.hold();
  Plant& plant = machine_.plant();
  for (int ps = 1; ps <= kPsCount; ++ps) {
    supplies_->item(ps - 1, kVolts)->setText(Fixed(plant.supplyVolts(ps), 3));
    supplies_->item(ps - 1, kAmps)->setText(Fixed(plant.supplyAmps(ps), 3));
    supplies_->item(ps - 1, kFault)->setText(describeFault(ps));
  }
  chamber_->setText(QStringLiteral("Chamber: <b>%1 °C</b> (set point %2 °C)")
                        .arg(Fixed(plant.chamberTemp(), 1), Fixed(plant.chamberSetPoint(), 1)));
  lines_->setText(QStringList{LineText("Alarm", plant.alarmActive()), LineText("V++", plant.vppOn()),
                              LineText("Reset", plant.ovenResetActive()), LineText("Fault in", plant.ovenFaultLine())}
                      .join(QStringLiteral(" &nbsp; ")));
  relay_->setText(relayText());
}

// Works out both windows' places; only the simulator's height is cut to the screen's. On a 1920 by
// 1040 screen at 0,0 with a 400 by 900 simulator, 1520 pixels remain. A main window 1200 wide
// fits: it gets all 1520 by 1040 and the simulator starts at x 1520. One 1600 wide does not: it
// keeps its size at the top left, and the simulator goes to the bottom right, at 1520,140, behind
// it.
SimPlacement PlaceSimBesideMain(const QSize& mainSize, const QSize& simSize, const QRect& screen) {
  const QSize sim(simSize.width(), std::min(simSize.height(), screen.height()));
  if (screen.width() - sim.width() >= mainSize.width())
    return {screen.adjusted(0, 0, -sim.width(), 0), QRect(QPoint(screen.right() - sim.width() + 1, screen.top()), sim), false};
  // QRect's right and bottom are the last pixels inside it, one less than left plus width or top
  // plus height, hence the added 1 in both branches.
  return {QRect(screen.topLeft(), mainSize), QRect(screen.bottomRight() - QPoint(sim.width(), sim.height()) + QPoint(1, 1), sim), true};
}

void ShowSimBesideMain(QWidget& main, QWidget& sim) {
  const QRect screen = main.screen()->availableGeometry();
  // The size hint is raised to the minimum hint, so the fit is not judged on a width the main
  // window's layout could not shrink to.
  const SimPlacement placement = PlaceSimBesideMain(main.sizeHint().expandedTo(main.minimumSizeHint()), sim.sizeHint(), screen);
  // A window's position is that of its frame.
  sim.resize(placement.sim.size());
  sim.move(placement.sim.topLeft());
  sim.show();  // first: the main window then opens over it
  if (placement.simBehind) {
    main.resize(placement.main.size());
    main.move(placement.main.topLeft());
  } else {
    main.setGeometry(placement.main);
  }
  main.show();
  // Done after both windows are shown, so that an overlapping simulator goes below; the main
  // window is then raised and asked to take the focus in either case.
  if (placement.simBehind) sim.lower();
  main.raise();
  main.activateWindow();
}
