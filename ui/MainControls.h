#pragma once
// The main window's controls as the view reaches them: the control tables indexed by PS or
// zone number, the named controls, the flash timer, image lists and menu items. The main
// window owns the widgets and fills this once at start-up; the tables never change after.
#include "platform/IndexedArray.h"
#include "ui/ImageList.h"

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
  QTimer* flashTimer = nullptr;  // flashes the pictures of latched faults
  int flashCounter = 0;  // the flash timer's Tag

  // Main menu items.
  QAction* PowerSupplies1 = nullptr;
  QAction* Names1 = nullptr;
  QAction* settings2 = nullptr;
  QAction* StopLoggin1 = nullptr;
  QAction* ShowLogs1 = nullptr;
};

// The controls of the one main window; empty (all null) while no main window exists.
extern MainControls Controls;
