/*
 * Shows messages and questions as Qt message boxes, echoing each one first so that its text is out
 * even when no box appears. Show() and AskWith() wait in exec() until the box is closed, while
 * Post() returns at once and leaves its box to close on its own. Ask() and AskNamed() both go
 * through AskWith(), which also prints the answer.
 */
#include "ui/DialogMessagePresenter.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {
bool unattendedOnOffscreen = false;

// Both must hold: the flag alone changes nothing on a platform with a screen, and offscreen alone
// still opens boxes.
bool Unattended() { return unattendedOnOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen"); }

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

void SetBoxesUnattendedOnOffscreen(bool on) { unattendedOnOffscreen = on; }

void DialogMessagePresenter::Show(const MessageBoxRecord& box) {
  EchoToStandardError(box);
  if (Unattended()) return;
  QMessageBox dialog(BoxIcon(box.icon), box.caption, box.text, QMessageBox::Ok);
  dialog.setTextFormat(Qt::PlainText);  // names and file paths in a text are never markup
  dialog.exec();
}

void DialogMessagePresenter::Post(const MessageBoxRecord& box) {
  EchoToStandardError(box);
  if (Unattended()) return;
  // Must be on the heap to outlive this call; nothing keeps the pointer, and WA_DeleteOnClose
  // frees the box.
  auto* dialog = new QMessageBox(BoxIcon(box.icon), box.caption, box.text, QMessageBox::Ok);
  dialog->setObjectName(QStringLiteral("HandedMessage"));
  dialog->setTextFormat(Qt::PlainText);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAttribute(Qt::WA_QuitOnClose, false);  // a box left up never keeps the program from ending
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
}

Answer DialogMessagePresenter::Ask(const MessageBoxRecord& question, const QString& thirdAnswer) {
  return AskWith(question, {}, {}, thirdAnswer);
}

Answer DialogMessagePresenter::AskNamed(const MessageBoxRecord& question, const QString& yesCaption, const QString& noCaption) {
  return AskWith(question, yesCaption, noCaption, {});
}

Answer DialogMessagePresenter::AskWith(const MessageBoxRecord& question, const QString& yesCaption, const QString& noCaption,
                                       const QString& thirdAnswer) {
  EchoToStandardError(question);
  // The starting value stands for an unattended question and for any result that is neither Yes
  // nor the third button.
  Answer answer = Answer::No;
  if (!Unattended()) {
    QMessageBox dialog(BoxIcon(question.icon), question.caption, question.text, QMessageBox::Yes | QMessageBox::No);
    dialog.setTextFormat(Qt::PlainText);
    dialog.setDefaultButton(QMessageBox::No);
    dialog.setEscapeButton(QMessageBox::No);  // the close box and Escape answer No too
    if (!yesCaption.isEmpty()) dialog.button(QMessageBox::Yes)->setText(yesCaption);
    if (!noCaption.isEmpty()) dialog.button(QMessageBox::No)->setText(noCaption);
    const QAbstractButton* third = thirdAnswer.isEmpty() ? nullptr : dialog.addButton(thirdAnswer, QMessageBox::AcceptRole);
    const int result = dialog.exec();
    // exec() gives no standard button value for a button added by text, so the third answer is
    // recognised by its pointer.
    if (third && dialog.clickedButton() == third) answer = Answer::Third;
    else if (result == QMessageBox::Yes) answer = Answer::Yes;
  }
  const QString yes = yesCaption.isEmpty() ? QStringLiteral("Yes") : yesCaption;
  const QString no = noCaption.isEmpty() ? QStringLiteral("No") : noCaption;
  const QString answered = answer == Answer::Yes ? yes : answer == Answer::No ? no : thirdAnswer;
  std::fprintf(stderr, "%s: answered %s\n", qUtf8Printable(question.caption), qUtf8Printable(answered));
  return answer;
}
