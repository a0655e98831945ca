#pragma once
// The main window's controls as every subsystem reaches them: the control tables indexed by
// PS or zone number, the named controls, timers, image lists and menu items. The main
// window owns the widgets and fills this once at start-up; the tables never change after.
#include "platform/IndexedArray.h"
#include "ui/ImageList.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

struct MainControls {
  // Supply rows, by PS number.
  PsArray<QLineEdit*> PsVoltageEdits{};
  PsArray<QLineEdit*> PsToleranceEdits{};
  PsArray<QComboBox*> PsUpBoxes{};
  PsArray<QComboBox*> PsDownBoxes{};
  PsArray<QCheckBox*> PsEnableChecks{};
  PsArray<QLineEdit*> PsSetDisplays{};
  PsArray<QLineEdit*> PsVoltDisplays{};
  PsArray<QLineEdit*> PsAmpDisplays{};
  PsArray<QLabel*> PsLabels{};

  // Zones, by zone number.
  ZoneArray<QWidget*> ZonePanels{};
  ZoneArray<QGroupBox*> ZoneGroupBoxes{};
  ZoneArray<QLabel*> ZoneFaultImages{};
  ZoneArray<QPushButton*> ZoneStartStopBtns{};
  ZoneArray<QPushButton*> ZoneResetBtns{};

  // Temperature Control group box.
  QPlainTextEdit* TimeDisplayMemo = nullptr;
  QLineEdit* SetTempEdit = nullptr;
  QLineEdit* ActualTempEdit = nullptr;
  QLabel* ovenFaultImage = nullptr;
  QLabel* otFaultImage = nullptr;
  QPushButton* TempOnOffBtn = nullptr;
  QPushButton* OvenResetBtn = nullptr;
  QPushButton* vppButton = nullptr;

  // Non-visual components.
  ImageList ovenFaultList;
  ImageList otFaultList;
  ImageList zoneFaultList;
  QTimer* Timer1 = nullptr;
  QTimer* flashTimer = nullptr;
  int flashCounter = 0;  // the flash timer's Tag
  QTimer* logTimer = nullptr;
  QTimer* OvenPulseTimer = nullptr;

  // Main menu items.
  QAction* PowerSupplies1 = nullptr;
  QAction* Names1 = nullptr;
  QAction* settings2 = nullptr;
  QAction* StopLoggin1 = nullptr;
  QAction* ShowLogs1 = nullptr;

  // The monitoring cycle, which the sequences also run during their pauses and waits.
  std::function<void()> Timer1Timer;
};

// The controls of the one main window; empty (all null) while no main window exists.
extern MainControls Controls;

// Number text in fixed notation with two decimals and the locale's decimal separator
// (3.1 -> "3.10", -1 -> "-1.00").
class QString;
QString FormatFixed2(double value);
// What a reading display shows when its value could not be measured in the last cycle.
QString NoReadingText();
