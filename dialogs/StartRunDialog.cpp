/*
 * Lets the operator choose a profile, a run name, lots and zones, and turns the choices into a
 * RunRequest. The constructor fills the widgets from the context and selects the first readable
 * profile, which brings ShowProfile to draw the chart, total time and default name. Start goes
 * through StartClicked to typedRequest, which either leaves a refusal on the open dialog or yields
 * the request that closes it. AskStartRun wraps this in one modal call. List rows and readable_
 * share their index, so the two must stay in the same order.
 */
#include "dialogs/StartRunDialog.h"

#include "dialogs/ProfileChart.h"
#include "dialogs/RunTexts.h"
#include "platform/ErrorHandler.h"
#include "ui/WidgetKit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// Expects a trimmed name, so one of blanks only arrives empty and gets the first refusal. Returns
// the first problem found, or an empty text when the name will do; a tab left inside the name
// counts as a control character.
QString RunNameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("A run needs a name.");
  if (name.size() > kMaxRunName) return QStringLiteral("A run's name has at most %1 characters.").arg(kMaxRunName);
  const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
  if (std::any_of(name.begin(), name.end(), control)) return QStringLiteral("A run's name holds no control characters.");
  return {};
}
}  // namespace

// Cuts the profile's name, not the stamp, to stay within the limit. The stamp takes 16 characters
// and the space one, so the profile keeps at most kMaxRunName - 17 and the time stays readable
// however long the name is.
QString StartRunDialog::DefaultRunName(const QString& profile, const QDateTime& now) {
  const QString stamp = now.toString(kDateFormat);
  return profile.left(kMaxRunName - stamp.size() - 1) + QLatin1Char(' ') + stamp;
}

StartRunDialog::StartRunDialog(const StartRunContext& context, const QString& folder, QWidget* parent)
    : PlainDialog(parent), context_(context), startTemp_(context.chamberTemp.value_or(kChartStartTemp)) {
  setObjectName(QStringLiteral("startRunForm"));
  setWindowTitle(QStringLiteral("Start Run"));
  resize(820, 560);
  // Refused files are dropped here, so each entry kept has a profile and the code below may
  // dereference it without asking.
  for (ProfileFileEntry& entry : ListProfiles(folder))
    if (entry.read.profile) readable_.push_back(std::move(entry));

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Profile:"), this));
  profileList = new QListWidget(this);
  profileList->setObjectName(QStringLiteral("profileList"));
  profileList->setFixedWidth(230);
  for (const ProfileFileEntry& entry : readable_)
    profileList->addItem(QStringLiteral("%1 (%2%3)").arg(entry.read.profile->name, entry.baseName, kProfileSuffix));
  left->addWidget(profileList, 1);
  top->addLayout(left);
  auto* right = new QVBoxLayout;
  totalLabel = new QLabel(this);
  totalLabel->setObjectName(QStringLiteral("totalLabel"));
  totalLabel->setTextFormat(Qt::PlainText);
  right->addWidget(totalLabel);
  chart = new ProfileChart(this);
  right->addWidget(chart, 1);
  top->addLayout(right, 1);
  layout->addLayout(top, 1);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QStringLiteral("Run name:"), this));
  runNameEdit = new QLineEdit(this);
  runNameEdit->setObjectName(QStringLiteral("runNameEdit"));
  nameRow->addWidget(runNameEdit, 1);
  layout->addLayout(nameRow);

  auto* zones = new QGroupBox(QStringLiteral("Zones the run powers"), this);
  auto* grid = new QGridLayout(zones);
  grid->addWidget(new QLabel(QStringLiteral("Lot"), zones), 0, 1);
  for (int z = 1; z <= kZoneCount; ++z) {
    const RunZoneChoice& zone = context.zones[z];
    zoneChecks[z] = new QCheckBox(QStringLiteral("Zone %1").arg(z), zones);
    zoneChecks[z]->setObjectName(QStringLiteral("zone%1RunCheck").arg(z));
    lotEdits[z] = new QLineEdit(zone.name, zones);
    lotEdits[z]->setObjectName(QStringLiteral("zone%1LotEdit").arg(z));
    lotEdits[z]->setMaxLength(static_cast<int>(kMaxLotText));
    zoneWhyLabels[z] = new QLabel(zone.unavailable, zones);
    zoneWhyLabels[z]->setObjectName(QStringLiteral("zone%1WhyLabel").arg(z));
    zoneWhyLabels[z]->setTextFormat(Qt::PlainText);
    const bool available = zone.unavailable.isEmpty();
    zoneChecks[z]->setEnabled(available);
    // Ticked at first only when the zone is available and already has a supply enabled; an
    // unavailable zone stays unticked even if its supplies are on.
    zoneChecks[z]->setChecked(available && zone.suppliesEnabled);
    if (!available) zoneChecks[z]->setToolTip(PlainToolTip(zone.unavailable));
    grid->addWidget(zoneChecks[z], z, 0);
    grid->addWidget(lotEdits[z], z, 1);
    grid->addWidget(zoneWhyLabels[z], z, 2);
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(zones);

  problemLabel = new QLabel(this);
  problemLabel->setObjectName(QStringLiteral("problemLabel"));
  problemLabel->setTextFormat(Qt::PlainText);
  problemLabel->setWordWrap(true);
  problemLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
  layout->addWidget(problemLabel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* start = AddButton(QStringLiteral("startBtn"), QStringLiteral("Start Run"));
  QPushButton* cancel = AddButton(QStringLiteral("cancelBtn"), QStringLiteral("Cancel"));
  buttons->addWidget(start);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Connected before the first row is selected further down: that selection is what fills the
  // chart, the total and the default name when the dialog opens.
  connect(profileList, &QListWidget::currentRowChanged, this, [this](int row) { ShowProfile(row); });
  // textEdited comes from the operator's typing and not from setText, so the default names
  // ShowProfile writes do not count as typed.
  connect(runNameEdit, &QLineEdit::textEdited, this, [this] { nameTyped_ = true; });
  connect(start, &QPushButton::clicked, this, Handler([this] { StartClicked(); }));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (readable_.empty()) {
    chart->clearProfile(QStringLiteral("No profile to run: make one with Run > Profiles."));
    Refuse(QStringLiteral("There is no readable profile in %1.").arg(folder));
  } else {
    profileList->setCurrentRow(0);
  }
}

// Row -1, sent when nothing is selected, is ignored. Repeats count in full: 3 segments repeated 4
// times are shown as 12 segments. Chart and total time both begin at startTemp_, so they describe
// the same run.
void StartRunDialog::ShowProfile(int row) {
  if (row < 0 || row >= static_cast<int>(readable_.size())) return;
  const TempProfile& profile = *readable_[std::size_t(row)].read.profile;
  chart->setProfile(profile, startTemp_);
  const QString from = context_.chamberTemp ? QStringLiteral("from %1, the chamber now").arg(DegreesText(startTemp_))
                                            : QStringLiteral("from %1 (the chamber not read)").arg(DegreesText(startTemp_));
  totalLabel->setText(QStringLiteral("%1: %2 segments, %3 %4")
                          .arg(profile.name)
                          .arg(profile.segments.size() * std::size_t(profile.repeat))
                          .arg(HoursMinutesText(TotalDuration(profile, startTemp_), MinuteRounding::Up), from));
  if (!nameTyped_) runNameEdit->setText(DefaultRunName(profile.name, context_.now));
}

void StartRunDialog::Refuse(const QString& text) { problemLabel->setText(text); }

// Checks in order the profile row, the name, the zones and last the file, and stops at the first
// refusal. An earlier refusal is cleared first, so the text shown belongs to this attempt.
std::optional<RunRequest> StartRunDialog::typedRequest() {
  Refuse({});
  const int row = profileList->currentRow();
  if (row < 0 || row >= static_cast<int>(readable_.size())) {
    Refuse(QStringLiteral("Choose a profile."));
    return std::nullopt;
  }
  const QString name = runNameEdit->text().trimmed();
  if (const QString problem = RunNameProblem(name); !problem.isEmpty()) {
    MarkRefused({runNameEdit});
    Refuse(problem);
    return std::nullopt;
  }
  RunRequest request;
  request.name = name;
  for (int z = 1; z <= kZoneCount; ++z) {
    // The enabled test keeps a zone that cannot be chosen out of the request, whatever its tick
    // says.
    request.powered[z] = zoneChecks[z]->isEnabled() && zoneChecks[z]->isChecked();
    // A lot left blank falls back to the zone's name. Lots are filled for zones that are not
    // powered too.
    request.lots[z] = lotEdits[z]->text().trimmed().isEmpty() ? context_.zones[z].name : lotEdits[z]->text().trimmed();
  }
  if (std::none_of(request.powered.begin(), request.powered.end(), [](bool on) { return on; })) {
    Refuse(QStringLiteral("Choose at least one zone for the run to power."));
    return std::nullopt;
  }
  // The file as it is now: an edit since the list was read is what runs.
  const ProfileFileEntry& entry = readable_[std::size_t(row)];
  // The read made for the list may be out of date, and the file may since have been removed or
  // broken; that is refused here with the new read's problem.
  const ProfileRead read = ReadProfileFile(entry.path);
  if (!read.profile) {
    Refuse(read.problem);
    return std::nullopt;
  }
  request.profileFile = entry.path;
  request.profile = *read.profile;
  return request;
}

// request_ is replaced on each try, so a refused Start leaves it empty and the dialog open for
// correction.
void StartRunDialog::StartClicked() {
  request_ = typedRequest();
  if (request_) accept();
}

// The request is copied out before the dialog, which lives on this stack frame, is destroyed.
std::optional<RunRequest> AskStartRun(const StartRunContext& context, QWidget* parent) {
  StartRunDialog dialog(context, kProfilesFolder, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.request();
}
