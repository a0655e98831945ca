#pragma once
// Every message box of the program goes through here: modal, no owner, one OK button.
#include <QString>
#include <functional>

enum class MessageIcon { None, Error, Information };

struct MessageBoxRecord {
  QString text;
  QString caption;
  MessageIcon icon;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  virtual void Show(const MessageBoxRecord& box) = 0;
};

// Runs a parentless modal QMessageBox and writes the box to standard error; on the offscreen
// platform, when the executable has said so, only the latter.
class DialogMessagePresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override;
};

// The executables call this: on the offscreen platform, where nobody can see or answer a box,
// a box goes to standard error only and counts as acknowledged.
void SetBoxesUnattendedOnOffscreen(bool on);

// Installs the presenter (not owned); nullptr restores the dialog presenter.
void SetMessagePresenter(MessagePresenter* presenter);
void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);
// Told of every message before it is shown (the event journal); an empty one for none.
void SetMessageObserver(std::function<void(const MessageBoxRecord&)> observer);
