/*
 * Shows recorded journal events in a table, newest on top, narrowed by a zone filter and a kind
 * filter. The rows come in two ways that share passes() and insertTop(): rebuild() empties the
 * table and replays the recent events when a filter changes, and a journal listener adds new lines
 * as they are recorded. The filter choices are kept as item data in the combo boxes, so the
 * captions can change freely. The destructor removes the listener again.
 */
#include "app/EventsWindow.h"
#include "app/StatusView.h"
#include "platform/HandOver.h"

#include "journal/Journal.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kAnyZone = -1;  // zone filter data; 0 is "no zone" (the oven and the program)
const QString kAnyKind;       // kind filter data for every kind

}  // namespace

EventsWindow::EventsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("EventsWindow"));
  setWindowTitle(QStringLiteral("Events"));
  resize(900, 500);
  zoneFilter_ = new QComboBox(this);
  zoneFilter_->setObjectName(QStringLiteral("EventsZoneFilter"));
  zoneFilter_->addItem(QStringLiteral("All zones"), kAnyZone);
  const TSetupRecord& names = ShownStatus().setup;
  for (int z = 1; z <= 3; ++z) zoneFilter_->addItem(ZoneLabelWithNumber(z, names), z);
  zoneFilter_->addItem(QStringLiteral("Oven and program"), 0);
  kindFilter_ = new QComboBox(this);
  kindFilter_->setObjectName(QStringLiteral("EventsKindFilter"));
  kindFilter_->addItem(QStringLiteral("All events"), kAnyKind);
  for (int k = 0; k < kEventKindCount; ++k) kindFilter_->addItem(EventName(static_cast<EventKind>(k)), EventName(static_cast<EventKind>(k)));
  table_ = new QTableWidget(0, 6, this);
  table_->setObjectName(QStringLiteral("EventsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Zone"), QStringLiteral("PS"),
                                     QStringLiteral("Event"), QStringLiteral("Details")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("Zone:"), this));
  filters->addWidget(zoneFilter_);
  filters->addWidget(new QLabel(QStringLiteral("Event:"), this));
  filters->addWidget(kindFilter_);
  filters->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_);

  // Connected only once the boxes are filled and table_ exists: adding the first item to an empty
  // combo box already changes its current index, which would call rebuild() too early.
  connect(zoneFilter_, &QComboBox::currentIndexChanged, this, &EventsWindow::rebuild);
  connect(kindFilter_, &QComboBox::currentIndexChanged, this, &EventsWindow::rebuild);
  // insertTop() changes widgets, so the lines are handed over to this window's thread first.
  listener_ = AddJournalListener(EachOnThreadOf<JournalLine>(this, [this](const JournalLine& line) {
    if (passes(line)) insertTop(line);
  }));
  rebuild();
  table_->resizeColumnsToContents();
}

EventsWindow::~EventsWindow() { RemoveJournalListener(listener_); }

bool EventsWindow::passes(const JournalLine& line) const {
  // Both filters must agree. With zone 2 and "All events" chosen, a line of zone 2 passes whatever
  // its kind, while a line of zone 0 does not.
  const int zone = zoneFilter_->currentData().toInt();
  const QString kind = kindFilter_->currentData().toString();
  return (zone == kAnyZone || line.zone == zone) && (kind.isEmpty() || line.event == kind);
}

void EventsWindow::rebuild() {
  table_->setRowCount(0);
  for (const JournalLine& line : RecentEvents())
    if (passes(line)) insertTop(line);
}

void EventsWindow::insertTop(const JournalLine& line) {
  // The names are those of the status shown at this moment; rows already in the table keep their
  // old labels until the next rebuild().
  const TSetupRecord& names = ShownStatus().setup;
  table_->insertRow(0);
  const QStringList texts = {line.when.toString(QStringLiteral("yyyy-MM-dd")), line.when.toString(QStringLiteral("HH:mm:ss")),
                             ZoneLabelWithNumber(line.zone, names), SupplyLabel(line.supply, names), line.event,
                             WithSupplyLabels(line.details, names)};
  for (int col = 0; col < texts.size(); ++col) table_->setItem(0, col, new QTableWidgetItem(texts[col]));
  // Shortening the table drops rows from the bottom, where the oldest events are.
  if (table_->rowCount() > static_cast<int>(kRecentEventLimit)) table_->setRowCount(static_cast<int>(kRecentEventLimit));
}
