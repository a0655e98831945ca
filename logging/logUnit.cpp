// Placeholder until the log settings dialog lands.
#include "logging/logUnit.h"

TlogForm* logForm = nullptr;

TlogForm::TlogForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("logForm"));
  setWindowTitle(QStringLiteral("Log Form"));
}
