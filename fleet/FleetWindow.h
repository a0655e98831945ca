#pragma once
// The "Oven fleet" window: one tile per oven seen on the broker (ruvalo/ovens/+/#), in large
// type and colours that read across a room: red for a trip or fault, green while a zone runs,
// slate when all are stopped, grey and marked OFFLINE when the oven has gone. A click on a
// tile opens that oven's recent events. It sends nothing to any oven.
#include "fleet/FleetModel.h"
#include "mqtt/MqttConfig.h"

#include <QFrame>
#include <QWidget>
#include <map>
#include <memory>

class MqttSubscriber;
class QGridLayout;
class QLabel;

class OvenTile : public QFrame {
  Q_OBJECT
 public:
  explicit OvenTile(const QString& id, QWidget* parent = nullptr);
  void show(const FleetOven& oven);
  // "offline", "tripped", "running" or "stopped": what the colour says.
  const QString& look() const { return look_; }

 signals:
  void clicked(const QString& id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString id_;
  QString look_;
  QLabel* title_;
  QLabel* presence_;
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

  void apply(const QString& topic, const QByteArray& payload);
  OvenTile* tile(const QString& id) const;
  const FleetModel& model() const { return model_; }
  // Opens (or raises) the window of an oven's recent events, newest first.
  QWidget* showEvents(const QString& id);

 private:
  void refresh();
  void setConnected(bool connected);
  // TLS asked for and unusable: the window never connects and says why.
  void setProblem(const QString& problem);

  FleetModel model_;
  std::map<QString, OvenTile*> tiles_;
  std::map<QString, QWidget*> eventWindows_;
  QGridLayout* grid_;
  QLabel* broker_;
  QString brokerName_;
  std::unique_ptr<MqttSubscriber> subscriber_;
};
