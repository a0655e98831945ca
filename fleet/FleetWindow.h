#pragma once
// The "Oven fleet" window: one tile per oven seen on the broker (ruvalo/ovens/+/#), in large
// type and colours that read across a room: red for a trip or fault, green while a zone runs,
// slate when all are stopped. An oven that has gone says how: "contact lost" (grey; red when
// its zones were powered), "closed, all off" (grey), "closed, left running" (amber: zones
// powered with nobody supervising them). A click on a tile opens that oven's recent events.
// It sends nothing to any oven.
//
// A message changes its own oven's tile only, and only the texts that changed; the messages
// wait in a FleetInbox and are taken in slices of a few milliseconds, so that a flood keeps
// the window answering.
#include "fleet/FleetInbox.h"
#include "fleet/FleetModel.h"
#include "mqtt/MqttConfig.h"

#include <QFrame>
#include <QWidget>
#include <map>
#include <memory>
#include <set>

class MqttSubscriber;
class QLabel;
class QTimer;
class QTableWidget;
class TileGrid;

class OvenTile : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 280;

  explicit OvenTile(const QString& id, QWidget* parent = nullptr);
  void render(const FleetOven& oven);
  // What the colour says: "running", "tripped", "stopped", "contact lost", "contact lost while
  // powered", "closed, all off", "closed, left running", or "offline" (an earlier version's
  // presence, which did not say how it ended).
  const QString& look() const { return look_; }
  const QString& id() const { return id_; }
  // How often it was given its oven to show, and how often it was painted.
  int renders() const { return renders_; }
  int paints() const { return paints_; }

 signals:
  void clicked(const QString& id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString id_;
  QString look_;
  int renders_ = 0;
  int paints_ = 0;
  QLabel* title_;
  QLabel* presence_;
  QLabel* warning_;
  QLabel* alarms_;
  QLabel* zones_;
  QLabel* temperature_;
  QLabel* trip_;
};

class FleetWindow : public QWidget {
  Q_OBJECT
 public:
  // Subscribes to the broker when one is given; otherwise shows what apply() is given.
  explicit FleetWindow(const std::optional<MqttConfig>& broker, QWidget* parent = nullptr);
  ~FleetWindow() override;

  // One message, shown at once.
  void apply(const QString& topic, const QByteArray& payload);
  OvenTile* tile(const QString& id) const;
  const FleetModel& model() const { return model_; }
  // Opens (or raises) the window of an oven's recent events, newest first.
  QWidget* showEvents(const QString& id);
  // Where the subscriber's messages wait (the tests' and the benchmark's way in).
  FleetInbox& inbox() { return *inbox_; }
  // Takes what waits in the inbox, a slice at a time.
  void takeInbox();

 private:
  struct Changes {
    std::set<QString> tiles;
    std::set<QString> events;
  };
  void applyOne(const QString& topic, const QByteArray& payload, const QDateTime& received, Changes& changes);
  void showChanges(const Changes& changes);
  void showNotes();
  void fillEvents(const QString& id);
  void setConnected(bool connected);
  // TLS asked for and unusable: the window never connects and says why.
  void setProblem(const QString& problem);

  FleetModel model_;
  std::shared_ptr<FleetInbox> inbox_;  // shared with the subscriber's thread
  std::map<QString, OvenTile*> tiles_;
  std::map<QString, QWidget*> eventWindows_;
  std::set<QString> eventsToFill_;  // open windows of ovens with new events
  QTimer* eventsTimer_;
  TileGrid* grid_;
  QLabel* broker_;
  QLabel* notes_;
  QString brokerName_;
  std::unique_ptr<MqttSubscriber> subscriber_;
};
