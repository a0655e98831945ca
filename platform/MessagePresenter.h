#pragma once
// Every message box of the program goes through here: modal, no owner, one OK button.
#include <QString>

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
// platform only the latter.
class DialogMessagePresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override;
};

// Installs the presenter (not owned); nullptr restores the dialog presenter.
void SetMessagePresenter(MessagePresenter* presenter);
void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);
