#pragma once
// Every message box of the program goes through here: modal, no owner, one OK button; and
// the few questions the program asks, with Yes and No, No being the default.
#include <QString>
#include <functional>

enum class MessageIcon { None, Error, Information, Question };
enum class Answer { Yes, No, Third };

struct MessageBoxRecord {
  QString text;
  QString caption;
  MessageIcon icon;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  virtual void Show(const MessageBoxRecord& box) = 0;
  // Shows the box without waiting for it to be acknowledged; a presenter that cannot shows it.
  virtual void Post(const MessageBoxRecord& box) { Show(box); }
  // A presenter that cannot ask shows the question as a box and gives the default answer.
  // thirdAnswer, when not empty, is a third button beside Yes and No (Answer::Third).
  virtual Answer Ask(const MessageBoxRecord& question, const QString& thirdAnswer) {
    (void)thirdAnswer;
    Show(question);
    return Answer::No;
  }
  // A question whose two answers are named yesCaption (Answer::Yes) and noCaption (Answer::No,
  // the default) in place of Yes and No. A presenter that cannot name them asks as Ask does.
  virtual Answer AskNamed(const MessageBoxRecord& question, const QString& yesCaption, const QString& noCaption) {
    (void)yesCaption;
    (void)noCaption;
    return Ask(question, {});
  }
};

// Writes the box to standard error as "caption: text": every presenter keeps each box there
// for a terminal or the session's log.
void EchoToStandardError(const MessageBoxRecord& box);

// Writes every box to standard error and answers every question with its default, No: the
// presenter of a process without a window (the guard) and of any process until a window's
// presenter is made the default (ui/DialogMessagePresenter.h).
class StandardErrorPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override;
  Answer Ask(const MessageBoxRecord& question, const QString& thirdAnswer) override;
};

// The presenter used while none is installed (not owned); nullptr restores the standard
// error presenter.
void SetDefaultMessagePresenter(MessagePresenter* presenter);
// Installs the presenter (not owned); nullptr restores the default presenter.
void SetMessagePresenter(MessagePresenter* presenter);
// On the window's thread a modal box; called on any other thread (supervision's), the box is
// handed to the window as HandMessageToWindow does: no other thread ever waits for an OK.
void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);
// What supervision tells the operator: the box is handed to the window and the caller goes on
// at once (a trip, a failed switch-off or a failed measurement never waits for an OK). The
// journal's observer hears of it on the caller's thread.
void HandMessageToWindow(const QString& text, const QString& caption, MessageIcon icon);
// A yes/no question (plain text), with a third button when thirdAnswer is given (its answer
// is Answer::Third); closing it without a choice answers No.
Answer AskQuestion(const QString& text, const QString& caption, const QString& thirdAnswer = {});
// The same question with its two answers named ("Resume", "End run"); closing it answers No.
Answer AskNamedQuestion(const QString& text, const QString& caption, const QString& yesCaption, const QString& noCaption);
// Told of every message before it is shown (the event journal); an empty one for none.
void SetMessageObserver(std::function<void(const MessageBoxRecord&)> observer);
