#pragma once
// The simulator window beside the program: the plant's true values and the oven's lines,
// refreshed every 250 ms, and a small form to inject faults.
#include <QWidget>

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

 private:
  enum class FaultKind { Stuck, Slow, Drift, Clear };
  QWidget* buildSupplyFaultForm();
  QWidget* buildOvenForm();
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
  QTimer* refreshTimer_;
};
