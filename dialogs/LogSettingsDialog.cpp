/*
 * A form at fixed pixel positions for choosing the log file, the rows to log and the logging
 * interval. The constructor builds all widgets; ShowZoneNames and LoadLogDialog then fill them,
 * and TypedLogSetup and TypedLogSettings read them back. The spin box UpDown1 holds the interval,
 * while the interval box and the three panels only display it. Save emits a signal and leaves the
 * form open; Start and Cancel close it with accepted or rejected, so storing and logging are left
 * to the caller.
 */
#include "dialogs/LogSettingsDialog.h"

#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "setup/SetupFile.h"
#include "setup/SupplyNames.h"
#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

// Null at first; the constructor does not set it.
LogSettingsDialog* logForm = nullptr;

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;

// Zone columns: x of the row label; customer, job and check box stand at fixed offsets.
constexpr std::array<int, kZoneCount> kZoneColumnX = {16, 336, 664};
// Offsets from the column's left edge: the customer box of the second zone starts at 336 + 40 =
// 376. kLetterDx indents the rows that show a letter only.
constexpr int kCustomerDx = 40, kJobDx = 176, kCheckDx = 304, kLetterDx = 26;
constexpr int kCheckSize = 17;
constexpr int kZoneColumnWidth = 320;

// Both arguments count from 1. Supply 2, row 3 gives 72 + 72 + 48 = 192. Three rows of 24 fill the
// 72 pixels of a supply, so a fourth row would land on the next supply's first.
int RowY(int supplyInZone, int row) { return 72 + 72 * (supplyInZone - 1) + 24 * (row - 1); }
QChar RowLetter(int row) { return QChar(u'a' + (row - 1)); }

// Names and positions a widget and returns it with its own type, so creation and placing fit in
// one expression. Without a width the widget takes the size of its content, and h is ignored. An
// empty name leaves the object name unset.
template <typename W>
W* Place(W* widget, const QString& name, int x, int y, int w = -1, int h = -1) {
  if (!name.isEmpty()) widget->setObjectName(name);
  if (w < 0) {
    widget->adjustSize();
    widget->move(x, y);
  } else {
    widget->setGeometry(x, y, w, h);
  }
  return widget;
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent, int x, int y, int w, int h) {
  auto* button = Place(new QPushButton(caption, parent), name, x, y, w, h);
  // Keeps Enter in a text box from pressing one of these buttons.
  button->setAutoDefault(false);
  return button;
}

QLabel* Panel(const QString& name, const QString& text, QWidget* parent, int x, int y) {
  auto* panel = Place(new QLabel(text, parent), name, x, y, 41, 17);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAlignment(Qt::AlignCenter);
  return panel;
}

// The up-down arrows bound to IntervalEdit: its own text cannot be typed into; the arrow
// buttons and the arrow keys step it.
class UpDownArrows final : public QSpinBox {
 public:
  explicit UpDownArrows(QWidget* parent) : QSpinBox(parent) {
    lineEdit()->setReadOnly(true);
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
  }
};

// The arrow keys in the interval box step the up-down bound to it, as its arrows do.
class ArrowKeysStep final : public QObject {
 public:
  // The spin box owns the filter, so upDown_ stays valid for as long as the filter exists.
  explicit ArrowKeysStep(QSpinBox* upDown) : QObject(upDown), upDown_(upDown) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    // stepBy follows the spin box's range and wrapping, so a step past either end comes out at the
    // other.
    upDown_->stepBy(key == Qt::Key_Up ? 1 : -1);
    return true;
  }

 private:
  QSpinBox* upDown_;
};

}  // namespace

LogSettingsDialog::LogSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("logForm"));
  setWindowTitle(QStringLiteral("Log Form"));
  setSizeGripEnabled(true);
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  resize(990, 666);
  // Comes after setFont, because labels and headings are measured while they are built and must
  // already have the final font.
  FormCreate();
}

// Qt's default tab order follows creation, so the order of these calls leads the Tab key from the
// file row through the log rows and the interval to the buttons.
void LogSettingsDialog::FormCreate() {
  BuildFileRow();
  BuildLogRows();
  BuildIntervalGroup();
  BuildButtons();
}

void LogSettingsDialog::BuildFileRow() {
  Place(new QLabel(QStringLiteral("Log File:"), this), QStringLiteral("Label1"), 320, 8);
  fNameEdit = Place(new QLineEdit(this), QStringLiteral("fNameEdit"), 368, 8, 201, 21);
  fNameEdit->setMaxLength(kFileNameMaxLength);
  auto* chooser = Button(QStringLiteral("saveButton"), QStringLiteral("..."), this, 576, 8, 25, 25);
  connect(chooser, &QPushButton::clicked, this, Handler([this] { saveButtonClick(); }));

  // Created once and reused by each click on the "..." button. It accepts names of files that do
  // not exist yet, adds .csv to a name typed without a suffix, and does not ask when an existing
  // file is picked.
  SaveDialog1 = new QFileDialog(this, QString(), LogsFolder(), QStringLiteral("CSV Files (*.csv)"));
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setDefaultSuffix(QStringLiteral("csv"));
  // The size grip set below belongs to Qt's own dialog; a native one would not show it.
  SaveDialog1->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
  SaveDialog1->setSizeGripEnabled(true);
}

void LogSettingsDialog::BuildLogRows() {
  // Zones, supplies and rows count from 1 here, and ZoneHeadings is indexed from 1 as well;
  // kZoneColumnX counts from 0.
  for (int z = 1; z <= kZoneCount; ++z) {
    const int left = kZoneColumnX[static_cast<std::size_t>(z - 1)];
    // The zone as the panel names it, centred over its column; a long name is elided.
    auto* heading = new NameLabel(QStringLiteral("Zone %1").arg(z), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The height is taken after the bold font is set, so the text is not cut off.
    ZoneHeadings[z] = Place(heading, QStringLiteral("zone%1LogHeading").arg(z), left, 32, kZoneColumnWidth, heading->sizeHint().height());
    Place(new QLabel(QStringLiteral("Customer"), this), QString(), left + kCustomerDx, 56);
    Place(new QLabel(QStringLiteral("Job No."), this), QString(), left + kJobDx, 56);
    auto* logged = new QLabel(QStringLiteral("Log"), this);  // heads the check boxes, centred over them
    // The width must be known before centring. A label 27 pixels wide gets (17 - 27) / 2 = -5 and
    // starts 5 pixels left of the check boxes.
    logged->adjustSize();
    logged->move(left + kCheckDx + (kCheckSize - logged->width()) / 2, 56);
    for (int k = 1; k <= 5; ++k) {
      // Supplies are numbered through all zones, five to each: supply 3 of zone 2 is number 8. The
      // caption shows the 3, while the object names use the 8, as in ps8bCustomerEdit.
      const int n = 5 * (z - 1) + k;
      for (int r = 1; r <= kLogRowsPerPs; ++r) {
        const int y = RowY(k, r);
        const QString caption = r == 1 ? QStringLiteral("PS%1: a").arg(k) : QString(RowLetter(r));
        // The first row's label starts at the column edge to make room for the supply's name; the
        // others hold only a letter. Each ends where the customer box begins.
        const int labelX = r == 1 ? left : left + kLetterDx;
        auto* label = Place(new QLabel(caption, this), QString(), labelX, y, left + kCustomerDx - labelX, 21);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const QString id = QStringLiteral("%1%2").arg(n).arg(RowLetter(r));
        // One index serves all three widget arrays. Loading and reading back use it unchanged for
        // the record's arrays, so the widgets and the record must keep the same row order.
        const auto entry = static_cast<std::size_t>(LogRowIndex(n, r));
        CustomerEdits[entry] = Place(new QLineEdit(this), QStringLiteral("ps%1CustomerEdit").arg(id), left + kCustomerDx, y, 121, 21);
        JobEdits[entry] = Place(new QLineEdit(this), QStringLiteral("ps%1JobEdit").arg(id), left + kJobDx, y, 121, 21);
        LogChecks[entry] = Place(new QCheckBox(this), QStringLiteral("log%1Check").arg(id), left + kCheckDx, y, kCheckSize, kCheckSize);
        LogChecks[entry]->setAccessibleName(QStringLiteral("Log PS%1: %2").arg(k).arg(RowLetter(r)));
        LogChecks[entry]->setToolTip(QStringLiteral("Log this row"));
        CustomerEdits[entry]->setMaxLength(kTextMaxLength);
        JobEdits[entry]->setMaxLength(kTextMaxLength);
      }
    }
  }
}

void LogSettingsDialog::BuildIntervalGroup() {
  auto* group = Place(new QGroupBox(QStringLiteral("Log Interval"), this), QStringLiteral("GroupBox3"), 352, 448, 249, 161);
  IntervalEdit = Place(new QLineEdit(QStringLiteral("1"), group), QStringLiteral("IntervalEdit"), 96, 48, 57, 21);
  IntervalEdit->setReadOnly(true);
  IntervalEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  UpDown1 = Place(new UpDownArrows(group), QStringLiteral("UpDown1"), 152, 48, 17, 21);
  UpDown1->setRange(kMinInterval, kMaxInterval);
  // Set before the signal is connected, so the handler does not run for it. The starting texts of
  // the interval box and the panels are therefore written by hand and must match kMinInterval.
  UpDown1->setValue(kMinInterval);
  UpDown1->setSingleStep(1);
  // Applies to the arrows and arrow keys; the + and - buttons limit the value themselves.
  UpDown1->setWrapping(true);
  IntervalEdit->installEventFilter(new ArrowKeysStep(UpDown1));
  // Arrows, arrow keys and the + and - buttons all change the spin box's value, so this one
  // connection keeps the display up to date for each of them.
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int minutes) { RunHandler([&] { UpDown1ChangingEx(minutes); }); });
  Place(new QLabel(QStringLiteral("Minutes"), group), QStringLiteral("Label26"), 176, 56);

  auto* up = Button(QStringLiteral("dayUpBtn"), QStringLiteral("+"), group, 152, 32, 17, 17);
  auto* down = Button(QStringLiteral("dayDnBtn"), QStringLiteral("-"), group, 152, 68, 17, 17);
  connect(up, &QPushButton::clicked, this, Handler([this] { dayUpBtnClick(); }));
  connect(down, &QPushButton::clicked, this, Handler([this] { dayDnBtnClick(); }));
  // The + button covers y 32 to 48 and the arrows start at 48; the arrows end at 68, where the -
  // button starts. Raising the buttons keeps them on top in the shared pixel rows.
  up->raise();
  down->raise();

  dayPanel = Panel(QStringLiteral("dayPanel"), QStringLiteral("0"), group, 56, 120);
  hourPanel = Panel(QStringLiteral("hourPanel"), QStringLiteral("0"), group, 104, 120);
  minPanel = Panel(QStringLiteral("minPanel"), QStringLiteral("1"), group, 152, 120);
  Place(new QLabel(QStringLiteral("Days"), group), QStringLiteral("Label27"), 56, 104);
  Place(new QLabel(QStringLiteral("Hours"), group), QStringLiteral("Label28"), 104, 104);
  Place(new QLabel(QStringLiteral("Minutes"), group), QStringLiteral("Label29"), 152, 104);
}

void LogSettingsDialog::BuildButtons() {
  // saveBtn stores the settings; the similarly named saveButton is the "..." button that opens the
  // file chooser.
  auto* save = Button(QStringLiteral("saveBtn"), QStringLiteral("Save Settings"), this, 272, 616, 75, 25);
  auto* start = Button(QStringLiteral("startButton"), QStringLiteral("Start Logging"), this, 432, 616, 75, 25);
  auto* cancel = Button(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), this, 592, 616, 75, 25);
  connect(save, &QPushButton::clicked, this, Handler([this] { saveBtnClick(); }));
  // Closes the form as accepted without emitting saveRequested; the caller reads the typed
  // settings afterwards.
  connect(start, &QPushButton::clicked, this, Handler([this] { accept(); }));     // startButtonClick
  connect(cancel, &QPushButton::clicked, this, Handler([this] { reject(); }));    // cancelButtonClick
}

// Until this is called the headings read "Zone 1", "Zone 2" and so on.
void LogSettingsDialog::ShowZoneNames(const TSetupRecord& names) {
  for (int z = 1; z <= kZoneCount; ++z) ZoneHeadings[z]->setText(ZoneLabelWithNumber(z, names));
}

// Overwrites whatever was typed in the rows and the file name. The interval is not touched and
// keeps its current value.
void LogSettingsDialog::LoadLogDialog(const TLogSetupRecord& record) {
  for (std::size_t k = 0; k < static_cast<std::size_t>(kLogRowCount); ++k) {
    CustomerEdits[k]->setText(LogFieldText(record.Customers[k]));
    JobEdits[k]->setText(LogFieldText(record.JobNumbers[k]));
    LogChecks[k]->setChecked(record.RowLogged[k] != 0);
  }
  fNameEdit->setText(LogFieldText(record.LogFileName));
}

// The reverse of LoadLogDialog: builds a new record from the widgets and changes nothing on the
// form. A check mark is stored as 1, even if the loaded value was another nonzero number.
TLogSetupRecord LogSettingsDialog::TypedLogSetup() const {
  TLogSetupRecord record;
  for (std::size_t k = 0; k < static_cast<std::size_t>(kLogRowCount); ++k) {
    StoreLogFieldText(record.Customers[k], CustomerEdits[k]->text());
    StoreLogFieldText(record.JobNumbers[k], JobEdits[k]->text());
    record.RowLogged[k] = LogChecks[k]->isChecked() ? 1 : 0;
  }
  StoreLogFieldText(record.LogFileName, fNameEdit->text());
  return record;
}

// The file name goes out twice, as the plain text of its box and inside the record. The interval
// comes from the spin box, not from the displayed text, which is formatted for the locale.
DataLogSettings LogSettingsDialog::TypedLogSettings() const { return {fNameEdit->text(), TypedLogSetup(), UpDown1->value()}; }

// The form stays open, and the receiver of the signal does the saving.
void LogSettingsDialog::saveBtnClick() { emit saveRequested(); }

void LogSettingsDialog::saveButtonClick() {
  SaveDialog1->setDirectory(LogsFolder());  // the working folder may have changed since
  // Cancelling the chooser leaves the file name as it was.
  if (SaveDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = SaveDialog1->selectedFiles();
  if (!chosen.isEmpty()) fNameEdit->setText(chosen.first());
}

void LogSettingsDialog::UpDown1ChangingEx(int minutes) {
  IntervalEdit->setText(QLocale().toString(minutes));
  // The cast keeps the value only while kMaxInterval is at most 32767.
  updatePanels(static_cast<int16_t>(minutes));
}

// Splits the interval into days, hours and minutes. 1575 minutes show 1575 / 1440 = 1 day, the
// remaining 135 / 60 = 2 hours, and 1575 % 60 = 15 minutes. The minutes can be taken from the
// whole value because a day is a whole number of hours.
void LogSettingsDialog::updatePanels(int16_t minutes) {
  dayPanel->setNum(minutes / kMinutesPerDay);
  hourPanel->setNum(minutes % kMinutesPerDay / kMinutesPerHour);
  minPanel->setNum(minutes % kMinutesPerHour);
}

// One hour up, stopping at the largest interval (no wrap-around).
void LogSettingsDialog::dayUpBtnClick() { UpDown1->setValue(std::min(UpDown1->value() + kMinutesPerHour, kMaxInterval)); }

// One hour down, stopping at the smallest interval.
void LogSettingsDialog::dayDnBtnClick() { UpDown1->setValue(std::max(UpDown1->value() - kMinutesPerHour, kMinInterval)); }
