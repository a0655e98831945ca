// Placeholder until the settings dialog lands.
#include "setup/PSsettings.h"

TSettingsForm* SettingsForm = nullptr;

TSettingsForm::TSettingsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SettingsForm"));
  setWindowTitle(QStringLiteral("PS Settings"));
}

void PowerSupplies1Click(QObject*) {}
