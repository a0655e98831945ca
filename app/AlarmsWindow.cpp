/*
 * Shows the current alarms in a table, sends the operator's acknowledgements to supervision, and
 * holds the dialog that picks what drives the alarm line. A timer calls refresh, which compares
 * the status shown with the copy in shown_ and calls fill only on a difference. The table changes
 * through that path alone: a button sends a command, and its effect appears once a later status
 * carries it. The alarm's id, stored in the table's cells, links a row back to its alarm when a
 * command is sent.
 */
#include "app/AlarmsWindow.h"

#include "app/StatusView.h"
#include "supervision/OvenCommand.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

namespace {
// The box is disabled, so the operator can't untick it. The dialog keeps no pointer to it because
// choice() has nothing to read back from it.
QCheckBox* FixedTicked(const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setChecked(true);
  box->setEnabled(false);
  return box;
}

QCheckBox* Choice(const QString& name, const QString& text, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}
}  // namespace

AlarmLineDialog::AlarmLineDialog(const AlarmLineChoice& choice, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AlarmLineDialog"));
  setWindowTitle(QStringLiteral("Alarm line"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("The oven's alarm line is driven by:"), this));
  layout->addWidget(FixedTicked(QStringLiteral("Over-temperature, an unreadable temperature, no guard (always)"), this));
  layout->addWidget(FixedTicked(QStringLiteral("A zone still powered after its switch-off (always)"), this));
  zoneTrips_ = Choice(QStringLiteral("ZoneTripsDriveLine"), QStringLiteral("A zone trip"), choice.zoneTrips, this);
  ovenFault_ = Choice(QStringLiteral("OvenFaultDrivesLine"), QStringLiteral("The oven fault"), choice.ovenFault, this);
  layout->addWidget(zoneTrips_);
  layout->addWidget(ovenFault_);
  layout->addWidget(new QLabel(QStringLiteral("A chosen alarm drives the line until it is acknowledged or has cleared."), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("AlarmLineButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// The values go in by position, so their order here has to follow the order of the fields in
// AlarmLineChoice.
AlarmLineChoice AlarmLineDialog::choice() const { return {zoneTrips_->isChecked(), ovenFault_->isChecked()}; }

// Blocks in the dialog's own event loop until it is closed. Cancel, Escape and the close box all
// end as not accepted and give nullopt, which the caller must tell apart from a choice with both
// boxes unticked.
std::optional<AlarmLineChoice> AskAlarmLineChoice(const AlarmLineChoice& current, QWidget* parent) {
  AlarmLineDialog dialog(current, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.choice();
}

QString AlarmCountText(const AlarmsStatus& alarms) {
  const auto count = alarms.alarms.size();
  if (count == 0) return {};
  return count == 1 ? QStringLiteral("1 alarm") : QStringLiteral("%1 alarms").arg(count);
}

// Qt::Window makes this a window of its own even with a parent, which still owns it and deletes
// it.
AlarmsWindow::AlarmsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("AlarmsWindow"));
  setWindowTitle(QStringLiteral("Alarms"));
  resize(800, 320);
  table_ = new QTableWidget(0, 3, this);
  table_->setObjectName(QStringLiteral("AlarmsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Alarm"), QStringLiteral("State")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // The alarm text takes the width left over, while fill fits columns 0 and 2 to their contents
  // each time it runs.
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

  acknowledge_ = new QPushButton(QStringLiteral("Acknowledge"), this);
  acknowledge_->setObjectName(QStringLiteral("AcknowledgeAlarmButton"));
  acknowledgeAll_ = new QPushButton(QStringLiteral("Acknowledge all"), this);
  acknowledgeAll_->setObjectName(QStringLiteral("AcknowledgeAllAlarmsButton"));
  auto* line = new QPushButton(QStringLiteral("Alarm line..."), this);
  line->setObjectName(QStringLiteral("AlarmLineButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(acknowledge_);
  buttons->addWidget(acknowledgeAll_);
  buttons->addStretch();
  buttons->addWidget(line);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  connect(acknowledge_, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeSelected);
  connect(acknowledgeAll_, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeAll);
  connect(line, &QPushButton::clicked, this, &AlarmsWindow::editAlarmLine);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &AlarmsWindow::updateButtons);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("AlarmsTimer"));
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &AlarmsWindow::refresh);
  timer_->start();
  // Called directly so that the table is filled at once instead of after the first 250 ms tick.
  refresh();
}

void AlarmsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) close();
  else QWidget::keyPressEvent(event);
}

// Runs four times a second, so an unchanged status returns early and leaves the rows, the
// selection and the scroll position alone. On the first call shown_ is empty, so fill runs even
// when there are no alarms and sets the buttons.
void AlarmsWindow::refresh() {
  const AlarmsStatus& now = ShownStatus().alarms;
  if (shown_ && *shown_ == now) return;
  // Set before fill, because fill reaches updateButtons, which reads the alarms from shown_ and
  // not from the table.
  shown_ = now;
  fill(now.alarms);
}

// Newest first; the selection is kept by alarm across a refill.
void AlarmsWindow::fill(const std::vector<Alarm>& alarms) {
  // Alarms are remembered by id because their row numbers shift: the newest of three is in row 0,
  // and in row 1 once a fourth is raised. The ids must be read before the cells below are
  // replaced.
  std::set<int> selected;
  for (const QModelIndex& row : table_->selectionModel()->selectedRows()) selected.insert(row.data(Qt::UserRole).toInt());
  // Qt keeps a selection by position, not by item, so without this a selected row would stay
  // selected with another alarm in it.
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(alarms.size()));
  int row = 0;
  // Walks the list from its end, so the last alarm in the vector lands in row 0: ids 3, 5, 8 fill
  // the rows as 8, 5, 3.
  for (auto alarm = alarms.rbegin(); alarm != alarms.rend(); ++alarm, ++row) {
    const QStringList texts = {alarm->raised.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), alarm->text, AlarmStateText(*alarm)};
    for (int col = 0; col < texts.size(); ++col) {
      auto* item = new QTableWidgetItem(texts[col]);
      // selectedRows() gives the index in column 0, so that cell's id is the one the selection and
      // the acknowledge commands read.
      item->setData(Qt::UserRole, alarm->id);
      item->setToolTip(texts[col]);  // a long text whole
      table_->setItem(row, col, item);
    }
  }
  for (int r = 0; r < table_->rowCount(); ++r)
    if (selected.count(table_->item(r, 0)->data(Qt::UserRole).toInt()) != 0) table_->selectRow(r);
  table_->resizeColumnToContents(0);
  table_->resizeColumnToContents(2);
  updateButtons();
}

// Runs after a refill and whenever the selection changes. Acknowledge follows the selection alone;
// Acknowledge all needs at least one unacknowledged alarm, so with two alarms both acknowledged
// but still active it is disabled.
void AlarmsWindow::updateButtons() {
  // Gives the reference below something to bind to while shown_ is empty, without copying the
  // alarms.
  const std::vector<Alarm> none;
  const std::vector<Alarm>& alarms = shown_ ? shown_->alarms : none;
  const bool unacknowledged = std::any_of(alarms.begin(), alarms.end(), [](const Alarm& a) { return !a.acknowledged; });
  acknowledge_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty());
  acknowledgeAll_->setEnabled(unacknowledged);
}

// Sends one command for each selected row and doesn't touch the table.
void AlarmsWindow::acknowledgeSelected() {
  for (const QModelIndex& row : table_->selectionModel()->selectedRows())
    SendCommand(command::AcknowledgeAlarm{row.data(Qt::UserRole).toInt()});
}

// Id 0 is sent in place of a row's id, so one command covers the whole list, whatever is selected.
void AlarmsWindow::acknowledgeAll() { SendCommand(command::AcknowledgeAlarm{0}); }

// The dialog starts from the choice in the status shown, and a cancel sends nothing. The refresh
// timer keeps running while the dialog is open.
void AlarmsWindow::editAlarmLine() {
  if (const std::optional<AlarmLineChoice> choice = AskAlarmLineChoice(ShownStatus().alarms.line, this))
    SendCommand(command::ApplyAlarmLine{*choice});
}
