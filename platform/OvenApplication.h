#pragma once
// QApplication whose notify() is the backstop of the default error handler.
#include <QApplication>

class OvenApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};
