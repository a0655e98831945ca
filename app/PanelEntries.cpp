#include "app/PanelEntries.h"

#include "app/StatusView.h"
#include "platform/CodePage.h"
#include "setup/NumberText.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "supervision/OvenCommand.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"
#include "state/SupervisionState.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <optional>

namespace {
const QString kAllowedCharacters = QStringLiteral("-.0123456789");
constexpr char16_t kBackspace = 8;

// A number in decimal notation, "." or "," as the decimal point (whichever the locale
// shows, and a comma pasted in); none for anything else.
std::optional<double> ParseNumber(const QString& text) { return TryStrToFloat(text); }

// The list entry of a power step: steps 1..5 are entries 0..4; any other value the file
// holds selects no entry (without computing step - 1, which overflows for the lowest int).
int StepEntry(int32_t step) { return step >= 1 && step <= 5 ? step - 1 : -1; }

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

std::vector<SupplyEntry> ReadZoneEntries(int zone) {
  const MainControls& c = Controls;
  std::vector<SupplyEntry> entries;
  for (int n : FittedSupplies(ShownStatus(), zone))
    entries.push_back({n, c.PsEnableChecks[n]->isChecked(), ParseNumber(c.PsVoltageEdits[n]->text()),
                       ParseNumber(c.PsToleranceEdits[n]->text())});
  return entries;
}

void MarkRefusedEntries(const std::vector<EntryRefusal>& refused) {
  const MainControls& c = Controls;
  std::vector<QLineEdit*> boxes;
  for (const EntryRefusal& refusal : refused) {
    QLineEdit* box = (refusal.toleranceBox ? c.PsToleranceEdits : c.PsVoltageEdits)[refusal.ps];
    if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) boxes.push_back(box);
  }
  MarkRefused(boxes);
}

std::vector<QWidget*> UnappliedEntries(const OvenStatus& status) {
  const MainControls& c = Controls;
  std::vector<QWidget*> entries;
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (!ZoneLiveIn(status, zone)) continue;
    for (int n : FittedSupplies(status, zone)) {
      const SupplyStatus& inForce = status.supplies[n];
      if (ParseNumber(c.PsVoltageEdits[n]->text()) != std::optional<double>(inForce.setVolts)) entries.push_back(c.PsVoltageEdits[n]);
      if (ParseNumber(c.PsToleranceEdits[n]->text()) != std::optional<double>(inForce.tolerance)) entries.push_back(c.PsToleranceEdits[n]);
      if (c.PsEnableChecks[n]->isChecked() != inForce.enabled) entries.push_back(c.PsEnableChecks[n]);
      if (c.PsUpBoxes[n]->currentIndex() != StepEntry(inForce.upStep)) entries.push_back(c.PsUpBoxes[n]);
      if (c.PsDownBoxes[n]->currentIndex() != StepEntry(inForce.downStep)) entries.push_back(c.PsDownBoxes[n]);
    }
  }
  return entries;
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
  // the supplies in use are sent as they would have been then.
  for (int z = 1; z <= kZoneCount; ++z)
    for (int n : FittedSupplies(ShownStatus(), z)) SendCommand(command::EnableSupply{n, c.PsEnableChecks[n]->isChecked()});
}

void ApplySetupToPanel(const TSetupRecord& setup) {
  MainControls& c = Controls;
  DrawImage(c.ovenFaultImage, c.ovenFaultList, 0);
  DrawImage(c.otFaultImage, c.otFaultList, 0);
  for (int z = 1; z <= kZoneCount; ++z) DrawImage(c.ZoneFaultImages[z], c.zoneFaultList, 0);
  for (int n = 1; n <= kPsCount; ++n) {
    c.PsUpBoxes[n]->setCurrentIndex(StepEntry(setup.UpOrder[n]));
    c.PsDownBoxes[n]->setCurrentIndex(StepEntry(setup.DownOrder[n]));
    c.PsEnableChecks[n]->setChecked(setup.PsEnabled[n] != 0);
    c.PsToleranceEdits[n]->setText(FormatSetupNumber(setup.Tolerance[n]));
    c.PsVoltageEdits[n]->setText(FormatSetupNumber(setup.SetVolts[n]));
    c.PsSetDisplays[n]->setText(c.PsVoltageEdits[n]->text());
  }
  for (int n = 1; n <= kPsCount; ++n) c.PsLabels[n]->setText(FromCp1252(setup.PsNames[n]));
  for (int z = 1; z <= kZoneCount; ++z) c.ZoneGroupBoxes[z]->setTitle(FromCp1252(setup.ZoneNames[z]));
  c.SetTempEdit->setText(QString::number(setup.SetTemp));
}
