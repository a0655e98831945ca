#pragma once
// The names dialog "PS Names".
#include "platform/IndexedArray.h"

#include <QDialog>

class QLineEdit;
class QObject;

class TnameForm : public QDialog {
  Q_OBJECT
 public:
  explicit TnameForm(QWidget* parent = nullptr);

  ZoneArray<QLineEdit*> ZoneNameEdits{};  // zone<z>NameEdit
  PsArray<QLineEdit*> PsNameEdits{};      // ps<n>NameEdit
};

extern TnameForm* nameForm;

// Copies the stored zone and supply names into the dialog's boxes.
void LoadNameDialog();
// Menu Settings > Names.
void Names1Click(QObject* sender);
