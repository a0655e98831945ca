// The supply rows of the zone panels: set-point validation, the key filter of the number
// boxes, and what the enable box and the step lists change in Setup.
#include "zones/SupplyRows.h"

#include "io/RunFlags.h"
#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "setup/NumberText.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"
#include "zones/Zones.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {
const QString kAllowedCharacters = QStringLiteral("-.0123456789");
constexpr char16_t kBackspace = 8;

void ShowError(const QString& text) { ShowMessage(text, QStringLiteral("Error"), MessageIcon::Error); }

// A number in decimal notation, "." or "," as the decimal point (whichever the locale
// shows, and a comma pasted in); none for anything else.
std::optional<double> ParseNumber(const QString& text) { return TryStrToFloat(text); }

// One refused entry of a supply row: the box it is in and the message it gives.
struct Refusal {
  QLineEdit* box;
  QString message;
  bool stopsStart;  // a tolerance that is no number only informs
};

// Converts and checks one supply's row, storing what converts; its refusals in check order.
std::vector<Refusal> CheckSupply(int n) {
  MainControls& c = Controls;
  std::vector<Refusal> refused;
  if (const std::optional<double> volts = ParseNumber(c.PsVoltageEdits[n]->text())) {
    Setup.SetVolts[n] = *volts;
    c.PsSetDisplays[n]->setText(FormatFixed2(*volts));
  } else {
    refused.push_back({c.PsVoltageEdits[n], QStringLiteral("Error in PS set point format"), true});
  }
  if (const std::optional<double> tolerance = ParseNumber(c.PsToleranceEdits[n]->text())) {
    Setup.Tolerance[n] = *tolerance;
  } else {
    refused.push_back({c.PsToleranceEdits[n], QStringLiteral("Error in PS Tolerance format"), false});
  }
  // Written as "not within" so that a value that is not a number (from a damaged setup
  // file) is refused too.
  const double maxVolts = Setup.MaxVoltsTenths[n] / 10.0;
  if (!(Setup.SetVolts[n] >= 0.0 && Setup.SetVolts[n] <= maxVolts))
    refused.push_back({c.PsVoltageEdits[n], QStringLiteral("PS set Voltage out of range"), true});
  if (!(Setup.Tolerance[n] >= 0.0)) {
    refused.push_back({c.PsToleranceEdits[n], QStringLiteral("PS tolerance is negative."), true});
  } else if (!(Setup.Tolerance[n] <= maxVolts)) {
    // A tolerance wider than anything the supply can produce would never trip its zone.
    refused.push_back({c.PsToleranceEdits[n], QStringLiteral("PS %1 tolerance above its maximum voltage").arg(n), true});
  }
  return refused;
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

// A supply's enable decides how its zone is supervised and switched off: while the zone is
// live a change waits for its next start, when ValidateZoneSetpoints takes it.
void ApplySupplyEnabled(int n, bool enabled) {
  if (n < 1 || n > kPsCount || ZoneLive(ZoneOfSupply(n))) return;
  Setup.PsEnabled[n] = enabled ? 1 : 0;
}

std::vector<QWidget*> UnappliedEntries() {
  const MainControls& c = Controls;
  std::vector<QWidget*> entries;
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (!ZoneLive(zone)) continue;
    for (int n : ZoneSupplies(zone)) {
      if (ParseNumber(c.PsVoltageEdits[n]->text()) != std::optional<double>(Setup.SetVolts[n])) entries.push_back(c.PsVoltageEdits[n]);
      if (ParseNumber(c.PsToleranceEdits[n]->text()) != std::optional<double>(Setup.Tolerance[n])) entries.push_back(c.PsToleranceEdits[n]);
      if (c.PsEnableChecks[n]->isChecked() != (Setup.PsEnabled[n] != 0)) entries.push_back(c.PsEnableChecks[n]);
    }
  }
  return entries;
}

void ApplySupplyStep(int n, bool powerUp, int step) {
  if (n < 1 || n > kPsCount) return;
  (powerUp ? Setup.UpOrder : Setup.DownOrder)[n] = step;
}

bool ValidateZoneSetpoints(int zone, QStringList* reasons) {
  if (ZoneRunning[zone]) return false;
  for (int n : ZoneSupplies(zone)) Setup.PsEnabled[n] = Controls.PsEnableChecks[n]->isChecked() ? 1 : 0;
  bool ok = true;
  std::vector<QLineEdit*> boxes;
  for (int n : ZoneSupplies(zone)) {
    for (const Refusal& refusal : CheckSupply(n)) {
      ShowError(refusal.message);
      if (reasons) *reasons << QStringLiteral("PS %1: %2").arg(n).arg(refusal.message);
      if (std::find(boxes.begin(), boxes.end(), refusal.box) == boxes.end()) boxes.push_back(refusal.box);
      ok = ok && !refusal.stopsStart;
    }
  }
  MarkRefused(boxes);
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
  }
  // The record was applied to the panel before the boxes sent anything; the enable boxes of
  // the supplies in use are applied as they would have been then.
  for (int z = 1; z <= kZoneCount; ++z)
    for (int n : ZoneSupplies(z)) ApplySupplyEnabled(n, c.PsEnableChecks[n]->isChecked());
}
