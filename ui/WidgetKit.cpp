/*
 * Helpers for windows and their controls: fonts, marks on entry boxes, labels that shorten long
 * names, and window closing and sizing. The refused and not-applied marks are kept in dynamic
 * properties and both draw through the widget's one style sheet, so they must not overwrite each
 * other. NameLabel and NameGroupBox keep the whole name as their text and work out the shortened
 * one anew for drawing and for the tool tip.
 */
#include "ui/WidgetKit.h"

#include <QApplication>

#include <QHelpEvent>
#include <QLineEdit>
#include <memory>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolTip>

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QFont PixelFont(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

namespace {
const char* const kRefusedProperty = "refusedValue";
}  // namespace

void MarkRefused(const std::vector<QLineEdit*>& boxes) {
  for (QLineEdit* box : boxes) {
    // A box still marked has its connection already; going on would add a second one.
    if (IsMarkedRefused(box)) continue;
    box->setProperty(kRefusedProperty, true);
    box->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid red; }"));
    // The handler disconnects itself, but its handle exists only once connect() has returned, so
    // both share it through this pointer. textEdited comes from the user's editing, not from
    // setText(), so filling the box from code leaves the mark.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(box, &QLineEdit::textEdited, box, [box, connection] {
      box->setProperty(kRefusedProperty, false);
      box->setStyleSheet(QString());
      QObject::disconnect(*connection);
    });
  }
  if (!boxes.empty()) {
    boxes.front()->setFocus(Qt::OtherFocusReason);
    boxes.front()->selectAll();
  }
}

bool IsMarkedRefused(const QWidget* box) { return box->property(kRefusedProperty).toBool(); }

namespace {
const char* const kNotAppliedProperty = "notApplied";
}  // namespace

void MarkNotApplied(QWidget* entry, bool notApplied, const QString& appliesAt) {
  // Setting the style sheet of a refused box would wipe its red border. Such a call changes
  // nothing, not even the property, so it has to be repeated once the refusal is gone.
  if (IsMarkedNotApplied(entry) == notApplied || IsMarkedRefused(entry)) return;
  entry->setProperty(kNotAppliedProperty, notApplied);
  entry->setStyleSheet(notApplied ? QStringLiteral("background-color: #ffd966;") : QString());
  const QString when = appliesAt.isEmpty() ? QStringLiteral("the zone takes it at its next start") : appliesAt;
  entry->setToolTip(notApplied ? QStringLiteral("Not yet applied: %1.").arg(when) : QString());
}

bool IsMarkedNotApplied(const QWidget* entry) { return entry->property(kNotAppliedProperty).toBool(); }

namespace {
// Line breaks and other control characters of a name drawn as blanks, so it stays one line.
QString OneLine(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = u' ';
  return text;
}

// Shows the whole text as tool tip while shown differs from it; hides any tool tip otherwise.
bool ShowWholeText(QEvent* event, const QString& whole, const QString& shown, QWidget* widget) {
  const auto* help = static_cast<QHelpEvent*>(event);
  // Compared in one-line form, as shown was made from it; otherwise a name with a line break would
  // count as cut off even when it fits.
  if (shown != OneLine(whole)) QToolTip::showText(help->globalPos(), PlainToolTip(whole), widget);
  else QToolTip::hideText();
  return true;
}
}  // namespace

NameLabel::NameLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString NameLabel::ShownText() const {
  const int width = contentsRect().width() - 2 * margin();
  return fontMetrics().elidedText(OneLine(text()), Qt::ElideRight, width);
}

QSize NameLabel::sizeHint() const { return minimumSizeHint(); }

// Asks for no width beyond frame and margins, so a long name does not force its window wider; the
// height is one line of the font.
QSize NameLabel::minimumSizeHint() const {
  const QMargins frame = contentsMargins();
  return {frame.left() + frame.right() + 2 * margin(), fontMetrics().height() + frame.top() + frame.bottom() + 2 * margin()};
}

void NameLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                        ShownText(), foregroundRole());
}

bool NameLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) return ShowWholeText(event, text(), ShownText(), this);
  return QLabel::event(event);
}

NameGroupBox::NameGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QString NameGroupBox::ShownTitle() const {
  // The room the style leaves for a title: the box less an indent on either side.
  const int room = width() - 2 * fontMetrics().horizontalAdvance(QStringLiteral("MM"));
  return fontMetrics().elidedText(OneLine(title()), Qt::ElideRight, room);
}

void NameGroupBox::initStyleOption(QStyleOptionGroupBox* option) const {
  QGroupBox::initStyleOption(option);
  // Shortened first, then doubled: the other way round the added "&" would take up room and the
  // cut could split a pair. "R&D" reaches the style as "R&&D".
  QString shown = ShownTitle();
  shown.replace(u'&', QStringLiteral("&&"));  // the style would take "&x" as a mnemonic
  option->text = shown.isEmpty() ? QStringLiteral(" ") : shown;
}

bool NameGroupBox::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      return ShowWholeText(event, title(), ShownTitle(), this);
    case QEvent::Shortcut:
      return true;  // an "&" in a name is no keyboard shortcut
    default:
      return QGroupBox::event(event);
  }
}

void CloseModalWindows() {
  // Closing one modal window can bring up the next. One that refuses to close stays active, and
  // without the break the loop would not end.
  while (QWidget* modal = QApplication::activeModalWidget())
    if (!modal->close()) break;
}

void CloseOnEscape(QWidget* window) {
  // The window owns the shortcut, and close() sends it a close event, which it can still refuse.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setObjectName(QStringLiteral("closeOnEscape"));
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

QSize UsableScreenSize(const QWidget* widget) {
  const QScreen* screen = widget->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  constexpr QSize kFrame(8, 32);  // a title bar and the borders of a common window manager
  // An available area of 1920 x 1040 gives 1912 x 1008.
  return screen->availableGeometry().size() - kFrame;
}

void LookReadOnly(QWidget* box, bool readOnly) {
  QPalette palette = box->palette();
  // Taken from the application because the box's own Base may already be changed; this brings the
  // normal colour back. Only the look changes, not whether the box accepts typing.
  const QPalette standard = QApplication::palette(box);
  palette.setBrush(QPalette::Base, readOnly ? standard.window() : standard.base());
  box->setPalette(palette);
}

QString PlainToolTip(const QString& text) {
  // A tool tip takes markup when it finds some; escaped, the text shows as it is, and as
  // markup it wraps.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}
