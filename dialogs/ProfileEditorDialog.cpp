/*
 * Lets the operator list, edit, check, save and delete the profile files of one folder. The form
 * holds plain texts; TypedValues turns them into a profile or the first problem found, and both
 * the chart and check() build on that, while save() goes through check(). saved_ keeps the texts
 * as last loaded or saved, and a difference from Texts() is an unsaved change, asked about before
 * the operator leaves the profile. Code that fills the list or the table blocks its signals,
 * because the handlers would take the change for the operator's input. shownRow_, openPath_ and
 * saved_ must change together with the form.
 */
#include "dialogs/ProfileEditorDialog.h"

#include "dialogs/ProfileChart.h"
#include "dialogs/RunTexts.h"
#include "platform/ErrorHandler.h"
#include "platform/MessagePresenter.h"
#include "ui/WidgetKit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>
#include <variant>

namespace {
// The position in this list doubles as the SegmentKind value: KindAt casts the box's index to the
// enum and setSegmentRow casts it back, so the order must match the enum's.
const QStringList kKindTexts = {QStringLiteral("ramp"), QStringLiteral("step"), QStringLiteral("soak")};
// Marks a refused cell in the item's own data, apart from its text, so the mark can be read back
// without comparing colours.
constexpr int kRefusedRole = Qt::UserRole + 1;
const QColor kRefusedColour(255, 190, 190);

QString HoldbackText(int band) { return band == 0 ? QStringLiteral("off") : QString::number(band); }
// Gives the shortest digits that read back as the same double, without an exponent and with a
// decimal point, which is the form Rate() accepts.
QString RateText(double rate) { return QString::number(rate, 'f', QLocale::FloatingPointShortest); }

// ---- The typed values ----

// A whole number as typed, saturated to an int (one too large reads as out of range).
std::optional<int> WholeNumber(const QString& text) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
  const QString t = text.trimmed();
  if (!whole.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const long long value = t.toLongLong(&ok);
  // The pattern has already matched, so the conversion can fail only because the number does not
  // fit a long long. The sign then picks the limit: 99999999999999999999 becomes INT_MAX.
  if (!ok) return t.startsWith(u'-') ? INT_MIN : INT_MAX;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A band as typed: off (or nothing, where the profile's applies) is 0.
std::optional<int> Band(const QString& text) {
  const QString t = text.trimmed();
  // Empty text counts as 0 here, so a caller for whom empty means something else must test for it
  // first, as TypedSegment does. The word must be exactly "off"; "Off" goes on to WholeNumber and
  // is refused.
  if (t.isEmpty() || t == QLatin1String("off")) return 0;
  return WholeNumber(t);
}

std::optional<double> Rate(const QString& text) {
  bool ok = false;
  // The C locale keeps the decimal point independent of the system's language. The parser also
  // accepts words such as "inf" and "nan", which the isfinite test turns away.
  const double rate = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(rate)) return std::nullopt;
  return rate;
}
}  // namespace

ProfileEditorDialog::ProfileEditorDialog(const QString& folder, QWidget* parent) : PlainDialog(parent), folder_(folder) {
  setObjectName(QStringLiteral("profileEditor"));
  setWindowTitle(QStringLiteral("Profiles"));
  resize(980, 660);

  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Profiles in %1:").arg(folder_), this));
  profileList = new QListWidget(this);
  profileList->setObjectName(QStringLiteral("profileList"));
  profileList->setFixedWidth(230);
  left->addWidget(profileList, 1);
  auto* listButtons = new QHBoxLayout;
  QPushButton* newBtn = AddButton(QStringLiteral("newBtn"), QStringLiteral("New"));
  QPushButton* deleteBtn = AddButton(QStringLiteral("deleteBtn"), QStringLiteral("Delete"));
  listButtons->addWidget(newBtn);
  listButtons->addWidget(deleteBtn);
  left->addLayout(listButtons);
  layout->addLayout(left);

  auto* right = new QVBoxLayout;
  // The parent of everything editable, so that LockFields can disable it with one call while the
  // list, the chart and the lower buttons stay usable.
  form_ = new QWidget(this);
  auto* formLayout = new QVBoxLayout(form_);
  formLayout->setContentsMargins(0, 0, 0, 0);
  auto* fields = new QFormLayout;
  const auto lineEdit = [this](const QString& name) {
    auto* edit = new QLineEdit(form_);
    edit->setObjectName(name);
    return edit;
  };
  nameEdit = lineEdit(QStringLiteral("nameEdit"));
  fileEdit = lineEdit(QStringLiteral("fileEdit"));
  holdbackEdit = lineEdit(QStringLiteral("holdbackEdit"));
  repeatEdit = lineEdit(QStringLiteral("repeatEdit"));
  holdbackEdit->setToolTip(QStringLiteral("°C either side of the set point that holds a segment's clock, or off"));
  endBox = new QComboBox(form_);
  endBox->setObjectName(QStringLiteral("endBox"));
  endBox->addItems({QStringLiteral("off: temperature control off"), QStringLiteral("hold: the last set point stays")});
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(fileEdit);
  fileRow->addWidget(new QLabel(kProfileSuffix, form_));
  fields->addRow(QStringLiteral("Name:"), nameEdit);
  fields->addRow(QStringLiteral("File:"), fileRow);
  fields->addRow(QStringLiteral("Holdback °C:"), holdbackEdit);
  fields->addRow(QStringLiteral("Repeat:"), repeatEdit);
  fields->addRow(QStringLiteral("End:"), endBox);
  formLayout->addLayout(fields);

  segmentTable = new QTableWidget(0, ColumnCount, form_);
  segmentTable->setObjectName(QStringLiteral("segmentTable"));
  segmentTable->setHorizontalHeaderLabels({QStringLiteral("Kind"), QStringLiteral("Temperature °C"), QStringLiteral("Rate °C/min"),
                                           QStringLiteral("Duration"), QStringLiteral("Holdback °C")});
  segmentTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  segmentTable->setSelectionMode(QAbstractItemView::SingleSelection);
  segmentTable->setToolTip(QStringLiteral("Duration: 2h, 1h 30min, 45min. Holdback: empty for the profile's, off, or °C."));
  formLayout->addWidget(segmentTable, 1);
  auto* segmentButtons = new QHBoxLayout;
  const std::pair<const char*, const char*> segmentActions[] = {
      {"addSegmentBtn", "Add"}, {"removeSegmentBtn", "Remove"}, {"upBtn", "Up"}, {"downBtn", "Down"}};
  std::vector<QPushButton*> segmentButtonList;
  for (const auto& [name, caption] : segmentActions) {
    QPushButton* button = AddButton(QLatin1String(name), QLatin1String(caption));
    // Moved under form_ so that these buttons are disabled together with the fields when a file
    // cannot be edited.
    button->setParent(form_);
    segmentButtons->addWidget(button);
    // The connections further down pick the buttons by position, so the order of segmentActions
    // decides which action each one triggers.
    segmentButtonList.push_back(button);
  }
  segmentButtons->addStretch();
  formLayout->addLayout(segmentButtons);
  right->addWidget(form_, 1);

  problemLabel = new QLabel(this);
  problemLabel->setObjectName(QStringLiteral("problemLabel"));
  problemLabel->setTextFormat(Qt::PlainText);
  problemLabel->setWordWrap(true);
  right->addWidget(problemLabel);
  chart = new ProfileChart(this);
  right->addWidget(chart, 1);
  auto* buttons = new QHBoxLayout;
  QPushButton* checkBtn = AddButton(QStringLiteral("checkBtn"), QStringLiteral("Check"));
  QPushButton* saveBtn = AddButton(QStringLiteral("saveBtn"), QStringLiteral("Save"));
  QPushButton* closeBtn = AddButton(QStringLiteral("closeBtn"), QStringLiteral("Close"));
  buttons->addWidget(checkBtn);
  buttons->addWidget(saveBtn);
  buttons->addStretch();
  buttons->addWidget(closeBtn);
  right->addLayout(buttons);
  layout->addLayout(right, 1);

  // The list has already moved its selection when this runs. If openProfile refuses, for example
  // because the operator keeps the unsaved changes, the selection goes back to the row still on
  // show, with signals blocked so that this handler is not entered again.
  connect(profileList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row == shownRow_) return;
    if (!openProfile(row)) {
      const QSignalBlocker blocker(profileList);
      profileList->setCurrentRow(shownRow_);
    }
  });
  connect(newBtn, &QPushButton::clicked, this, Handler([this] { newProfile(); }));
  connect(deleteBtn, &QPushButton::clicked, this, Handler([this] { deleteProfile(); }));
  connect(segmentButtonList[0], &QPushButton::clicked, this, Handler([this] { addSegment(); }));
  connect(segmentButtonList[1], &QPushButton::clicked, this, Handler([this] { removeSegment(); }));
  connect(segmentButtonList[2], &QPushButton::clicked, this, Handler([this] { moveSegment(-1); }));
  connect(segmentButtonList[3], &QPushButton::clicked, this, Handler([this] { moveSegment(1); }));
  connect(checkBtn, &QPushButton::clicked, this, Handler([this] { check(); }));
  connect(saveBtn, &QPushButton::clicked, this, Handler([this] { save(); }));
  connect(closeBtn, &QPushButton::clicked, this, Handler([this] { CloseAsked(); }));
  // fileEdit is left out because the file name has no influence on the curve.
  for (QLineEdit* edit : {nameEdit, holdbackEdit, repeatEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { RefreshChart(); });
  connect(endBox, &QComboBox::currentIndexChanged, this, [this] { RefreshChart(); });
  // The signal also comes for changes of an item's data, background or flags, not just its text.
  // Code that changes those must block the table's signals, or this handler runs for it too.
  connect(segmentTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->data(kRefusedRole).toBool()) {  // edited since it was refused
      const QSignalBlocker blocker(segmentTable);
      item->setData(kRefusedRole, false);
      item->setBackground(QBrush());
    }
    RefreshChart();
  });

  // Must come before openProfile or newProfile, since both start by comparing the form with saved_
  // and would otherwise ask about changes nobody made.
  saved_ = Texts();  // nothing typed yet
  reload();
  if (!entries_.empty()) openProfile(0);
  else newProfile();
}

// ---- The list ----

void ProfileEditorDialog::reload(const QString& path) {
  // Reads the folder again and rebuilds the list from it, so references into entries_ do not
  // survive this call. The row whose path equals the given one is selected, and without a match no
  // row is. The fields are left alone: the caller brings them into step.
  entries_ = ListProfiles(folder_);
  const QSignalBlocker blocker(profileList);
  profileList->clear();
  int selected = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const ProfileFileEntry& entry = entries_[i];
    const QString file = entry.baseName + kProfileSuffix;
    auto* item = new QListWidgetItem(profileList);
    if (entry.read.profile) {
      item->setText(QStringLiteral("%1 (%2)").arg(entry.read.profile->name, file));
    } else {
      item->setText(QStringLiteral("%1: not understood").arg(file));
      item->setForeground(Qt::red);
      item->setToolTip(PlainToolTip(entry.read.problem));
    }
    if (entry.path == path) selected = static_cast<int>(i);
  }
  // Set along with the list's row, so the row-change handler compares later clicks with the row
  // that is really selected.
  shownRow_ = selected;
  profileList->setCurrentRow(selected);
}

// Gives false, with the form unchanged, when the row is outside the list or the operator keeps the
// unsaved changes. A file that was not understood still counts as opened, with its fields locked.
bool ProfileEditorDialog::openProfile(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return false;
  if (!DiscardChangesAsked()) return false;
  const ProfileFileEntry& entry = entries_[std::size_t(row)];
  shownRow_ = row;
  {
    const QSignalBlocker blocker(profileList);
    profileList->setCurrentRow(row);
  }
  openPath_ = entry.path;
  ClearMarks();
  if (entry.read.profile) {
    ShowProfile(*entry.read.profile, entry.baseName);
    LockFields(false);
    Tell({}, false);
  } else {
    // Clearing comes before the chart note below, because ClearFields refreshes the chart while
    // the form is enabled and would put its own note there.
    ClearFields();
    fileEdit->setText(entry.baseName);
    LockFields(true);
    chart->clearProfile(QStringLiteral("No chart: the file is not understood."));
    Tell(entry.read.problem + QStringLiteral("\nThe file cannot be edited here: mend it by hand (or delete it)."), true);
  }
  // Taken from the widgets after they are filled, not from the file, so a value that the form
  // writes differently from the file does not count as a change.
  saved_ = Texts();
  return true;
}

void ProfileEditorDialog::newProfile() {
  if (!DiscardChangesAsked()) return;
  // -1 means that no listed file is on show. Together with the empty openPath_ it makes save() ask
  // before it replaces any existing file and deleteProfile() refuse.
  shownRow_ = -1;
  {
    const QSignalBlocker blocker(profileList);
    profileList->setCurrentRow(-1);
  }
  openPath_.clear();
  ClearMarks();
  ClearFields();
  LockFields(false);
  saved_ = Texts();
  Tell(QStringLiteral("A new profile: give it a name, a file name and its segments."), false);
  nameEdit->setFocus();
}

void ProfileEditorDialog::deleteProfile() {
  const int row = profileList->currentRow();
  if (row < 0 || openPath_.isEmpty()) {
    Tell(QStringLiteral("Choose a listed profile to delete."), true);
    return;
  }
  // A copy, because reload() below replaces entries_ while the path is still needed for the last
  // message.
  const QString path = entries_[std::size_t(row)].path;
  const QString question = QStringLiteral("Delete the profile file %1?\n\nA run in progress is not affected: it read its "
                                          "profile when it started.")
                               .arg(path);
  if (AskQuestion(question, QStringLiteral("Delete profile")) != Answer::Yes) return;
  QFile file(path);
  if (!file.remove()) {
    const QString problem = QStringLiteral("%1 could not be deleted: %2").arg(path, file.errorString());
    Tell(problem, true);
    ShowMessage(problem, QStringLiteral("Profiles"), MessageIcon::Error);
    return;
  }
  // Making the form count as unchanged keeps newProfile() from asking whether to discard the
  // changes to a file that is already gone.
  saved_ = Texts();  // nothing left to keep
  reload();
  newProfile();
  // Comes after newProfile(), which writes its own hint into the same label.
  Tell(QStringLiteral("%1 deleted.").arg(path), false);
}

// ---- The fields ----

ProfileEditorDialog::FormTexts ProfileEditorDialog::Texts() const {
  // The name must stay first, because DiscardChangesAsked reads it as fields[0]. Each row starts
  // with its kind's index, followed by the cells, including greyed ones, so a change of kind alone
  // is also noticed.
  FormTexts texts{{nameEdit->text(), fileEdit->text(), holdbackEdit->text(), repeatEdit->text(), QString::number(endBox->currentIndex())}, {}};
  for (int row = 0; row < segmentTable->rowCount(); ++row) {
    texts.rows.push_back(QStringList{QString::number(static_cast<int>(KindAt(row)))} + RowCells(row));
  }
  return texts;
}

// Compares texts, not values: 5 changed to 5.0 is a change, while text typed and then restored is
// not. A locked form has nothing to save and so reports no change.
bool ProfileEditorDialog::hasUnsavedChanges() const { return form_->isEnabled() && !(Texts() == saved_); }

void ProfileEditorDialog::ShowProfile(const TempProfile& profile, const QString& baseName) {
  // Covers the table only. The boxes still send their signals while they are filled, so
  // RefreshChart can run in between on new fields with the old rows.
  const QSignalBlocker blocker(segmentTable);
  nameEdit->setText(profile.name);
  fileEdit->setText(baseName);
  holdbackEdit->setText(HoldbackText(profile.holdback));
  repeatEdit->setText(QString::number(profile.repeat));
  endBox->setCurrentIndex(profile.end == ProfileEnd::Hold ? 1 : 0);
  segmentTable->setRowCount(0);
  for (const ProfileSegment& s : profile.segments) {
    const int row = segmentTable->rowCount();
    InsertRow(row);
    // A segment without its own band gets an empty cell, and one with a band of 0 gets "off".
    // TypedSegment keeps the two apart when it reads them back: empty follows the profile's band,
    // "off" overrides it.
    setSegmentRow(row, s.kind,
                  {QString::number(s.temperature), s.kind == SegmentKind::Ramp ? RateText(s.rate) : QString(),
                   s.kind == SegmentKind::Soak ? ProfileDurationText(s.duration) : QString(),
                   s.holdback ? HoldbackText(*s.holdback) : QString()});
  }
  RefreshChart();
}

void ProfileEditorDialog::ClearFields() {
  const QSignalBlocker blocker(segmentTable);
  for (QLineEdit* edit : {nameEdit, fileEdit}) edit->clear();
  holdbackEdit->setText(QStringLiteral("off"));
  repeatEdit->setText(QStringLiteral("1"));
  endBox->setCurrentIndex(0);
  segmentTable->setRowCount(0);
  RefreshChart();
}

// The enabled state also serves as the flag for an editable profile: hasUnsavedChanges, save and
// RefreshChart all test it.
void ProfileEditorDialog::LockFields(bool locked) { form_->setEnabled(!locked); }

void ProfileEditorDialog::InsertRow(int row) {
  const QSignalBlocker blocker(segmentTable);
  segmentTable->insertRow(row);
  auto* kind = new QComboBox(segmentTable);
  kind->addItems(kKindTexts);
  segmentTable->setCellWidget(row, KindColumn, kind);
  // Every cell after the kind needs an item, because setSegmentRow, ShowKindCells, MarkCell and
  // ClearMarks use it without a null test.
  for (int column = TemperatureColumn; column < ColumnCount; ++column) segmentTable->setItem(row, column, new QTableWidgetItem);
  // Captures the box instead of its row number, since rows shift when segments are added or
  // removed; the row is looked up at the time of the change.
  connect(kind, &QComboBox::currentIndexChanged, this, [this, kind] {
    for (int r = 0; r < segmentTable->rowCount(); ++r)
      if (KindBox(r) == kind) ShowKindCells(r);
    RefreshChart();
  });
}

// texts starts at the temperature column, so texts[0] is the temperature; a shorter list leaves
// the remaining cells as they are. The row must come from InsertRow. Blocking again inside a
// caller's block does no harm, because a blocker restores the state it found.
void ProfileEditorDialog::setSegmentRow(int row, SegmentKind kind, const QStringList& texts) {
  const QSignalBlocker blocker(segmentTable);
  {
    const QSignalBlocker kindBlocker(KindBox(row));
    KindBox(row)->setCurrentIndex(static_cast<int>(kind));
  }
  for (int column = TemperatureColumn; column < ColumnCount && column - TemperatureColumn < texts.size(); ++column)
    segmentTable->item(row, column)->setText(texts[column - TemperatureColumn]);
  ShowKindCells(row);
  RefreshChart();
}

QComboBox* ProfileEditorDialog::KindBox(int row) const { return qobject_cast<QComboBox*>(segmentTable->cellWidget(row, KindColumn)); }

// Needs a row made by InsertRow, as the kind box is used without a null test.
SegmentKind ProfileEditorDialog::KindAt(int row) const { return static_cast<SegmentKind>(KindBox(row)->currentIndex()); }

// A ramp's rate and a soak's duration are kept as typed under the other kinds, greyed.
void ProfileEditorDialog::ShowKindCells(int row) {
  // Changing an item's flags sends itemChanged, which would start a chart refresh for each cell.
  const QSignalBlocker blocker(segmentTable);
  const SegmentKind kind = KindAt(row);
  const auto show = [this, row](int column, bool used) {
    QTableWidgetItem* item = segmentTable->item(row, column);
    item->setFlags(used ? item->flags() | Qt::ItemIsEditable | Qt::ItemIsEnabled : item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled));
  };
  show(RateColumn, kind == SegmentKind::Ramp);
  show(DurationColumn, kind == SegmentKind::Soak);
}

QString ProfileEditorDialog::CellText(int row, int column) const {
  const QTableWidgetItem* item = segmentTable->item(row, column);
  return item ? item->text() : QString();
}

// Gives the temperature, rate, duration and holdback as cells 0 to 3, the positions that
// TypedSegment reads and setSegmentRow writes.
QStringList ProfileEditorDialog::RowCells(int row) const {
  QStringList cells;
  for (int column = TemperatureColumn; column < ColumnCount; ++column) cells << CellText(row, column);
  return cells;
}

void ProfileEditorDialog::addSegment() {
  // The new row goes below the current one, or to the end when no row is current. It takes over
  // the temperature of the row above: with row 1 current, row 2 is inserted with row 1's
  // temperature. In an empty table it starts at 25.
  const int row = segmentTable->currentRow() >= 0 ? segmentTable->currentRow() + 1 : segmentTable->rowCount();
  const QString temperature = row > 0 ? CellText(row - 1, TemperatureColumn) : QString::number(kChartStartTemp);
  InsertRow(row);
  setSegmentRow(row, SegmentKind::Soak, {temperature, QString(), QStringLiteral("1h"), QString()});
  segmentTable->setCurrentCell(row, TemperatureColumn);
}

void ProfileEditorDialog::removeSegment() {
  const int row = segmentTable->currentRow();
  if (row < 0) return;
  segmentTable->removeRow(row);
  // Called directly because removing a row sends no itemChanged.
  RefreshChart();
}

void ProfileEditorDialog::moveSegment(int by) {
  const int row = segmentTable->currentRow();
  const int to = row + by;
  // The test of row is needed besides that of to: with no current row and by = 1, to would be 0
  // and look valid.
  if (row < 0 || to < 0 || to >= segmentTable->rowCount()) return;
  const SegmentKind kind = KindAt(row), otherKind = KindAt(to);
  // Both rows are read before either is written, since the first write would overwrite texts the
  // second one needs. The contents are swapped and the rows with their kind boxes stay in place.
  const QStringList texts = RowCells(row), otherTexts = RowCells(to);
  setSegmentRow(row, otherKind, otherTexts);
  setSegmentRow(to, kind, texts);
  segmentTable->setCurrentCell(to, segmentTable->currentColumn());
}

// ---- The checks ----

namespace {
// The segments as typed: the first value that is not one, with where it stands.
std::variant<ProfileSegment, ProfileProblem> TypedSegment(SegmentKind kind, const QStringList& cells, int number) {
  // number counts segments from 1; TypedValues uses 0 for a problem of the profile's own fields.
  const auto problem = [number](ProfileField field, const QString& text) { return ProfileProblem{number, field, text}; };
  ProfileSegment segment;
  segment.kind = kind;
  const std::optional<int> temperature = WholeNumber(cells[0]);
  if (!temperature) return problem(ProfileField::Temperature, QStringLiteral("a temperature is a whole number of °C"));
  segment.temperature = *temperature;
  // Just the value that the kind uses is read. An unreadable duration left greyed under a ramp
  // does not refuse the segment.
  if (kind == SegmentKind::Ramp) {
    const std::optional<double> rate = Rate(cells[1]);
    if (!rate) return problem(ProfileField::Rate, QStringLiteral("a rate is a number of °C per minute: 5, 0.5"));
    segment.rate = *rate;
  }
  if (kind == SegmentKind::Soak) {
    const DurationRead duration = ParseProfileDuration(cells[2]);
    if (!duration.duration) return problem(ProfileField::Duration, duration.problem);
    segment.duration = *duration.duration;
  }
  // The empty test must come before Band(), which would read an empty cell as 0 and so switch the
  // holdback off instead of leaving it to the profile.
  if (!cells[3].trimmed().isEmpty()) {
    segment.holdback = Band(cells[3]);
    if (!segment.holdback) return problem(ProfileField::Holdback, QStringLiteral("a holdback band is a whole number of °C, or off"));
  }
  return segment;
}
}  // namespace

// Checks only that the texts can be read as values, and stops at the first that cannot. Whether
// the values make a profile that can run is left to CheckProfile. It touches no widget, so
// RefreshChart can call it while the operator types.
ProfileEditorDialog::Typed ProfileEditorDialog::TypedValues() const {
  TempProfile profile;
  profile.name = nameEdit->text();
  const std::optional<int> band = Band(holdbackEdit->text());
  if (!band) return ProfileProblem{0, ProfileField::Holdback, QStringLiteral("a holdback band is a whole number of °C, or off")};
  profile.holdback = *band;
  const std::optional<int> repeat = WholeNumber(repeatEdit->text());
  if (!repeat) return ProfileProblem{0, ProfileField::Repeat, QStringLiteral("repeat is a whole number")};
  profile.repeat = *repeat;
  profile.end = endBox->currentIndex() == 1 ? ProfileEnd::Hold : ProfileEnd::Off;
  for (int row = 0; row < segmentTable->rowCount(); ++row) {
    const auto typed = TypedSegment(KindAt(row), RowCells(row), row + 1);
    if (const auto* problem = std::get_if<ProfileProblem>(&typed)) return *problem;
    profile.segments.push_back(std::get<ProfileSegment>(typed));
  }
  return profile;
}

std::optional<TempProfile> ProfileEditorDialog::TypedProfile() {
  const Typed typed = TypedValues();
  if (const auto* problem = std::get_if<ProfileProblem>(&typed)) {
    MarkProblem(*problem);
    return std::nullopt;
  }
  return std::get<TempProfile>(typed);
}

std::optional<TempProfile> ProfileEditorDialog::check() {
  // Old marks go first, so that a cell corrected in the meantime does not stay red beside the new
  // result.
  ClearMarks();
  const std::optional<TempProfile> profile = TypedProfile();
  if (!profile) return std::nullopt;
  if (const std::optional<ProfileProblem> problem = CheckProfile(*profile)) {
    MarkProblem(*problem);
    return std::nullopt;
  }
  // The duration is computed only for a profile that CheckProfile has accepted. It depends on the
  // start temperature, which is why the message names it.
  const auto total = TotalDuration(*profile, kChartStartTemp);
  Tell(QStringLiteral("The profile can run: %1 from %2.").arg(HoursMinutesText(total, MinuteRounding::Up), DegreesText(kChartStartTemp)), false);
  return profile;
}

bool ProfileEditorDialog::save() {
  // The Save button lies outside form_ and stays enabled for a locked file, so the refusal has to
  // be made here.
  if (!form_->isEnabled()) {
    Tell(QStringLiteral("The file is not understood: mend it by hand, or choose New."), true);
    return false;
  }
  const std::optional<TempProfile> profile = check();
  if (!profile) return false;
  if (const QString problem = ProfileFileNameProblem(fileEdit->text()); !problem.isEmpty()) {
    MarkBox(fileEdit, QStringLiteral("file: ") + problem);
    return false;
  }
  const QString path = ProfilePath(folder_, fileEdit->text());
  // Saving back to the file that was opened needs no question; any other existing file does.
  // Saving under a new name leaves the old file in place.
  if (path != openPath_ && QFileInfo::exists(path) &&
      AskQuestion(QStringLiteral("%1 exists already. Replace it with this profile?").arg(path), QStringLiteral("Save profile")) != Answer::Yes) {
    Tell(QStringLiteral("Not saved: %1 exists already.").arg(path), true);
    return false;
  }
  if (const QString problem = SaveProfileFile(path, *profile); !problem.isEmpty()) {
    Tell(problem, true);
    ShowMessage(problem, QStringLiteral("Profiles"), MessageIcon::Error);
    return false;
  }
  // saved_ is set once the file is written, so a failed save still counts as unsaved. reload()
  // then selects the file's row with the list's signals blocked, which keeps the form from being
  // opened again.
  saved_ = Texts();
  reload(path);
  openPath_ = path;
  Tell(QStringLiteral("Saved to %1.").arg(path), false);
  return true;
}

void ProfileEditorDialog::MarkProblem(const ProfileProblem& problem) {
  const QString text = ProblemText(problem);
  // Segment 1 is row 0, and the profile's own problems, numbered 0, give row -1. Only Holdback
  // occurs at both levels, so only there does the row decide between box and cell.
  const int row = problem.segment - 1;
  switch (problem.field) {
    case ProfileField::Name: return MarkBox(nameEdit, text);
    case ProfileField::Repeat: return MarkBox(repeatEdit, text);
    case ProfileField::Holdback: return row < 0 ? MarkBox(holdbackEdit, text) : MarkCell(row, HoldbackColumn, text);
    case ProfileField::Segments:
      segmentTable->setFocus(Qt::OtherFocusReason);
      return Tell(text, true);
    case ProfileField::Temperature: return MarkCell(row, TemperatureColumn, text);
    case ProfileField::Rate: return MarkCell(row, RateColumn, text);
    case ProfileField::Duration: return MarkCell(row, DurationColumn, text);
  }
}

void ProfileEditorDialog::MarkCell(int row, int column, const QString& text) {
  {
    // Without the block, setting the role would send itemChanged, and the handler would find the
    // mark and remove it at once.
    const QSignalBlocker blocker(segmentTable);
    QTableWidgetItem* item = segmentTable->item(row, column);
    item->setData(kRefusedRole, true);
    item->setBackground(kRefusedColour);
  }
  segmentTable->setCurrentCell(row, column);
  segmentTable->setFocus(Qt::OtherFocusReason);
  Tell(text, true);
}

void ProfileEditorDialog::MarkBox(QLineEdit* box, const QString& text) {
  MarkRefused({box});
  Tell(text, true);
}

bool ProfileEditorDialog::cellMarkedRefused(int row, int column) const {
  const QTableWidgetItem* item = segmentTable->item(row, column);
  return item && item->data(kRefusedRole).toBool();
}

void ProfileEditorDialog::ClearMarks() {
  // Keeps the two changes per cell from refreshing the chart again and again.
  const QSignalBlocker blocker(segmentTable);
  for (int row = 0; row < segmentTable->rowCount(); ++row)
    for (int column = TemperatureColumn; column < ColumnCount; ++column) {
      segmentTable->item(row, column)->setData(kRefusedRole, false);
      segmentTable->item(row, column)->setBackground(QBrush());
    }
}

void ProfileEditorDialog::Tell(const QString& text, bool refusal) {
  problemLabel->setText(text);
  problemLabel->setStyleSheet(refusal ? QStringLiteral("color: #c00000;") : QString());
}

// The chart follows the fields while they make a profile that can run.
void ProfileEditorDialog::RefreshChart() {
  // For a locked form the chart keeps the note that openProfile wrote.
  if (!form_->isEnabled()) return;
  const Typed typed = TypedValues();
  std::optional<ProfileProblem> problem;
  if (const auto* p = std::get_if<ProfileProblem>(&typed)) problem = *p;
  TempProfile profile = problem ? TempProfile{} : std::get<TempProfile>(typed);
  // Replaces the typed name before CheckProfile sees it, so a missing name does not hide the
  // curve; check() still tests the real one.
  profile.name = QStringLiteral("chart");  // the curve needs no name
  if (!problem) problem = CheckProfile(profile);
  if (problem) chart->clearProfile(QStringLiteral("No chart: ") + ProblemText(*problem));
  else chart->setProfile(profile, kChartStartTemp);
}

// ---- Closing ----

bool ProfileEditorDialog::DiscardChangesAsked() {
  if (!hasUnsavedChanges()) return true;
  // Names the profile as it was loaded or saved, not as it is typed now, so the operator
  // recognises it even after renaming it. An empty saved name stands for a new profile.
  const QString name = saved_.fields.value(0).isEmpty() ? QStringLiteral("the new profile") : QStringLiteral("\"%1\"").arg(saved_.fields[0]);
  return AskQuestion(QStringLiteral("The changes to %1 are not saved. Discard them?").arg(name), QStringLiteral("Profiles")) == Answer::Yes;
}

void ProfileEditorDialog::CloseAsked() {
  if (DiscardChangesAsked()) reject();
}

void ProfileEditorDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog itself would reject on Escape without a question, so the key is taken here and sent
  // the same way as the Close button.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    CloseAsked();
    return;
  }
  PlainDialog::keyPressEvent(event);
}

void ProfileEditorDialog::closeEvent(QCloseEvent* event) {
  // The operator's close box asks about unsaved changes; the program's own close (a system
  // request to end it) has nobody to answer.
  if (event->spontaneous() && !DiscardChangesAsked()) {
    // An ignored close event leaves the dialog open with the texts as typed.
    event->ignore();
    return;
  }
  PlainDialog::closeEvent(event);
}

void EditProfiles(QWidget* parent) {
  ProfileEditorDialog dialog(kProfilesFolder, parent);
  // Blocks until the dialog is closed, which is why it can live on the stack.
  dialog.exec();
}
