#pragma once
// Pieces shared by the settings dialogs: a modal dialog without default or cancel button,
// and the key filter of the number boxes.
#include <QDialog>

class QPushButton;

// Enter and Escape do nothing special; only the dialog's own buttons and the window's close
// box (which gives Cancel) end it. Uses the program's 8-point sans-serif font.
class PlainDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PlainDialog(QWidget* parent = nullptr);

  // A push button that never acts as the dialog's default button.
  QPushButton* AddButton(const QString& name, const QString& caption);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Key filter of the number boxes: lets through backspace, "-", "." and "0" to "9" and drops
// every other typed character, control characters included. Keys that type nothing
// (arrows, Home, Delete, Tab) keep working.
class NumberKeyFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  static bool Admits(QChar c);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
