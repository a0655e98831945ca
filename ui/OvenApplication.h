#pragma once
// QApplication whose notify() is the backstop of the default error handler, and whose message
// boxes are the window's dialogs (DialogMessagePresenter, the default presenter while it
// lives).
#include <QApplication>

class OvenApplication : public QApplication {
 public:
  OvenApplication(int& argc, char** argv);
  ~OvenApplication() override;
  OvenApplication(const OvenApplication&) = delete;
  OvenApplication& operator=(const OvenApplication&) = delete;
  bool notify(QObject* receiver, QEvent* event) override;
};
