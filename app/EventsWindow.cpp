#include "app/EventsWindow.h"
#include "app/StatusView.h"
#include "platform/HandOver.h"

#include "journal/Journal.h"
#include "setup/SupplyNames.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kAnyZone = -1;  // zone filter data; 0 is "no zone" (the oven and the program)
const QString kAnyKind;       // kind filter data for every kind
constexpr int kDescriptionRole = Qt::UserRole;  // the row's EventDescription, on its first cell

}  // namespace

QString EventDescription(const JournalLine& line, const TSetupRecord& names) {
  QStringList lines{QStringLiteral("%1  %2").arg(line.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), line.event)};
  if (const QString zone = ZoneLabelWithNumber(line.zone, names); !zone.isEmpty()) lines << QStringLiteral("Zone: ") + zone;
  if (const QString supply = SupplyLabel(line.supply, names); !supply.isEmpty()) lines << QStringLiteral("PS: ") + supply;
  if (!line.details.isEmpty()) lines << WithSupplyLabels(line.details, names);
  return lines.join(QLatin1Char('\n'));
}

EventsWindow::EventsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("EventsWindow"));
  setWindowTitle(QStringLiteral("Events"));
  resize(QSize(900, 560).boundedTo(UsableScreenSize(this)));
  CloseOnEscape(this);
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
  table_ = new QTableWidget(0, 6);
  table_->setObjectName(QStringLiteral("EventsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Zone"), QStringLiteral("PS"),
                                     QStringLiteral("Event"), QStringLiteral("Details")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  detail_ = new QPlainTextEdit;
  detail_->setObjectName(QStringLiteral("EventsDetail"));
  detail_->setReadOnly(true);
  detail_->setPlaceholderText(QStringLiteral("Choose an event to read it whole."));
  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("EventsSplitter"));
  split->setChildrenCollapsible(false);
  split->addWidget(table_);
  split->addWidget(detail_);
  split->setStretchFactor(0, 1);  // a taller window gives its room to the table
  split->setSizes({400, 7 * detail_->fontMetrics().lineSpacing()});

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel(QStringLiteral("Zone:"), this));
  filters->addWidget(zoneFilter_);
  filters->addWidget(new QLabel(QStringLiteral("Event:"), this));
  filters->addWidget(kindFilter_);
  filters->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(split);

  connect(zoneFilter_, &QComboBox::currentIndexChanged, this, &EventsWindow::rebuild);
  connect(kindFilter_, &QComboBox::currentIndexChanged, this, &EventsWindow::rebuild);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &EventsWindow::showChosen);
  listener_ = AddJournalListener(EachOnThreadOf<JournalLine>(this, [this](const JournalLine& line) {
    if (passes(line)) insertTop(line);
  }));
  rebuild();
  table_->resizeColumnsToContents();
}

EventsWindow::~EventsWindow() { RemoveJournalListener(listener_); }

bool EventsWindow::passes(const JournalLine& line) const {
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
  const TSetupRecord& names = ShownStatus().setup;
  table_->insertRow(0);
  const QStringList texts = {line.when.toString(QStringLiteral("yyyy-MM-dd")), line.when.toString(QStringLiteral("HH:mm:ss")),
                             ZoneLabelWithNumber(line.zone, names), SupplyLabel(line.supply, names), line.event,
                             WithSupplyLabels(line.details, names)};
  const QString description = EventDescription(line, names);
  for (int col = 0; col < texts.size(); ++col) {
    auto* item = new QTableWidgetItem(texts[col]);
    item->setToolTip(PlainToolTip(description));
    table_->setItem(0, col, item);
  }
  table_->item(0, 0)->setData(kDescriptionRole, description);
  if (table_->rowCount() > static_cast<int>(kRecentEventLimit)) table_->setRowCount(static_cast<int>(kRecentEventLimit));
}

// The pane shows the row chosen, whole; nothing while none is.
void EventsWindow::showChosen() {
  const QList<QTableWidgetItem*> chosen = table_->selectedItems();
  const QTableWidgetItem* first = chosen.isEmpty() ? nullptr : table_->item(chosen.front()->row(), 0);
  detail_->setPlainText(first ? first->data(kDescriptionRole).toString() : QString());
}
