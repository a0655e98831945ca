#pragma once
// The power-supply settings dialog "PS Settings".
#include <QDialog>

class QObject;

class TSettingsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSettingsForm(QWidget* parent = nullptr);
};

extern TSettingsForm* SettingsForm;

// Menu Settings > Power Supplies.
void PowerSupplies1Click(QObject* sender);
