/*
 * Shows the fleet model as a grid of coloured tiles, with a table of events per oven on request.
 * Subscriber callbacks are queued to the window's event loop, where apply() feeds the model and,
 * if the topic was accepted, refresh() redraws every tile from it. A click passes only the oven's
 * id back, and showEvents() looks the record up again.
 */
#include "fleet/FleetWindow.h"

#include "mqtt/MqttSubscriber.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

namespace {
constexpr int kColumns = 3;

struct Look {
  const char* name;
  QColor background;
};
const Look kOffline{"offline", QColor(0x75, 0x75, 0x75)};
const Look kTripped{"tripped", QColor(0xc6, 0x28, 0x28)};
const Look kRunning{"running", QColor(0x2e, 0x7d, 0x32)};
const Look kStopped{"stopped", QColor(0x37, 0x47, 0x4f)};

// Red for a tripped zone, an oven fault or over-temperature; green while a zone runs.
const Look& LookOf(const FleetOven& oven) {
  // Presence outranks the last state, which may be stale once an oven is offline. Unknown presence
  // is not equal to false, so such an oven is judged by its state.
  if (oven.online == false) return kOffline;
  const QJsonObject ovenState = oven.state.value(QStringLiteral("oven")).toObject();
  if (ovenState.value(QStringLiteral("fault")).toBool() || ovenState.value(QStringLiteral("over_temperature")).toBool()) return kTripped;
  bool running = false;
  for (const QJsonValue& zone : oven.state.value(QStringLiteral("zones")).toArray()) {
    const QString state = zone.toObject().value(QStringLiteral("state")).toString();
    // One tripped zone decides at once, whatever the others do, while "running" has to wait until
    // the loop has seen every zone.
    if (state.startsWith(QStringLiteral("tripped")) || state.startsWith(QStringLiteral("reset by"))) return kTripped;
    running = running || state == QStringLiteral("running") || state.startsWith(QStringLiteral("powering"));
  }
  return running ? kRunning : kStopped;
}

QLabel* TileLabel(QWidget* parent, int pointSize, bool bold = false) {
  auto* label = new QLabel(parent);
  // Ids, zone names and details arrive from the broker; plain text shows any markup in them
  // literally instead of rendering it.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

QString PresenceText(const FleetOven& oven) {
  const QString since = oven.onlineSince.isValid() ? oven.onlineSince.toString(QStringLiteral("dd.MM HH:mm")) : QString();
  if (!oven.online) return QStringLiteral("presence not known");
  return *oven.online ? QStringLiteral("online since %1").arg(since) : QStringLiteral("OFFLINE since %1").arg(since);
}
}  // namespace

OvenTile::OvenTile(const QString& id, QWidget* parent) : QFrame(parent), id_(id) {
  setObjectName(QStringLiteral("OvenTile:") + id);
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  // Without this the Window colour set in show() would not be painted behind the labels.
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(360, 230);
  title_ = TileLabel(this, 22, true);
  presence_ = TileLabel(this, 12);
  zones_ = TileLabel(this, 14);
  temperature_ = TileLabel(this, 14, true);
  trip_ = TileLabel(this, 11);
  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {title_, presence_, zones_, temperature_, trip_}) layout->addWidget(label);
  layout->addStretch();
}

// Hides QWidget::show() for callers holding an OvenTile: it fills in the contents and leaves
// visibility to the layout that holds the tile.
void OvenTile::show(const FleetOven& oven) {
  const Look& look = LookOf(oven);
  look_ = QString::fromLatin1(look.name);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, look.background);
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);
  title_->setText(oven.id);
  presence_->setText(PresenceText(oven));
  QStringList zones;
  for (const QJsonValue& zone : oven.state.value(QStringLiteral("zones")).toArray()) zones << ZoneLine(zone.toObject());
  zones_->setText(zones.isEmpty() ? QStringLiteral("no state received") : zones.join(QLatin1Char('\n')));
  temperature_->setText(oven.state.isEmpty() ? QString() : TemperatureLine(oven.state));
  trip_->setText(oven.latestTrip ? QStringLiteral("Latest: ") + EventLine(*oven.latestTrip) : QStringLiteral("No trip or fault seen"));
}

void OvenTile::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  emit clicked(id_);
}

FleetWindow::FleetWindow(const std::optional<MqttConfig>& broker, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FleetWindow"));
  setWindowTitle(QStringLiteral("Oven fleet"));
  resize(1180, 760);
  broker_ = new QLabel(this);
  broker_->setObjectName(QStringLiteral("FleetBroker"));
  broker_->setTextFormat(Qt::PlainText);
  auto* tiles = new QWidget;
  grid_ = new QGridLayout(tiles);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(tiles);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(broker_);
  layout->addWidget(scroll, 1);
  // Without a broker subscriber_ stays null, and only direct calls to apply() bring in data.
  if (!broker) {
    broker_->setText(QStringLiteral("No broker"));
    return;
  }
  brokerName_ = QStringLiteral("%1:%2").arg(broker->host).arg(broker->port);
  // setConnected() writes brokerName_ into its text, so the name has to be set first.
  setConnected(false);
  QPointer<FleetWindow> self(this);
  subscriber_ = std::make_unique<MqttSubscriber>(
      *broker, QStringLiteral("ruvalo/ovens/+/#"),
      [self](const QString& topic, const QByteArray& payload, bool) {
        // The queued lambda carries copies of topic and payload and runs later in the window's
        // thread, so the model and widgets are touched there whichever thread calls back.
        QMetaObject::invokeMethod(self, [self, topic, payload] { if (self) self->apply(topic, payload); }, Qt::QueuedConnection);
      },
      [self](bool connected) {
        QMetaObject::invokeMethod(self, [self, connected] { if (self) self->setConnected(connected); }, Qt::QueuedConnection);
      },
      [self](const QString& problem) {
        QMetaObject::invokeMethod(self, [self, problem] { if (self) self->setProblem(problem); }, Qt::QueuedConnection);
      });
}

// Defined here because unique_ptr needs the complete MqttSubscriber, which the header only
// declares. The subscriber is the last member, so it is destroyed before the model and the maps.
FleetWindow::~FleetWindow() = default;

void FleetWindow::setConnected(bool connected) {
  broker_->setText(QStringLiteral("Broker %1: %2").arg(brokerName_, connected ? QStringLiteral("connected") : QStringLiteral("not connected")));
}

void FleetWindow::setProblem(const QString& problem) {
  std::fprintf(stderr, "%s\n", qPrintable(problem));
  broker_->setText(QStringLiteral("Broker %1: no connection: %2").arg(brokerName_, problem));
}

void FleetWindow::apply(const QString& topic, const QByteArray& payload) {
  if (model_.apply(topic, payload, QDateTime::currentDateTime())) refresh();
}

OvenTile* FleetWindow::tile(const QString& id) const {
  const auto found = tiles_.find(id);
  return found == tiles_.end() ? nullptr : found->second;
}

void FleetWindow::refresh() {
  for (const auto& [id, oven] : model_.ovens()) {
    // A reference into the map: a new id gets a null entry that the block below fills, and later
    // messages reuse that tile.
    OvenTile*& tile = tiles_[id];
    if (!tile) {
      tile = new OvenTile(id);
      connect(tile, &OvenTile::clicked, this, &FleetWindow::showEvents);
      int index = 0;  // in the order of the ids
      for (const auto& entry : tiles_) {
        // A new id can fall between old ones, so all tiles are placed again; the layout moves a
        // widget it already holds. With A and C shown, B takes index 1 and C moves to 2. Index 4
        // is row 1, column 1.
        if (entry.second) grid_->addWidget(entry.second, index / kColumns, index % kColumns);
        ++index;
      }
    }
    tile->show(oven);
  }
}

QWidget* FleetWindow::showEvents(const QString& id) {
  const auto oven = model_.ovens().find(id);
  if (oven == model_.ovens().end()) return nullptr;
  QWidget*& window = eventWindows_[id];
  if (!window) {
    // Closing this window only hides it, as it is not set to delete on close, so the pointer in
    // eventWindows_ stays valid until the fleet window deletes its children.
    window = new QWidget(this, Qt::Window);
    window->setObjectName(QStringLiteral("FleetEvents:") + id);
    window->resize(900, 500);
    auto* table = new QTableWidget(window);
    table->setObjectName(QStringLiteral("FleetEventsTable"));
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Zone"), QStringLiteral("Supply"), QStringLiteral("Event"), QStringLiteral("Details")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    (new QVBoxLayout(window))->addWidget(table);
  }
  window->setWindowTitle(QStringLiteral("Events of %1").arg(id));
  auto* table = window->findChild<QTableWidget*>(QStringLiteral("FleetEventsTable"));
  const auto& events = oven->second.events;
  // The rows are refilled on each call, so events that arrive while the window is open appear at
  // the next click on the tile.
  table->setRowCount(int(events.size()));
  int row = 0;
  for (auto e = events.rbegin(); e != events.rend(); ++e, ++row) {
    // A zone or supply of 0, which is also what a missing field gives, leaves its cell blank.
    const QStringList cells{e->time, e->zone ? QString::number(e->zone) : QString(), e->supply ? QString::number(e->supply) : QString(), e->event, e->details};
    for (int c = 0; c < cells.size(); ++c) table->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  window->show();
  window->raise();
  return window;
}
