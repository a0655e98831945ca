/*
 * Shows each oven the model keeps as a coloured tile and, on a click, its events in a window of
 * their own. The subscriber's handlers run on its thread and only put messages in the inbox or
 * post calls; model, tiles and tables are touched on the window's thread alone. takeInbox() feeds
 * the model in short slices and collects the ids that changed, then showChanges() renders each
 * changed tile once and schedules the open event windows. Ovens are never removed from the model,
 * so a tile, once made, stays.
 */
#include "fleet/FleetWindow.h"

#include "mqtt/MqttSubscriber.h"
#include "platform/HandOver.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {
constexpr int kSliceMs = 5;           // the inbox is taken in slices of about this
constexpr std::size_t kBatch = 64;    // messages taken at a time within a slice
constexpr int kEventsFillMs = 250;    // an open Events window follows its oven at most this often
constexpr int kSpacing = 8;

// LookOf() hands out references to the constants below, and WarningText() tells them apart by
// address, so a Look must not be copied on the way. render() compares names, so each look needs a
// name of its own even where the ending is the same.
struct Look {
  const char* name;
  QColor background;
  QColor text = Qt::white;
  const char* ending = nullptr;  // how a gone oven went, as its tile says it
};
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kRed(0xc6, 0x28, 0x28);
const Look kRunning{"running", QColor(0x2e, 0x7d, 0x32)};
const Look kTripped{"tripped", kRed};
const Look kStopped{"stopped", QColor(0x37, 0x47, 0x4f)};
const Look kContactLost{"contact lost", kGrey, Qt::white, "contact lost"};
const Look kContactLostPowered{"contact lost while powered", kRed, Qt::white, "contact lost"};
const Look kClosedAllOff{"closed, all off", kGrey, Qt::white, "closed, all off"};
const Look kClosedLeftRunning{"closed, left running", QColor(0xff, 0xa0, 0x00), Qt::black, "closed, left running"};
const Look kOffline{"offline", kGrey};

const Look& LookOfState(const std::optional<FleetState>& state) {
  if (!state) return kStopped;
  // Oven-wide trouble decides before the zones are looked at. Alarms that are still active and not
  // acknowledged count here, those no longer active do not.
  if (state->fault || state->overTemperature || state->alarmsActiveUnacknowledged > 0) return kTripped;
  bool running = false;
  for (const FleetZone& zone : state->zones) {
    // Returns at the first tripped zone, even after a running one: running and tripped together
    // show as tripped.
    if (zone.state.startsWith(QStringLiteral("tripped")) || zone.state.startsWith(QStringLiteral("reset by"))) return kTripped;
    running = running || zone.state == QStringLiteral("running") || zone.state.startsWith(QStringLiteral("powering"));
  }
  return running ? kRunning : kStopped;
}

// Gone: how it ended; otherwise what its state says.
const Look& LookOf(const FleetOven& oven) {
  if (!oven.presence || oven.presence->online) return LookOfState(oven.state);
  // The last state received tells whether zones may still be powered; with no state the loss shows
  // as grey.
  if (oven.presence->ended == Ending::Lost) return oven.state && oven.state->anyZonePowered() ? kContactLostPowered : kContactLost;
  if (oven.presence->ended == Ending::Orderly) return oven.presence->leftOn.empty() ? kClosedAllOff : kClosedLeftRunning;
  return kOffline;
}

QString ShortTime(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("dd.MM HH:mm")); }

// "online since 01.03 09:02"; gone: since its last state was made, and how it ended.
QString PresenceText(const FleetOven& oven, const Look& look) {
  if (!oven.presence) return QStringLiteral("presence not known");
  if (oven.presence->online) return QStringLiteral("online since %1").arg(ShortTime(oven.presenceReceived));
  const QDateTime since = oven.state ? oven.state->updated : QDateTime();
  const QString head = since.isValid() ? QStringLiteral("OFFLINE since %1").arg(ShortTime(since)) : QStringLiteral("OFFLINE");
  return look.ending ? head + QStringLiteral(": ") + QString::fromLatin1(look.ending) : head;
}

QString WarningText(const FleetOven& oven, const Look& look) {
  if (oven.sharedBy)
    return QStringLiteral("two programs publish as this oven (%1 and %2): give each its own oven_id")
        .arg(oven.sharedBy->value(0), oven.sharedBy->value(1));
  if (&look == &kContactLostPowered) return QStringLiteral("zones were powered when contact was lost");
  if (&look != &kClosedLeftRunning) return {};
  QStringList zones;
  // presence is set here: LookOf() gives kClosedLeftRunning only for an oven with a presence and a
  // non-empty leftOn.
  for (int zone : oven.presence->leftOn) zones << QString::number(zone);
  return QStringLiteral("%1 %2 powered, nobody supervising").arg(zones.size() == 1 ? QStringLiteral("zone") : QStringLiteral("zones"), zones.join(QStringLiteral(", ")));
}

// "2 alarms not acknowledged"; empty for none.
QString AlarmsText(const std::optional<FleetState>& state) {
  if (!state || state->alarmsUnacknowledged == 0) return {};
  return QStringLiteral("%1 %2 not acknowledged")
      .arg(state->alarmsUnacknowledged)
      .arg(state->alarmsUnacknowledged == 1 ? QStringLiteral("alarm") : QStringLiteral("alarms"));
}

QLabel* TileLabel(QWidget* parent, int pointSize, bool bold = false) {
  auto* label = new QLabel(parent);
  // Names and event texts come from the broker; as plain text, markup in them is shown and not
  // interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

// A label is written only when its text changes: the compare costs less than a relayout.
void SetText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
  // isHidden() is the label's own setting, whereas isVisible() would also be false while the tile
  // itself is not shown. A hidden label takes no room in the layout, so the ones below it move up.
  if (label->isHidden() != text.isEmpty()) label->setHidden(text.isEmpty());
}
}  // namespace

// The tiles in rows, in the order of the oven ids, as many to a row as the width takes.
// Tiles have a fixed size, so placing them is arithmetic; new ovens are placed (and the tiles
// after them moved along to make room) once per turn of the event loop, however many arrived.
class TileGrid : public QWidget {
 public:
  explicit TileGrid(QWidget* parent = nullptr) : QWidget(parent) { setMinimumWidth(OvenTile::kWidth + 2 * kSpacing); }

  void add(OvenTile* tile) {
    const auto at = std::lower_bound(tiles_.begin(), tiles_.end(), tile, [](const OvenTile* a, const OvenTile* b) { return a->id() < b->id(); });
    tiles_.insert(at, tile);
    tile->setParent(this);
    // An arrangement already waiting will place this tile too. Until then the tile stays hidden,
    // and so is not seen at the wrong place.
    if (std::exchange(arrangePending_, true)) return;
    QTimer::singleShot(0, this, [this] { arrange(); });
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Positions depend on the width only through the number of columns, so other resizes need no
    // move.
    if (columnsFor(event->size().width()) != columns_) arrange();
  }

 private:
  // A row of n tiles needs 8 + n * (kWidth + 8) pixels, a gap on each side included. There is at
  // least one column even when the width is too small, since arrange() divides by it.
  static int columnsFor(int width) { return std::max(1, (width - kSpacing) / (OvenTile::kWidth + kSpacing)); }

  void arrange() {
    arrangePending_ = false;
    // Set before the minimum height below, which can resize the grid and bring resizeEvent() to
    // compare with it.
    columns_ = columnsFor(width());
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const int row = int(i) / columns_, column = int(i) % columns_;
      tiles_[i]->move(kSpacing + column * (OvenTile::kWidth + kSpacing), kSpacing + row * (OvenTile::kHeight + kSpacing));
      if (tiles_[i]->isHidden()) tiles_[i]->show();
    }
    // Rounded up: 7 tiles in 3 columns make (7 + 2) / 3 = 3 rows. The minimum height set from it
    // is what gives the scroll area something to scroll.
    const int rows = (int(tiles_.size()) + columns_ - 1) / columns_;
    setMinimumHeight(kSpacing + rows * (OvenTile::kHeight + kSpacing));
  }

  std::vector<OvenTile*> tiles_;
  int columns_ = 0;
  bool arrangePending_ = false;
};

OvenTile::OvenTile(const QString& id, QWidget* parent) : QFrame(parent), id_(id) {
  setObjectName(QStringLiteral("OvenTile:") + id);
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(kWidth, kHeight);  // what a tile shows never moves the others
  setToolTip(id);
  title_ = TileLabel(this, 22, true);
  presence_ = TileLabel(this, 11);
  warning_ = TileLabel(this, 11, true);
  alarms_ = TileLabel(this, 11, true);
  zones_ = TileLabel(this, 14);
  temperature_ = TileLabel(this, 14, true);
  trip_ = TileLabel(this, 11);
  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {title_, presence_, warning_, alarms_, zones_, temperature_, trip_}) layout->addWidget(label);
  layout->addStretch();
}

void OvenTile::render(const FleetOven& oven) {
  ++renders_;
  const Look& look = LookOf(oven);
  // The palette is set only when the look changes, since a new palette repaints the tile and its
  // labels.
  if (look_ != QLatin1String(look.name)) {
    look_ = QString::fromLatin1(look.name);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, look.background);
    palette.setColor(QPalette::WindowText, look.text);
    setPalette(palette);
  }
  SetText(title_, oven.id);
  SetText(presence_, PresenceText(oven, look));
  SetText(warning_, WarningText(oven, look));
  SetText(alarms_, AlarmsText(oven.state));
  QStringList zones;
  if (oven.state)
    for (const FleetZone& zone : oven.state->zones) zones << ZoneLine(zone);
  SetText(zones_, !oven.state ? QStringLiteral("no state received") : zones.join(QLatin1Char('\n')));
  SetText(temperature_, oven.state ? TemperatureLine(*oven.state) : QString());
  const std::optional<FleetEvent> trip = oven.latestTrip();
  SetText(trip_, trip ? QStringLiteral("Latest: ") + EventLine(*trip) : QStringLiteral("No trip or fault seen"));
}

void OvenTile::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  emit clicked(id_);
}

void OvenTile::paintEvent(QPaintEvent* event) {
  ++paints_;
  QFrame::paintEvent(event);
}

FleetWindow::FleetWindow(const std::optional<MqttConfig>& broker, QWidget* parent)
    : QWidget(parent), inbox_(std::make_shared<FleetInbox>()) {
  setObjectName(QStringLiteral("FleetWindow"));
  setWindowTitle(QStringLiteral("Oven fleet"));
  resize(1180, 760);
  broker_ = new QLabel(this);
  broker_->setObjectName(QStringLiteral("FleetBroker"));
  broker_->setTextFormat(Qt::PlainText);
  notes_ = new QLabel(this);
  notes_->setObjectName(QStringLiteral("FleetNotes"));
  notes_->setTextFormat(Qt::PlainText);
  notes_->setWordWrap(true);
  notes_->hide();
  grid_ = new TileGrid;
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(grid_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(broker_);
  layout->addWidget(notes_);
  layout->addWidget(scroll, 1);
  eventsTimer_ = new QTimer(this);
  eventsTimer_->setSingleShot(true);
  eventsTimer_->setInterval(kEventsFillMs);
  connect(eventsTimer_, &QTimer::timeout, this, [this] {
    // The set is emptied before filling, so an oven whose events arrive later is queued afresh.
    for (const QString& id : std::exchange(eventsToFill_, {})) fillEvents(id);
  });
  // Without a broker there is no subscriber; messages then come only through apply().
  if (!broker) {
    broker_->setText(QStringLiteral("No broker"));
    return;
  }
  brokerName_ = QStringLiteral("%1:%2").arg(broker->host).arg(broker->port);
  setConnected(false);
  QPointer<FleetWindow> self(this);
  subscriber_ = std::make_unique<MqttSubscriber>(
      *broker, QStringLiteral("ruvalo/ovens/+/#"),
      [self, inbox = inbox_](const QString& topic, const QByteArray& payload, bool) {
        // Runs on the subscriber's thread. The handler holds the inbox by shared pointer, so it
        // does not reach through the window for it, and posts only when put() asks for a wake-up.
        // The posted call looks at self again because the window may have gone before it runs.
        if (inbox->put(topic, payload, QDateTime::currentDateTime())) PostTo(self.data(), [self] { if (self) self->takeInbox(); });
      },
      [self](bool connected) { PostTo(self.data(), [self, connected] { if (self) self->setConnected(connected); }); },
      [self](const QString& problem) { PostTo(self.data(), [self, problem] { if (self) self->setProblem(problem); }); });
}

FleetWindow::~FleetWindow() { subscriber_.reset(); }  // no handler runs once it has gone

void FleetWindow::setConnected(bool connected) {
  broker_->setText(QStringLiteral("Broker %1: %2").arg(brokerName_, connected ? QStringLiteral("connected") : QStringLiteral("not connected")));
}

void FleetWindow::setProblem(const QString& problem) {
  std::fprintf(stderr, "%s\n", qPrintable(problem));
  broker_->setText(QStringLiteral("Broker %1: no connection: %2").arg(brokerName_, problem));
}

void FleetWindow::apply(const QString& topic, const QByteArray& payload) {
  Changes changes;
  if (payload.size() > FleetModel::kPayloadLimit) model_.refuseTooLarge(topic);
  else applyOne(topic, payload, QDateTime::currentDateTime(), changes);
  showChanges(changes);
}

void FleetWindow::takeInbox() {
  QElapsedTimer slice;
  slice.start();
  Changes changes;
  bool more = true;
  // The time is checked between batches, so a slice can run over by one batch of 64. However many
  // messages an oven sent, its tile is rendered once per slice, after the loop.
  while (more && slice.elapsed() < kSliceMs) {
    const std::vector<FleetInbox::Message> batch = inbox_->take(kBatch);
    for (const FleetInbox::Message& m : batch) {
      if (m.tooLarge) model_.refuseTooLarge(m.topic);
      else applyOne(m.topic, m.payload, m.received, changes);
    }
    // Fewer than 64 means that take() emptied the inbox and the next put() wakes again. A full
    // batch leaves that open: with exactly 64 waiting, it takes a second, empty batch to see the
    // end.
    more = batch.size() == kBatch;
  }
  showChanges(changes);
  // put() asks for no further wake-up while messages wait, so the rest would lie there if this did
  // not call itself again.
  if (more) QTimer::singleShot(0, this, &FleetWindow::takeInbox);  // input and paints go between slices
}

void FleetWindow::applyOne(const QString& topic, const QByteArray& payload, const QDateTime& received, Changes& changes) {
  const Applied applied = model_.apply(topic, payload, received);
  if (applied.outcome != Applied::Outcome::Kept) return;
  changes.tiles.insert(applied.ovenId);
  if (applied.eventAdded) changes.events.insert(applied.ovenId);
}

void FleetWindow::showChanges(const Changes& changes) {
  for (const QString& id : changes.tiles) {
    OvenTile*& tile = tiles_[id];
    if (!tile) {
      tile = new OvenTile(id);
      connect(tile, &OvenTile::clicked, this, &FleetWindow::showEvents);
      grid_->add(tile);
    }
    tile->render(*model_.oven(id));
  }
  for (const QString& id : changes.events) {
    const auto window = eventWindows_.find(id);
    // A closed window is skipped, as showEvents() fills it when it is opened again.
    if (window == eventWindows_.end() || !window->second->isVisible()) continue;
    eventsToFill_.insert(id);
    // A running timer is not restarted; otherwise a steady stream of events would put the fill off
    // for ever.
    if (!eventsTimer_->isActive()) eventsTimer_->start();
  }
  // Needed even without a changed tile: refused and dropped messages change only the counts.
  showNotes();
}

void FleetWindow::showNotes() {
  QStringList notes;
  const int beyond = model_.refused()[std::size_t(Refusal::TooManyOvens)];
  if (beyond > 0) notes << QStringLiteral("More than %1 ovens publish: only the first %1 are shown.").arg(FleetModel::kOvenLimit);
  if (const QString refused = RefusedText(model_.refused()); !refused.isEmpty()) notes << refused + QLatin1Char('.');
  if (const int dropped = inbox_->dropped(); dropped > 0)
    notes << QStringLiteral("%1 messages dropped: they came faster than this window could show them.").arg(dropped);
  const QString text = notes.join(QLatin1Char('\n'));
  if (notes_->text() != text) notes_->setText(text);
  notes_->setVisible(!text.isEmpty());
}

OvenTile* FleetWindow::tile(const QString& id) const {
  const auto found = tiles_.find(id);
  return found == tiles_.end() ? nullptr : found->second;
}

QWidget* FleetWindow::showEvents(const QString& id) {
  if (!model_.oven(id)) return nullptr;
  QWidget*& window = eventWindows_[id];
  if (!window) {
    // Qt::Window makes it a window of its own while this one still owns and deletes it. Closing
    // only hides it, so it is made once per oven.
    window = new QWidget(this, Qt::Window);
    window->setObjectName(QStringLiteral("FleetEvents:") + id);
    window->setWindowTitle(QStringLiteral("Events of %1").arg(id));
    window->resize(900, 500);
    auto* table = new QTableWidget(window);
    table->setObjectName(QStringLiteral("FleetEventsTable"));
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Zone"), QStringLiteral("Supply"), QStringLiteral("Event"), QStringLiteral("Details")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    (new QVBoxLayout(window))->addWidget(table);
  }
  fillEvents(id);
  window->show();
  window->raise();
  return window;
}

// The oven's recent events, newest first, each time in full.
void FleetWindow::fillEvents(const QString& id) {
  const FleetOven* oven = model_.oven(id);
  const auto window = eventWindows_.find(id);
  if (!oven || window == eventWindows_.end()) return;
  auto* table = window->second->findChild<QTableWidget*>(QStringLiteral("FleetEventsTable"));
  // The rows must exist before setItem(). The table owns its items and deletes the ones replaced.
  table->setRowCount(int(oven->events.size()));
  int row = 0;
  for (auto e = oven->events.rbegin(); e != oven->events.rend(); ++e, ++row) {
    // Zone or supply 0 means none and leaves the cell empty; the cells follow the order of the
    // five headers.
    const QStringList cells{EventTimeText(*e), e->zone ? QString::number(e->zone) : QString(), e->supply ? QString::number(e->supply) : QString(), e->event, e->details};
    for (int c = 0; c < cells.size(); ++c) table->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  table->resizeColumnToContents(0);
}
