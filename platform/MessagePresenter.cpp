#include "platform/MessagePresenter.h"

#include "platform/HandOver.h"

#include <QGuiApplication>
#include <QThread>
#include <QPushButton>
#include <QMessageBox>
#include <cstdio>

namespace {
bool unattendedOnOffscreen = false;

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

// Standard error keeps every box for a terminal or the session's log.
void Echo(const MessageBoxRecord& box) {
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(box.caption), qUtf8Printable(box.text));
}
}  // namespace

void SetBoxesUnattendedOnOffscreen(bool on) { unattendedOnOffscreen = on; }

void DialogMessagePresenter::Show(const MessageBoxRecord& box) {
  Echo(box);
  if (Unattended()) return;
  QMessageBox dialog(BoxIcon(box.icon), box.caption, box.text, QMessageBox::Ok);
  dialog.setTextFormat(Qt::PlainText);  // names and file paths in a text are never markup
  dialog.exec();
}

void DialogMessagePresenter::Post(const MessageBoxRecord& box) {
  Echo(box);
  if (Unattended()) return;
  auto* dialog = new QMessageBox(BoxIcon(box.icon), box.caption, box.text, QMessageBox::Ok);
  dialog->setObjectName(QStringLiteral("HandedMessage"));
  dialog->setTextFormat(Qt::PlainText);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
}

Answer DialogMessagePresenter::Ask(const MessageBoxRecord& question, const QString& thirdAnswer) {
  Echo(question);
  Answer answer = Answer::No;
  if (!Unattended()) {
    QMessageBox dialog(BoxIcon(question.icon), question.caption, question.text, QMessageBox::Yes | QMessageBox::No);
    dialog.setTextFormat(Qt::PlainText);
    dialog.setDefaultButton(QMessageBox::No);
    dialog.setEscapeButton(QMessageBox::No);  // the close box and Escape answer No too
    const QAbstractButton* third = thirdAnswer.isEmpty() ? nullptr : dialog.addButton(thirdAnswer, QMessageBox::AcceptRole);
    const int result = dialog.exec();
    if (third && dialog.clickedButton() == third) answer = Answer::Third;
    else if (result == QMessageBox::Yes) answer = Answer::Yes;
  }
  const QString answered = answer == Answer::Yes ? QStringLiteral("Yes")
                           : answer == Answer::No ? QStringLiteral("No")
                                                  : thirdAnswer;
  std::fprintf(stderr, "%s: answered %s\n", qUtf8Printable(question.caption), qUtf8Printable(answered));
  return answer;
}

namespace {
DialogMessagePresenter dialogPresenter;
MessagePresenter* installed = nullptr;
std::function<void(const MessageBoxRecord&)> observer;
}  // namespace

void SetMessagePresenter(MessagePresenter* presenter) { installed = presenter; }

void SetMessageObserver(std::function<void(const MessageBoxRecord&)> newObserver) { observer = std::move(newObserver); }

namespace {
MessagePresenter& Presenter() { return installed ? *installed : dialogPresenter; }

// The window's thread: the application's. Another thread (supervision's) never shows a box
// itself and never waits for one.
bool OffTheWindowsThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() != app->thread();
}

void PostToWindow(const MessageBoxRecord& box) {
  PostTo(QCoreApplication::instance(), [box] { Presenter().Post(box); });
}
}  // namespace

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  if (observer) observer({text, caption, icon});
  if (OffTheWindowsThread()) PostToWindow({text, caption, icon});
  else Presenter().Show({text, caption, icon});
}

void HandMessageToWindow(const QString& text, const QString& caption, MessageIcon icon) {
  if (observer) observer({text, caption, icon});
  if (OffTheWindowsThread()) PostToWindow({text, caption, icon});
  else Presenter().Post({text, caption, icon});
}

Answer AskQuestion(const QString& text, const QString& caption, const QString& thirdAnswer) {
  return Presenter().Ask({text, caption, MessageIcon::Question}, thirdAnswer);
}
