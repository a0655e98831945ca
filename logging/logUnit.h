#pragma once
// The log settings dialog "Log Form".
#include <QDialog>

class TlogForm : public QDialog {
  Q_OBJECT
 public:
  explicit TlogForm(QWidget* parent = nullptr);
};

extern TlogForm* logForm;
