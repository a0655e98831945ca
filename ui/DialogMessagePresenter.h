#pragma once
// The window's message boxes: modal, no owner, one OK button; the questions with Yes and No,
// No being the default. OvenApplication makes it the default presenter.
#include "platform/MessagePresenter.h"

// Runs a parentless modal QMessageBox and writes the box (and a question's answer) to standard
// error; on the offscreen platform, when the executable has said so, only the latter.
class DialogMessagePresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override;
  // The same box, not modal, deleted when closed; returns at once. One left up does not keep
  // the program running once its main window has closed.
  void Post(const MessageBoxRecord& box) override;
  Answer Ask(const MessageBoxRecord& question, const QString& thirdAnswer) override;
  Answer AskNamed(const MessageBoxRecord& question, const QString& yesCaption, const QString& noCaption) override;

 private:
  // Yes and No captioned as given (none: Yes and No), a third button when thirdAnswer is given.
  Answer AskWith(const MessageBoxRecord& question, const QString& yesCaption, const QString& noCaption,
                 const QString& thirdAnswer);
};

// The executables call this: on the offscreen platform, where nobody can see or answer a box,
// a box goes to standard error only and counts as acknowledged, and a question gets its
// default answer, No.
void SetBoxesUnattendedOnOffscreen(bool on);
