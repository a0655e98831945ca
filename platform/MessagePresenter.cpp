/*
 * Routes messages and questions to one current presenter: the installed one, else the default,
 * else the one for standard error. A message reaches the observer first, on the caller's thread,
 * and is then shown there or, off the application's thread, posted to it. Questions skip both
 * steps and go straight to the presenter.
 */
#include "platform/MessagePresenter.h"

#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

void EchoToStandardError(const MessageBoxRecord& box) {
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(box.caption), qUtf8Printable(box.text));
}

void StandardErrorPresenter::Show(const MessageBoxRecord& box) { EchoToStandardError(box); }

Answer StandardErrorPresenter::Ask(const MessageBoxRecord& question, const QString&) {
  EchoToStandardError(question);
  std::fprintf(stderr, "%s: answered No\n", qUtf8Printable(question.caption));
  return Answer::No;
}

namespace {
StandardErrorPresenter standardErrorPresenter;
// Neither pointer is owned, so a presenter must be unset before it is destroyed.
MessagePresenter* defaultPresenter = nullptr;
MessagePresenter* installedPresenter = nullptr;
std::function<void(const MessageBoxRecord&)> observer;
}  // namespace

void SetMessagePresenter(MessagePresenter* presenter) { installedPresenter = presenter; }

void SetDefaultMessagePresenter(MessagePresenter* presenter) { defaultPresenter = presenter; }

void SetMessageObserver(std::function<void(const MessageBoxRecord&)> newObserver) { observer = std::move(newObserver); }

namespace {
MessagePresenter& Presenter() {
  if (installedPresenter) return *installedPresenter;
  return defaultPresenter ? *defaultPresenter : standardErrorPresenter;
}

// The window's thread: the application's. Another thread (supervision's) never shows a box
// itself and never waits for one.
bool OffTheWindowsThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no thread to hand to, so the caller shows the box
  // itself.
  return app && QThread::currentThread() != app->thread();
}

void PostToWindow(const MessageBoxRecord& box) {
  // The lambda holds its own copy of the box because the caller goes on; the presenter is looked
  // up when the lambda runs.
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
  // Post instead of Show here, so that the window's thread need not wait for an OK either.
  if (OffTheWindowsThread()) PostToWindow({text, caption, icon});
  else Presenter().Post({text, caption, icon});
}

Answer AskQuestion(const QString& text, const QString& caption, const QString& thirdAnswer) {
  return Presenter().Ask({text, caption, MessageIcon::Question}, thirdAnswer);
}

Answer AskNamedQuestion(const QString& text, const QString& caption, const QString& yesCaption, const QString& noCaption) {
  return Presenter().AskNamed({text, caption, MessageIcon::Question}, yesCaption, noCaption);
}
