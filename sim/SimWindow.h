#pragma once
// The simulator window beside the program: the plant's true values and the oven's lines,
// refreshed every 250 ms, and a small form to inject faults.
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QTimer;
class SimMachine;

class SimWindow final : public QWidget {
 public:
  explicit SimWindow(SimMachine& machine, QWidget* parent = nullptr);

  // Reads the plant into the table and labels (the refresh timer calls it).
  void refresh();
  // Offers a check box that freezes the program's monitoring cycle (as a hung program would)
  // and calls freeze with its state.
  void setCycleFreezer(std::function<void(bool frozen)> freeze);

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
