#pragma once
// The "Alarms" window: every alarm that is active or not yet acknowledged, with when it was
// raised, its text and its state; Acknowledge (the alarms selected) and Acknowledge all send
// the acknowledge to supervision, "Alarm line..." sets which kinds drive the oven's alarm line.
// Escape closes it. It shows the status supervision published last, refreshed on its own timer while shown.
#include "supervision/Alarms.h"

#include <QDialog>
#include <QWidget>
#include <optional>

class QCheckBox;
class QKeyEvent;
class QPushButton;
class QTableWidget;
class QTimer;

// The alarm line dialog: over-temperature and a zone still powered always drive the line (shown
// ticked, fixed); zone trips and the oven fault by choice.
class AlarmLineDialog : public QDialog {
  Q_OBJECT
 public:
  AlarmLineDialog(const AlarmLineChoice& choice, QWidget* parent);
  AlarmLineChoice choice() const;

 private:
  QCheckBox* zoneTrips_;
  QCheckBox* ovenFault_;
};
// Asks for the choice, starting from current; none when cancelled.
std::optional<AlarmLineChoice> AskAlarmLineChoice(const AlarmLineChoice& current, QWidget* parent);

class AlarmsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit AlarmsWindow(QWidget* parent = nullptr);

  static constexpr int kRefreshMs = 250;

 public slots:
  // Shows the alarms of the status shown, when they changed.
  void refresh();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const std::vector<Alarm>& alarms);
  void acknowledgeSelected();
  void acknowledgeAll();
  void editAlarmLine();
  void updateButtons();

  QTableWidget* table_;
  QPushButton* acknowledge_;
  QPushButton* acknowledgeAll_;
  QTimer* timer_;
  std::optional<AlarmsStatus> shown_;
};

// "1 alarm", "2 alarms"; empty for none.
QString AlarmCountText(const AlarmsStatus& alarms);
