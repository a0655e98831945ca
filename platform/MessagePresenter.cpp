#include "platform/MessagePresenter.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

namespace {
bool unattendedOnOffscreen = false;
}  // namespace

void SetBoxesUnattendedOnOffscreen(bool on) { unattendedOnOffscreen = on; }

void DialogMessagePresenter::Show(const MessageBoxRecord& box) {
  // Standard error keeps every box for a terminal or the session's log.
  std::fprintf(stderr, "%s: %s\n", qUtf8Printable(box.caption), qUtf8Printable(box.text));
  if (unattendedOnOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if (box.icon == MessageIcon::Error) icon = QMessageBox::Critical;
  if (box.icon == MessageIcon::Information) icon = QMessageBox::Information;
  QMessageBox dialog(icon, box.caption, box.text, QMessageBox::Ok);
  dialog.setTextFormat(Qt::PlainText);  // names and file paths in a text are never markup
  dialog.exec();
}

namespace {
DialogMessagePresenter dialogPresenter;
MessagePresenter* installed = nullptr;
std::function<void(const MessageBoxRecord&)> observer;
}  // namespace

void SetMessagePresenter(MessagePresenter* presenter) { installed = presenter; }

void SetMessageObserver(std::function<void(const MessageBoxRecord&)> newObserver) { observer = std::move(newObserver); }

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  if (observer) observer({text, caption, icon});
  (installed ? *installed : dialogPresenter).Show({text, caption, icon});
}
