#pragma once
// The simulator window beside the program: the plant's true values and the oven's lines,
// refreshed every 250 ms, and a small form to inject faults.
#include <QRect>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QTimer;
class SimMachine;
struct ScenarioFault;

class SimWindow final : public QWidget {
 public:
  explicit SimWindow(SimMachine& machine, QWidget* parent = nullptr);

  // Reads the plant into the table and labels (the refresh timer calls it).
  void refresh();
  // Offers a check box that freezes the program's monitoring cycle (as a hung program would)
  // and calls freeze with its state.
  void setCycleFreezer(std::function<void(bool frozen)> freeze);
  // Sets a scheduled fault through the window's own controls, as the operator would: they show
  // it afterwards.
  void applyScenarioFault(const ScenarioFault& fault);

 private:
  enum class FaultKind { Stuck, Slow, Drift, Clear };
  QWidget* buildSupplyFaultForm();
  QWidget* buildOvenForm();
  QWidget* buildWatchdogForm();
  QString relayText();
  void applySupplyFault();
  QString describeFault(int ps) const;

  SimMachine& machine_;
  QTableWidget* supplies_;
  QLabel* chamber_;
  QLabel* lines_;
  QComboBox* faultSupply_;
  QComboBox* faultKind_;
  QDoubleSpinBox* faultValue_;
  QDoubleSpinBox* overheat_;
  QCheckBox* ovenFault_;
  QCheckBox* converterHung_;
  QCheckBox* inputBoardDead_;
  QCheckBox* outputBoardDead_;
  QLabel* relay_;
  QCheckBox* freezeCycle_;
  std::function<void(bool)> freeze_;
  QTimer* refreshTimer_;
};

// Where the program's main window and the simulator window stand on a screen (available
// area): side by side when the screen is wide enough for both, the main window taking what the
// simulator leaves; on a narrower screen the main window at its own size in the top left
// corner and the simulator window behind it in the bottom right one, covering none of the main
// window and showing where the main window leaves the screen free (a click there, or the
// taskbar, brings it forward).
struct SimPlacement {
  QRect main;              // the main window's geometry
  QRect sim;               // the simulator window's frame geometry
  bool simBehind = false;  // it stands behind the main window
};
SimPlacement PlaceSimBesideMain(const QSize& mainSize, const QSize& simSize, const QRect& screen);
// Shows both windows so on the main window's screen, the main window in front and active.
void ShowSimBesideMain(QWidget& main, QWidget& sim);
