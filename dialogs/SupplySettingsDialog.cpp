/*
 * Edits the power supplies' limits, current ranges and the power delay of a setup record, without
 * storing anything itself. The constructor builds the widgets under numbered object names, and
 * FormCreate then collects them into arrays indexed by supply. For each use, AskSupplySettings
 * locks the rows of live zones, has LoadFrom fill the fields, runs the dialog and has
 * WithTypedSettings lay the typed values over the record it was given. Save closes the dialog only
 * when the unlocked rows and the delay pass their checks, and WithTypedSettings relies on that.
 * lockedZones_ decides which rows are skipped in both steps.
 */
#include "dialogs/SupplySettingsDialog.h"

#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "setup/NumberText.h"
#include "setup/SetupRecord.h"
#include "ui/WidgetKit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

// The one form AskSupplySettings works on; it must point to a constructed dialog before that
// function is called.
SupplySettingsDialog* SettingsForm = nullptr;

namespace {
// The four number columns of a zone block; Min and Full Scale exist but are never shown.
struct EditColumn {
  // Joined with the supply's number to make the box's object name, such as maxvEdit1. FormCreate
  // looks the boxes up by the same prefixes, so a prefix changed here must change there too.
  const char* namePrefix;
  const char* heading;
  int gridColumn;
  bool visible;
};
constexpr std::array<EditColumn, 4> kEditColumns{{
    {"maxvEdit", "Max V", 1, true},
    {"maxaEdit", "Max Amps", 2, true},
    {"minEdit", "Min", 4, false},
    {"fsEdit", "Full Scale", 5, false},
}};
constexpr int kRangeColumn = 3;

// Amps Range items in list order and the current range code each stands for.
const std::array<const char*, 3> kRangeItems{"0 - 100 mv", "0 - 5 V", "0 - 10 V"};
// Paired with kRangeItems by position: choosing "0 - 100 mv", item 0, stores code 4, and "0 - 10
// V", item 2, stores code 0. Reordering one array without the other would store the wrong range.
constexpr std::array<int32_t, 3> kRangeCodes{4, 1, 0};

struct ZoneHeading {
  const char* name;
  const char* caption;
};
constexpr std::array<ZoneHeading, 3> kZoneHeadings{{
    {"group1LBL", "Zone 1"}, {"group2LBL", "Zone 2"}, {"Label25", "Zone 3"}}};

const char* const kSupplySettingsHelpText =
    "Max V is the maximum voltage the power supply can produce, or the voltage \n"
    "that the power supply will generate at 5V. input.\n"
    "\n"
    "Max Amps is the maximum amperage the power supply will output.\n"
    "\n"
    "Amps Range is the output range the power supply will use to report it's \n"
    "current amperage.\n";

QString Numbered(const char* prefix, int n) { return QLatin1String(prefix) + QString::number(n); }

// The list item a range box stands on: the item whose text the box shows, -1 for none
// (nothing selected yet, or the operator typed something that is no item).
int SelectedRangeItem(const QComboBox* box) { return box->findText(box->currentText()); }

void ShowRange(QComboBox* box, int32_t code) {
  const auto* found = std::find(kRangeCodes.begin(), kRangeCodes.end(), code);
  if (found != kRangeCodes.end()) box->setCurrentIndex(static_cast<int>(found - kRangeCodes.begin()));
}

void ShowSaveError(int n, const QString& what) {
  ShowMessage(QStringLiteral("Error in PS: %1 %2").arg(n).arg(what), QStringLiteral("Error"),
              MessageIcon::Error);
}

// Text that is not a whole number fails just as zero and negative values do.
bool IsPositiveWhole(const QString& text) {
  const auto value = TryStrToInt(text);
  return value && *value >= 1;
}

}  // namespace

// Rounds to the nearest tenth: "12.5" gives 125 and "12.34" gives 123. Gives nothing for text that
// is no number, for a negative value and for one whose tenths do not fit 32 bits.
std::optional<int32_t> MaxVoltsTenthsFromText(const QString& text) {
  const auto volts = TryStrToFloat(text);
  // Written as a negated >= so that NaN is refused as well, since comparing NaN with 0 is false
  // either way.
  if (!volts || !(*volts >= 0)) return std::nullopt;  // no supply produces a negative maximum
  const double tenths = std::nearbyint(*volts * 10);
  // Checked while still a double, because converting an out-of-range double to an integer is
  // undefined behaviour.
  if (!std::isfinite(tenths) || tenths < INT32_MIN || tenths > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(tenths);
}

// The way back from MaxVoltsTenthsFromText: 125 tenths become 12.5 volts.
QString MaxVoltsText(int32_t tenths) { return FloatToStr(tenths / 10.0); }

SupplySettingsDialog::SupplySettingsDialog(QWidget* parent) : PlainDialog(parent) {
  setObjectName(QStringLiteral("SettingsForm"));
  setWindowTitle(QStringLiteral("PS Settings"));
  setSizeGripEnabled(true);
  resize(870, 542);
  // Created before the zone blocks, which install it on their number boxes as they are built.
  EditKeyPress = new NumberKeyFilter(this);

  auto* layout = new QVBoxLayout(this);
  lockedNote = new QLabel(this);
  lockedNote->setObjectName(QStringLiteral("lockedNote"));
  lockedNote->setTextFormat(Qt::PlainText);
  lockedNote->setWordWrap(true);
  lockedNote->hide();
  layout->addWidget(lockedNote);
  auto* blocks = new QHBoxLayout;
  for (int z = 1; z <= kZoneCount; ++z) blocks->addWidget(BuildZoneBlock(z));
  layout->addLayout(blocks);
  layout->addWidget(BuildDelayRow());
  layout->addWidget(AddHelpText(kSupplySettingsHelpText), 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AddButton(QStringLiteral("saveBtn"), QStringLiteral("&Save")));
  buttons->addWidget(AddButton(QStringLiteral("cancelBtn"), QStringLiteral("&Cancel")));
  buttons->addStretch();
  layout->addLayout(buttons);

  // Has to follow the building of the widgets, which it finds by name, and come before the
  // connects, which use the button pointers it sets.
  FormCreate();
  connect(saveBtn, &QPushButton::clicked, this, Handler([this] { saveBtnClick(); }));
  connect(cancelBtn, &QPushButton::clicked, this, Handler([this] { cancelBtnClick(); }));
}

// Builds a title, a heading row and one row per supply. The hidden columns get real boxes too, so
// their values are loaded, checked and written back like the visible ones.
QWidget* SupplySettingsDialog::BuildZoneBlock(int zone) {
  auto* block = new QWidget(this);
  auto* grid = new QGridLayout(block);
  const ZoneHeading& heading = kZoneHeadings.at(static_cast<std::size_t>(zone - 1));
  auto* title = BoldLabel(QLatin1String(heading.caption), block);
  title->setObjectName(QLatin1String(heading.name));
  grid->addWidget(title, 0, 0, 1, 4);
  for (const EditColumn& column : kEditColumns) {
    auto* label = new QLabel(QLatin1String(column.heading), block);
    label->setVisible(column.visible);
    grid->addWidget(label, 1, column.gridColumn);
  }
  grid->addWidget(new QLabel(QStringLiteral("Amps Range"), block), 1, kRangeColumn);

  for (int row = 1; row <= kPsPerZone; ++row) {
    // Supplies are numbered from 1 across all zones, so the first row of zone 2 is kPsPerZone + 1.
    // The label beside the row counts within the zone instead.
    const int n = (zone - 1) * kPsPerZone + row;
    grid->addWidget(new QLabel(Numbered("PS", row), block), row + 1, 0);
    for (const EditColumn& column : kEditColumns) {
      auto* edit = new QLineEdit(QStringLiteral("0"), block);
      edit->setObjectName(Numbered(column.namePrefix, n));
      edit->setVisible(column.visible);
      edit->installEventFilter(EditKeyPress);
      grid->addWidget(edit, row + 1, column.gridColumn);
    }
    auto* range = new QComboBox(block);
    range->setObjectName(Numbered("rangeBox", n));
    range->setEditable(true);
    // Text typed into the box never becomes a list item, so the item positions keep matching
    // kRangeCodes.
    range->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kRangeItems) range->addItem(QLatin1String(item));
    range->setCurrentIndex(-1);
    grid->addWidget(range, row + 1, kRangeColumn);
  }
  return block;
}

QWidget* SupplySettingsDialog::BuildDelayRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->addWidget(new QLabel(QStringLiteral("Power UP/Down Delay:"), row));
  auto* delay = new QLineEdit(row);
  delay->setObjectName(QStringLiteral("delayEdit"));
  delay->setMaximumWidth(120);
  layout->addWidget(delay);
  layout->addWidget(new QLabel(QStringLiteral("Milliseconds"), row));
  layout->addStretch();
  return row;
}

// Object names tie this to the builders: a name that differs from the one given there leaves a
// null pointer, which the later methods dereference.
void SupplySettingsDialog::FormCreate() {
  for (int n = 1; n <= kPsCount; ++n) {
    MinEdits[n] = findChild<QLineEdit*>(Numbered("minEdit", n));
    MaxVoltEdits[n] = findChild<QLineEdit*>(Numbered("maxvEdit", n));
    FullScaleEdits[n] = findChild<QLineEdit*>(Numbered("fsEdit", n));
    MaxAmpEdits[n] = findChild<QLineEdit*>(Numbered("maxaEdit", n));
    RangeBoxes[n] = findChild<QComboBox*>(Numbered("rangeBox", n));
  }
  delayEdit = findChild<QLineEdit*>(QStringLiteral("delayEdit"));
  Memo1 = findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
  saveBtn = findChild<QPushButton*>(QStringLiteral("saveBtn"));
  cancelBtn = findChild<QPushButton*>(QStringLiteral("cancelBtn"));
}

// Reports each bad box of supply n with the wording for its message; an empty result means the row
// passes. The range box is not checked, because WithTypedSettings keeps the stored code when its
// text matches no item.
std::vector<SupplySettingsDialog::FailedCheck> SupplySettingsDialog::FailedChecks(int n) const {
  std::vector<FailedCheck> failed;
  const auto min = TryStrToInt(MinEdits[n]->text());
  if (!min || *min == -1001) failed.push_back({MinEdits[n], QStringLiteral("Minimum Voltage")});
  // A Max V equal to the Min leaves the supply no span to scale its set points over.
  const auto maxTenths = MaxVoltsTenthsFromText(MaxVoltEdits[n]->text());
  // Compared in tenths, after rounding: with Min 5, a Max V of "5.04" becomes 50 and is refused
  // like "5". The 64-bit product keeps a large Min from overflowing when multiplied by 10.
  const bool zeroSpan = maxTenths && min && int64_t(*maxTenths) == int64_t(*min) * 10;
  if (!maxTenths || zeroSpan) failed.push_back({MaxVoltEdits[n], QStringLiteral("Maximum Voltage")});
  if (!IsPositiveWhole(FullScaleEdits[n]->text())) failed.push_back({FullScaleEdits[n], QStringLiteral("Full Scale")});
  if (!IsPositiveWhole(MaxAmpEdits[n]->text())) failed.push_back({MaxAmpEdits[n], QStringLiteral("Max Amps")});
  return failed;
}

// The sign is tested before the cast, so the unsigned comparison sees only values the cast leaves
// unchanged. Both 0 and kMaxPowerDelayMs are accepted.
bool SupplySettingsDialog::DelayAccepted() const {
  const auto ms = TryStrToInt(delayEdit->text());
  return ms && *ms >= 0 && static_cast<uint32_t>(*ms) <= kMaxPowerDelayMs;
}

bool SupplySettingsDialog::RowLocked(int n) const {
  const int zone = ZoneOfSupply(n);
  return std::find(lockedZones_.begin(), lockedZones_.end(), zone) != lockedZones_.end();
}

// Goes through all the rows instead of stopping at the first problem: each failed check brings its
// own message, and the visible boxes at fault are marked together at the end. Locked rows are not
// checked, so a stored value that would fail there cannot block saving the others.
void SupplySettingsDialog::saveBtnClick() {
  bool ok = true;
  std::vector<QLineEdit*> refused;
  for (int n = 1; n <= kPsCount; ++n) {
    if (RowLocked(n)) continue;  // read-only: kept as stored
    for (const FailedCheck& check : FailedChecks(n)) {
      ShowSaveError(n, check.what);
      ok = false;
      // A hidden column cannot be marked; its message names it.
      if (!check.box->isHidden()) refused.push_back(check.box);
    }
  }
  if (!DelayAccepted()) {
    ShowMessage(QStringLiteral("Error in Power UP/Down Delay: 0 to %1 Milliseconds").arg(kMaxPowerDelayMs),
                QStringLiteral("Error"), MessageIcon::Error);
    refused.push_back(delayEdit);
    ok = false;
  }
  MarkRefused(refused);
  if (ok) accept();
}

void SupplySettingsDialog::cancelBtnClick() { reject(); }

// Zones 1, 2 and 3 read "Zone 1, Zone 2 and Zone 3"; a single zone stands alone and takes "it is"
// for "they are". No zones give an empty text.
QString LockedRowsNote(const std::vector<int>& zones) {
  if (zones.empty()) return {};
  QStringList names;
  for (int zone : zones) names << QStringLiteral("Zone %1").arg(zone);
  const QString listed = names.size() == 1 ? names.front()
                                           : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                                 QStringLiteral(" and ") + names.back();
  return QStringLiteral("The rows of %1 are read-only while %2 running, being switched or tripped: a new Max V, Max "
                        "Amps or Amps Range would change how a live supply is set and read. Stop or reset the zone "
                        "to change them.")
      .arg(listed, zones.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
}

// Applies the lock or lifts it, so rows locked for an earlier opening become editable again once
// their zone is no longer listed.
void SupplySettingsDialog::LockZoneRows(int zone, bool locked) {
  for (int row = 1; row <= kPsPerZone; ++row) {
    const int n = (zone - 1) * kPsPerZone + row;
    for (QLineEdit* edit : {MinEdits[n], MaxVoltEdits[n], FullScaleEdits[n], MaxAmpEdits[n]}) {
      edit->setReadOnly(locked);
      LookReadOnly(edit, locked);
    }
    // A combo box has no read-only state, so it is disabled instead.
    RangeBoxes[n]->setEnabled(!locked);
  }
}

// Must run before the dialog is shown: it sets lockedZones_, which Save and WithTypedSettings
// consult, and replaces whatever an earlier opening left in the fields. Locked rows are filled as
// well, so their stored values can be read.
void SupplySettingsDialog::LoadFrom(const TSetupRecord& record, const std::vector<int>& locked) {
  lockedZones_ = locked;
  for (int z = 1; z <= kZoneCount; ++z) LockZoneRows(z, std::find(locked.begin(), locked.end(), z) != locked.end());
  lockedNote->setText(LockedRowsNote(locked));
  lockedNote->setVisible(!locked.empty());
  for (int n = 1; n <= kPsCount; ++n) {
    MinEdits[n]->setText(QString::number(record.MinVolts[n]));
    MaxVoltEdits[n]->setText(MaxVoltsText(record.MaxVoltsTenths[n]));
    FullScaleEdits[n]->setText(QString::number(record.FullScale[n]));
    MaxAmpEdits[n]->setText(QString::number(record.MaxAmps[n]));
    ShowRange(RangeBoxes[n], record.AmpsRange[n]);
  }
  delayEdit->setText(QString::number(record.PowerDelayMs));
}

// Call it only after Save has accepted the fields, as the number conversions here count on those
// checks. The record is taken by value and serves as the base, so locked rows and the settings
// this dialog does not edit come back as they were.
TSetupRecord SupplySettingsDialog::WithTypedSettings(TSetupRecord record) const {
  for (int n = 1; n <= kPsCount; ++n) {
    if (RowLocked(n)) continue;
    record.MinVolts[n] = StrToInt(MinEdits[n]->text());
    if (const auto tenths = MaxVoltsTenthsFromText(MaxVoltEdits[n]->text()))  // Save checked it
      record.MaxVoltsTenths[n] = *tenths;
    record.FullScale[n] = StrToInt(FullScaleEdits[n]->text());
    record.MaxAmps[n] = StrToInt(MaxAmpEdits[n]->text());
    const int item = SelectedRangeItem(RangeBoxes[n]);
    // With typed text that matches no item the record keeps its range code.
    if (item >= 0) record.AmpsRange[n] = kRangeCodes.at(static_cast<std::size_t>(item));
  }
  record.PowerDelayMs = static_cast<uint32_t>(StrToInt(delayEdit->text()));  // Save checked it
  return record;
}

// Gives the changed record after Save and nothing after Cancel; inForce itself is not altered, and
// using the result is left to the caller. With an empty zoneLive no zone is locked.
std::optional<TSetupRecord> AskSupplySettings(const TSetupRecord& inForce, const std::function<bool(int zone)>& zoneLive) {
  std::vector<int> locked;
  for (int z = 1; z <= kZoneCount; ++z)
    if (zoneLive && zoneLive(z)) locked.push_back(z);
  SettingsForm->LoadFrom(inForce, locked);
  if (SettingsForm->exec() != QDialog::Accepted) return std::nullopt;
  return SettingsForm->WithTypedSettings(inForce);
}
