/*
 * Lists recent journal lines in a table with two filters, and shows the chosen line in full below
 * it. Rows enter through insertTop alone, called by rebuild for the stored lines and by the
 * journal listener for each new one, and both ask passes first. Changing a filter empties the
 * table and builds it again. The tool tip and the lower pane both take their text from rowText,
 * which reads the table's cells and not the journal. The listener is held from construction to
 * destruction.
 */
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
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
constexpr int kAnyZone = -1;  // zone filter data; 0 is "no zone" (the oven and the program)
const QString kAnyKind;       // kind filter data for every kind
// The order must match the header labels and the list of texts in insertTop, since rowText finds
// its cells by these numbers. kColumnCount follows the last column and so gives the table's width.
enum Column { kDate, kTime, kZone, kSupply, kEvent, kDetails, kColumnCount };

}  // namespace

EventsWindow::EventsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("EventsWindow"));
  setWindowTitle(QStringLiteral("Events"));
  // On a screen smaller than 900 by 560 the window opens no larger than the usable area.
  resize(QSize(900, 560).boundedTo(UsableScreenSize(this)));
  CloseOnEscape(this);
  zoneFilter_ = new QComboBox(this);
  zoneFilter_->setObjectName(QStringLiteral("EventsZoneFilter"));
  zoneFilter_->addItem(QStringLiteral("All zones"), kAnyZone);
  // The filter's labels take the zone names as they are when the window is built, while insertTop
  // reads the names again for each row.
  const TSetupRecord& names = ShownStatus().setup;
  for (int z = 1; z <= 3; ++z) zoneFilter_->addItem(ZoneLabelWithNumber(z, names), z);
  zoneFilter_->addItem(QStringLiteral("Oven and program"), 0);
  kindFilter_ = new QComboBox(this);
  kindFilter_->setObjectName(QStringLiteral("EventsKindFilter"));
  kindFilter_->addItem(QStringLiteral("All events"), kAnyKind);
  // The event's name serves both as the label and as the data, because a journal line carries its
  // kind as text and passes compares the two.
  for (int k = 0; k < kEventKindCount; ++k) kindFilter_->addItem(EventName(static_cast<EventKind>(k)), EventName(static_cast<EventKind>(k)));
  // Created without a parent, as is the text pane; the splitter takes ownership of both in
  // addWidget.
  table_ = new QTableWidget(0, kColumnCount);
  table_->setObjectName(QStringLiteral("EventsTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Zone"), QStringLiteral("PS"),
                                     QStringLiteral("Event"), QStringLiteral("Details")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Tool tip events for the cells go to the viewport, not to the table, so the filter has to sit
  // there.
  table_->viewport()->installEventFilter(this);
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
  // The pane starts about seven lines of text high: with a line spacing of 15 pixels that is 105
  // beside the table's 400, and the splitter scales both to the height it has.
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
  // The filters are read when the line reaches this window, so it is judged by the choice the
  // operator sees then.
  listener_ = AddJournalListener(EachOnThreadOf<JournalLine>(this, [this](const JournalLine& line) {
    if (passes(line)) insertTop(line);
  }));
  rebuild();
  // Done once, for the rows found at opening; later rows don't change the widths, so columns the
  // operator has resized stay as they are.
  table_->resizeColumnsToContents();
}

// The listener's function uses this window, so it has to be removed before the window is gone.
EventsWindow::~EventsWindow() { RemoveJournalListener(listener_); }

// Both filters must match. With zone 2 chosen, a line of zone 0 is left out; with "All zones" the
// line's zone isn't looked at.
bool EventsWindow::passes(const JournalLine& line) const {
  const int zone = zoneFilter_->currentData().toInt();
  const QString kind = kindFilter_->currentData().toString();
  return (zone == kAnyZone || line.zone == zone) && (kind.isEmpty() || line.event == kind);
}

// Each line goes in above the one before, so the last line RecentEvents gives ends up at the top.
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
  // Every cell gets an item, even for an empty text, because rowText reads the items without
  // testing for null.
  for (int col = 0; col < texts.size(); ++col) table_->setItem(0, col, new QTableWidgetItem(texts[col]));
  // New rows come in at the top, so cutting the count drops the row at the bottom, the one
  // inserted longest ago. The limit counts the rows shown, after filtering.
  if (table_->rowCount() > static_cast<int>(kRecentEventLimit)) table_->setRowCount(static_cast<int>(kRecentEventLimit));
}

// The row must exist and be filled. Zone, supply and details are left out when their cells are
// empty, so an event without them gives a single line.
QString EventsWindow::rowText(int row) const {
  const auto text = [this, row](int col) { return table_->item(row, col)->text(); };
  // The three texts are put in by one arg call, so a percent sign followed by a digit inside one
  // of them isn't taken for a place marker.
  QStringList lines{QStringLiteral("%1 %2  %3").arg(text(kDate), text(kTime), text(kEvent))};
  if (!text(kZone).isEmpty()) lines << QStringLiteral("Zone: ") + text(kZone);
  if (!text(kSupply).isEmpty()) lines << QStringLiteral("PS: ") + text(kSupply);
  if (!text(kDetails).isEmpty()) lines << text(kDetails);
  return lines.join(QLatin1Char('\n'));
}

// Handles only tool tips on the table's viewport and passes everything else on. Returning true
// keeps Qt from also showing a tool tip of its own.
bool EventsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_->viewport() || event->type() != QEvent::ToolTip) return QWidget::eventFilter(watched, event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // The position is relative to the viewport, as rowAt expects; below the last row it gives -1,
  // and a tip still showing is hidden.
  const int row = table_->rowAt(help->pos().y());
  if (row < 0) QToolTip::hideText();
  else QToolTip::showText(help->globalPos(), PlainToolTip(rowText(row)), table_->viewport());
  return true;
}

// The pane shows the row chosen, whole; nothing while none is.
void EventsWindow::showChosen() {
  // A whole row is selected at a time, so each selected item has the same row and the first will
  // do.
  const QList<QTableWidgetItem*> chosen = table_->selectedItems();
  detail_->setPlainText(chosen.isEmpty() ? QString() : rowText(chosen.front()->row()));
}
