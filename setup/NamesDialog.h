#pragma once
// The names dialog "PS Names": a name for each zone and each supply.
#include "platform/IndexedArray.h"
#include "setup/DialogKit.h"

class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;

class NamesDialog : public PlainDialog {
  Q_OBJECT
 public:
  explicit NamesDialog(QWidget* parent = nullptr);

  ZoneArray<QLineEdit*> ZoneNameEdits{};  // zone<z>NameEdit
  PsArray<QLineEdit*> PsNameEdits{};      // ps<n>NameEdit
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* okBtn = nullptr;
  QPushButton* cancelBtn = nullptr;

  // Fills the two control tables.
  void FormCreate();
  void okBtnClick();
  void cancelBtnClick();

  // Stores the typed names into Setup: zone names in 32 bytes, supply names in 8.
  void StoreNames() const;
  // The typed names become the captions of the main window's zone boxes and supply rows.
  void ShowNamesOnPanel() const;

 private:
  QWidget* BuildZoneColumn(int zone);
};

extern NamesDialog* nameForm;

// Copies the stored zone and supply names into the dialog's boxes.
void LoadNameDialog();
// Menu Settings > Names.
void Names1Click(QObject* sender);
