// The supply rows of the zone panels: set-point validation, the key filter of the number
// boxes, and the enable box and step lists that write Setup at once.
#include "zones/SupplyRows.h"

#include "io/RunFlags.h"
#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "setup/NumberText.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "zones/Zones.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QVariant>
#include <cmath>
#include <memory>
#include <optional>

namespace {
const QString kAllowedCharacters = QStringLiteral("-.0123456789");
constexpr char16_t kBackspace = 8;

int Tag(const QObject* sender) { return sender->property("Tag").toInt(); }

void ShowError(const QString& text) { ShowMessage(text, QStringLiteral("Error"), MessageIcon::Error); }

// A number in decimal notation, "." or "," as the decimal point (whichever the locale
// shows, and a comma pasted in); none for anything else.
std::optional<double> ParseNumber(const QString& text) { return TryStrToFloat(text); }

// Converts and checks one supply's row; false when it stops the zone from starting.
bool ValidateSupply(int n) {
  MainControls& c = Controls;
  bool ok = true;
  if (const std::optional<double> volts = ParseNumber(c.PsVoltageEdits[n]->text())) {
    Setup.SetVolts[n] = *volts;
    c.PsSetDisplays[n]->setText(FormatFixed2(*volts));
  } else {
    ShowError(QStringLiteral("Error in PS set point format"));
    ok = false;
  }
  if (const std::optional<double> tolerance = ParseNumber(c.PsToleranceEdits[n]->text())) {
    Setup.Tolerance[n] = *tolerance;
  } else {
    ShowError(QStringLiteral("Error in PS Tolerance format"));
  }
  // Written as "not within" so that a value that is not a number (from a damaged setup
  // file) is refused too.
  const double maxVolts = Setup.MaxVoltsTenths[n] / 10.0;
  if (!(Setup.SetVolts[n] >= 0.0 && Setup.SetVolts[n] <= maxVolts)) {
    ShowError(QStringLiteral("PS set Voltage out of range"));
    ok = false;
  }
  if (!(Setup.Tolerance[n] >= 0.0)) {
    ShowError(QStringLiteral("PS tolerance is negative."));
    ok = false;
  } else if (!(Setup.Tolerance[n] <= maxVolts)) {
    // A tolerance wider than anything the supply can produce would never trip its zone.
    ShowError(QStringLiteral("PS %1 tolerance above its maximum voltage").arg(n));
    ok = false;
  }
  return ok;
}

// Drops typed characters and pastes that the key filter refuses; navigation keys and
// editing shortcuts (control characters) pass untouched.
class NumberBoxFilter final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        return RefusesKey(edit, static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
               !NumberBoxAccepts(QApplication::clipboard()->text(QClipboard::Selection));
      case QEvent::InputMethod:
        return !NumberBoxAccepts(static_cast<QInputMethodEvent*>(event)->commitString());
      case QEvent::ContextMenu:
        ShowContextMenu(edit, static_cast<QContextMenuEvent*>(event));
        return true;
      default:
        return false;
    }
  }

 private:
  static bool RefusesKey(QLineEdit* edit, QKeyEvent* key) {
    if (key->matches(QKeySequence::Paste)) return !NumberBoxAccepts(QApplication::clipboard()->text());
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;  // shortcuts
    const QString text = key->text();
    QString filtered;
    for (QChar typed : text) {
      if (typed.isPrint()) EditKeyPress(edit, typed);
      if (typed.isNull()) return true;
      filtered += typed;
    }
    if (filtered == text) return false;
    edit->insert(filtered);  // a comma typed goes in as the decimal point
    return true;
  }

  // The edit's own menu, with Paste greyed out while the clipboard holds refused text.
  static void ShowContextMenu(QLineEdit* edit, QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    if (!NumberBoxAccepts(QApplication::clipboard()->text())) {
      for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("edit-paste")) action->setEnabled(false);
    }
    menu->exec(event->globalPos());
  }
};

void ConnectStepBox(QComboBox* box, void (*handler)(QObject*)) {
  QObject::connect(box, &QComboBox::activated, box, Handler([box, handler] { handler(box); }));
}
}  // namespace

void EditKeyPress(QObject*, QChar& key) {
  if (key == u',') key = u'.';  // the decimal point as the keyboard of many locales types it
  if (key.unicode() == kBackspace || kAllowedCharacters.contains(key)) return;
  key = QChar(0);
}

bool NumberBoxAccepts(const QString& text) {
  for (QChar c : text) {
    QChar key = c;
    EditKeyPress(nullptr, key);
    if (key.isNull() || c.unicode() == kBackspace) return false;
  }
  return true;
}

void enableCheckClick(QObject* sender) {
  const int n = Tag(sender);
  Setup.PsEnabled[n] = static_cast<QCheckBox*>(sender)->isChecked() ? 1 : 0;
}

void upBoxChange(QObject* sender) { Setup.UpOrder[Tag(sender)] = static_cast<QComboBox*>(sender)->currentIndex() + 1; }

void dnBoxChange(QObject* sender) { Setup.DownOrder[Tag(sender)] = static_cast<QComboBox*>(sender)->currentIndex() + 1; }

bool ValidateZoneSetpoints(int zone) {
  if (ZoneRunning[zone]) return false;
  bool ok = true;
  for (int n : ZoneSupplies(zone)) ok = ValidateSupply(n) && ok;
  return ok;
}

void ConnectSupplyRows() {
  MainControls& c = Controls;
  auto* filter = new NumberBoxFilter(c.PsVoltageEdits[1]->window());
  for (int n = 1; n <= kPsCount; ++n) {
    for (QLineEdit* edit : {c.PsVoltageEdits[n], c.PsToleranceEdits[n]}) {
      edit->installEventFilter(filter);
      edit->setAcceptDrops(false);
    }
    QCheckBox* check = c.PsEnableChecks[n];
    QObject::connect(check, &QCheckBox::toggled, check, Handler([check] { enableCheckClick(check); }));
    ConnectStepBox(c.PsUpBoxes[n], upBoxChange);
    ConnectStepBox(c.PsDownBoxes[n], dnBoxChange);
  }
  // The record was applied to the panel before the handlers existed; the enable boxes of
  // the supplies in use write their state back as they would have then.
  for (int z = 1; z <= kZoneCount; ++z)
    for (int n : ZoneSupplies(z)) enableCheckClick(c.PsEnableChecks[n]);
}
