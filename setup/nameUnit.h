#pragma once
// The names dialog "PS Names".
#include <QDialog>

class QObject;

class TnameForm : public QDialog {
  Q_OBJECT
 public:
  explicit TnameForm(QWidget* parent = nullptr);
};

extern TnameForm* nameForm;

// Copies the stored zone and supply names into the dialog's boxes.
void LoadNameDialog();
// Menu Settings > Names.
void Names1Click(QObject* sender);
