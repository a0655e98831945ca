// Placeholder until the names dialog lands.
#include "setup/nameUnit.h"

TnameForm* nameForm = nullptr;

TnameForm::TnameForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("nameForm"));
  setWindowTitle(QStringLiteral("PS Names"));
}

void LoadNameDialog() {}
void Names1Click(QObject*) {}
