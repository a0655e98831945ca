#pragma once
// The power-supply settings dialog "PS Settings": each supply's limits (Max V, Max Amps,
// Amps Range, and the hidden Min and Full Scale columns) and the power up/down step delay.
#include "platform/IndexedArray.h"
#include "setup/DialogKit.h"

#include <cstdint>
#include <optional>

class QComboBox;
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

  // Shows Setup in the controls (every opening).
  void LoadFromSetup();
  // Stores the checked controls into Setup.
  void StoreToSetup() const;

 private:
  QWidget* BuildZoneBlock(int zone);
  QWidget* BuildDelayRow();
  // The names of the failed checks of supply n, in check order.
  QStringList FailedChecks(int n) const;
  // The delay is a whole number of milliseconds from 0 to kMaxPowerDelayMs.
  bool DelayAccepted() const;

  NumberKeyFilter* EditKeyPress = nullptr;  // key filter of the sixty number boxes
};

extern SupplySettingsDialog* SettingsForm;

// Max V as typed (volts) in tenths of a volt, ties to even (12.5 -> 125, 1.25 -> 12);
// nothing when the text is not a number or the tenths do not fit 32 bits.
std::optional<int32_t> MaxVoltsTenthsFromText(const QString& text);
// Tenths of a volt as Max V shows them (125 -> "12.5", 10 -> "1").
QString MaxVoltsText(int32_t tenths);

// Menu Settings > Power Supplies: opens the dialog and stores its values on Save.
void PowerSupplies1Click(QObject* sender);
