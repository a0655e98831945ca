/*
 * Shared behaviour of the settings dialogs: the base dialog sets its font before a subclass adds
 * widgets, hands out buttons that Enter cannot trigger, and handles Escape and Enter itself. The
 * key filter is installed on a number box and decides on each key press before the box sees it.
 */
#include "dialogs/DialogKit.h"

#include "ui/WidgetKit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

PlainDialog::PlainDialog(QWidget* parent) : QDialog(parent) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
}

QPushButton* PlainDialog::AddButton(const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
  // press it.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QPlainTextEdit* PlainDialog::AddHelpText(const char* text) {
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setPlainText(QLatin1String(text));
  memo->setReadOnly(true);
  LookReadOnly(memo, true);
  return memo;
}

void PlainDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      reject();  // as the Cancel button and the close box
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();  // no default button: Enter never saves
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool NumberKeyFilter::Admits(QChar c) {
  return c == QChar(8) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
}

bool NumberKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Tested before the text, because some of these keys carry a control character as text that
  // Admits would refuse.
  const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                          key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace ||
                          key->key() == Qt::Key_Escape;  // reaches the dialog: Cancel
  const QString typed = key->text();
  if (navigation || typed.isEmpty()) return false;
  if (typed == QStringLiteral(",")) {
    // The decimal point as the keyboard of many locales types it.
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->insert(QStringLiteral("."));
    return true;
  }
  // True swallows the key. Text longer than one character is dropped too.
  return !(typed.size() == 1 && Admits(typed[0]));
}
