#pragma once
// Small helpers the program's windows build their controls with.
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <vector>

class QWidget;

// Closes the open modal dialogs and message boxes, the innermost first, as their close boxes
// would (a dialog as Cancel).
void CloseModalWindows();

// A label with a bold caption.
QLabel* BoldLabel(const QString& text, QWidget* parent);
// base with a pixel size (the large fonts of the panel) and, optionally, bold.
QFont PixelFont(const QFont& base, int pixels, bool bold = false);

// Marks refused entries where they are: each box gets a red frame until the operator edits
// it, and the first one the focus. Its text stays as typed.
class QLineEdit;
void MarkRefused(const std::vector<QLineEdit*>& boxes);
bool IsMarkedRefused(const QWidget* box);
// Marks a panel entry whose value the live zone does not use yet (amber, with a tool tip
// saying when it applies: at the zone's next start unless told otherwise), or takes the mark
// away.
void MarkNotApplied(QWidget* entry, bool notApplied, const QString& appliesAt = {});
bool IsMarkedNotApplied(const QWidget* entry);

// A label that shows an operator's text (a name) as plain text on one line. Its size never
// depends on the text: the layout gives it its width, and a text wider than that is elided
// with "...", the whole text then being its tool tip. An empty text keeps a line's height.
class NameLabel : public QLabel {
 public:
  explicit NameLabel(const QString& text, QWidget* parent = nullptr);
  // The text as drawn: the whole text, or its elided form.
  QString ShownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};

// A group box whose title is an operator's text: drawn as plain text ("&" included, and
// never a keyboard shortcut), elided with "..." to
// the box's width (the whole title then being the tool tip), and taking a title's room when
// empty, so the frame and contents stay in line with those of the other boxes.
class NameGroupBox : public QGroupBox {
 public:
  explicit NameGroupBox(const QString& title, QWidget* parent = nullptr);
  // The title as drawn: the whole title or its elided form.
  QString ShownTitle() const;

 protected:
  void initStyleOption(QStyleOptionGroupBox* option) const override;
  bool event(QEvent* event) override;
};

// Escape closes window (a view of its own, as its close box would), wherever its focus is.
void CloseOnEscape(QWidget* window);
// The room that the screen of widget leaves a window of its own, its title bar and frame
// taken off.
QSize UsableScreenSize(const QWidget* widget);
// A box that cannot be typed into looks so: the window's colour behind its text (the box's
// own read-only flag is the caller's to set).
void LookReadOnly(QWidget* box, bool readOnly);
// A text shown as a tool tip as it is (markup and entities included), wrapped to the tip's
// width.
QString PlainToolTip(const QString& text);

// Shows the owner's one window of type W (a direct child), creating it on first use, and
// brings it to the front.
template <typename W>
W* ShowSingleWindow(QWidget* owner) {
  auto* window = owner->findChild<W*>(QString(), Qt::FindDirectChildrenOnly);
  if (!window) window = new W(owner);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}
