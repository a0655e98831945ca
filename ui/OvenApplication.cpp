/*
 * Makes the dialogs the default presenter for the application's lifetime and passes each event
 * through RunHandler.
 */
#include "ui/OvenApplication.h"

#include "platform/ErrorHandler.h"
#include "ui/DialogMessagePresenter.h"

namespace {
DialogMessagePresenter dialogs;
}  // namespace

OvenApplication::OvenApplication(int& argc, char** argv) : QApplication(argc, argv) { SetDefaultMessagePresenter(&dialogs); }

OvenApplication::~OvenApplication() { SetDefaultMessagePresenter(nullptr); }

bool OvenApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false if QApplication::notify() does not get to return a result.
  bool handled = false;
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
