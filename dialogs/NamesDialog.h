#pragma once
// The names dialog "PS Names": a name for each zone and each supply.
#include "platform/IndexedArray.h"
#include "dialogs/DialogKit.h"
#include "setup/SetupRecord.h"

#include <optional>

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

  // names with the typed names stored over them as the setup file keeps them: zone names in
  // 32 bytes, supply names in 8 (bytes behind a shorter name's NUL keep their contents).
  NamesRecord TypedNames(NamesRecord names) const;

 private:
  QWidget* BuildZoneColumn(int zone);
};

extern NamesDialog* nameForm;

// Copies the record's zone and supply names into the dialog's boxes.
void LoadNameDialog(const TSetupRecord& record);
// Menu Settings > Names: opens the dialog on the names of the record in force and gives the
// typed names on OK, nothing on Cancel.
std::optional<NamesRecord> AskNames(const TSetupRecord& inForce);
