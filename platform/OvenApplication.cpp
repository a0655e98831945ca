/*
 * Passes event delivery through RunHandler; handled stays false unless QApplication::notify
 * returns.
 */
#include "platform/OvenApplication.h"

#include "platform/ErrorHandler.h"

bool OvenApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
