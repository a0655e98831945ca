#pragma once
// Pieces shared by the settings dialogs: a modal dialog without default button,
// and the key filter of the number boxes.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// Enter does nothing special, so it never saves by accident; Escape gives Cancel, as the
// window's close box does. Uses the program's 8-point sans-serif font.
class PlainDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PlainDialog(QWidget* parent = nullptr);

  // A push button that never acts as the dialog's default button.
  QPushButton* AddButton(const QString& name, const QString& caption);
  // The dialog's help text Memo1: word-wrapped, read-only.
  QPlainTextEdit* AddHelpText(const char* text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Key filter of the number boxes: lets through backspace, "-", "." and "0" to "9", types a
// comma as ".", and drops every other typed character, control characters included. Keys that type nothing
// (arrows, Home, Delete, Tab) and Escape keep working.
class NumberKeyFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  static bool Admits(QChar c);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
