#pragma once
// The power-supply settings dialog "PS Settings": each supply's limits (Max V, Max Amps,
// Amps Range, and the hidden Min and Full Scale columns) and the power up/down step delay.
#include "platform/IndexedArray.h"
#include "dialogs/DialogKit.h"
#include "setup/SetupRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;

class SupplySettingsDialog : public PlainDialog {
  Q_OBJECT
 public:
  explicit SupplySettingsDialog(QWidget* parent = nullptr);

  // Control tables by PS number, filled by FormCreate.
  PsArray<QLineEdit*> MinEdits{};        // minEdit<n>, hidden
  PsArray<QLineEdit*> MaxVoltEdits{};    // maxvEdit<n>
  PsArray<QLineEdit*> FullScaleEdits{};  // fsEdit<n>, hidden
  PsArray<QLineEdit*> MaxAmpEdits{};     // maxaEdit<n>
  PsArray<QComboBox*> RangeBoxes{};      // rangeBox<n>
  QLineEdit* delayEdit = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* saveBtn = nullptr;
  QPushButton* cancelBtn = nullptr;

  void FormCreate();
  // Checks every supply's entries, one message per failed check; closes with OK when all pass.
  void saveBtnClick();
  void cancelBtnClick();

  // Shows record in the controls (every opening). The rows of the zones in locked are
  // read-only, with a line saying why: a new scale would change how a live supply is set and
  // read.
  void LoadFrom(const TSetupRecord& record, const std::vector<int>& locked = {});
  // record with the checked controls stored into it, the locked rows' limits left as they are.
  TSetupRecord WithTypedSettings(TSetupRecord record) const;
  QLabel* lockedNote = nullptr;

 private:
  QWidget* BuildZoneBlock(int zone);
  QWidget* BuildDelayRow();
  struct FailedCheck {
    QLineEdit* box;
    QString what;  // "Maximum Voltage"
  };
  // The failed checks of supply n, in check order.
  std::vector<FailedCheck> FailedChecks(int n) const;
  bool RowLocked(int n) const;
  // The delay is a whole number of milliseconds from 0 to kMaxPowerDelayMs.
  bool DelayAccepted() const;

  // Makes a zone's rows read-only or editable again.
  void LockZoneRows(int zone, bool locked);

  NumberKeyFilter* EditKeyPress = nullptr;  // key filter of the sixty number boxes
  std::vector<int> lockedZones_;
};

extern SupplySettingsDialog* SettingsForm;

// Max V as typed (volts) in tenths of a volt, ties to even (12.5 -> 125, 1.25 -> 12);
// nothing when the text is not a number or the tenths do not fit 32 bits.
std::optional<int32_t> MaxVoltsTenthsFromText(const QString& text);
// Tenths of a volt as Max V shows them (125 -> "12.5", 10 -> "1").
QString MaxVoltsText(int32_t tenths);

// Menu Settings > Power Supplies: opens the dialog on the record in force and gives the whole
// record with its values on Save, nothing on Cancel. The rows of the zones for which zoneLive
// is true (running, being switched or tripped) are read-only and keep their supplies' limits.
std::optional<TSetupRecord> AskSupplySettings(const TSetupRecord& inForce,
                                              const std::function<bool(int zone)>& zoneLive = {});
// "Rows of Zone 1 and Zone 3 are read-only ..."; empty for no zone.
QString LockedRowsNote(const std::vector<int>& zones);
