#pragma once
// The log settings dialog "Log Form": the CSV log file, the log interval and the 45 log rows
// (customer, job number, logged or not; rows a, b, c of each supply PS1..PS15), in three
// zone columns headed with the zones' names.
#include "logging/DataLog.h"
#include "logging/LogFiles.h"
#include "logging/LogSetupRecord.h"
#include "setup/SetupRecord.h"

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class LogSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMinInterval = 1;
  static constexpr int kMaxInterval = 32767;
  static constexpr int kTextMaxLength = 63;      // customer and job boxes
  static constexpr int kFileNameMaxLength = 127;  // file box

  explicit LogSettingsDialog(QWidget* parent = nullptr);

  // Per-row tables, entry LogRowIndex(n, r).
  std::array<QLineEdit*, kLogRowCount> CustomerEdits{};
  std::array<QLineEdit*, kLogRowCount> JobEdits{};
  std::array<QCheckBox*, kLogRowCount> LogChecks{};

  QLineEdit* fNameEdit = nullptr;
  QSpinBox* UpDown1 = nullptr;  // log interval in minutes
  QLineEdit* IntervalEdit = nullptr;
  QLabel* dayPanel = nullptr;
  QLabel* hourPanel = nullptr;
  QLabel* minPanel = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  // Over each zone's column: the zone as the main window names it.
  ZoneArray<QLabel*> ZoneHeadings{};

  // Heads the zone columns with the zones' names in names.
  void ShowZoneNames(const TSetupRecord& names);

  // Shows minutes as days, hours and minutes in the three panels.
  void updatePanels(int16_t minutes);

  // The boxes as the log setup file keeps them.
  TLogSetupRecord TypedLogSetup() const;
  // What "Start Logging" starts with: the file as typed, the rows and the interval.
  DataLogSettings TypedLogSettings() const;

 signals:
  // "Save Settings" was clicked: whoever keeps the log setup takes TypedLogSetup().
  void saveRequested();

 public:
  // Fills the fields from the log setup in force, as supervision publishes it (at start-up).
  void LoadLogDialog(const TLogSetupRecord& record);

 private:
  void FormCreate();
  void BuildFileRow();
  void BuildLogRows();
  void BuildIntervalGroup();
  void BuildButtons();

  void saveButtonClick();
  void UpDown1ChangingEx(int minutes);
  void dayUpBtnClick();
  void dayDnBtnClick();
  void saveBtnClick();
};

extern LogSettingsDialog* logForm;
