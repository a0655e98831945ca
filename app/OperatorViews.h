#pragma once
// What the operator sees beyond the original panel: a status line at the bottom of the main
// window (a missing guard first; a running sequence's progress, else the latest event of consequence; the logging
// state; a typed set temperature not yet applied), each zone's state under its lamp, and the
// View menu with the Events and Trends windows. Everything here shows the status supervision
// published last and the journal, refreshed on its own timer, on a journal event and on a
// sequence's new step.
#include "journal/JournalFile.h"
#include "zones/SequenceProgress.h"
#include "platform/IndexedArray.h"
#include "supervision/OvenStatus.h"

#include <QObject>
#include <QString>

class QLabel;
class QMainWindow;
class QTimer;

// "Zone 1 powering up: step 2, PS 3 settling" / "...: step 2, pause 3.2 s left"; empty when none.
// The zone's state label: its state's name, "tripped, still powered", or "reset by
// over-temperature" / "reset by oven fault" until it is started again.
QString ZoneStateText(const ZoneStatus& zone);
QString SequenceText(const SequenceProgress& progress, uint32_t now, const TSetupRecord& names);
// "Zone 2 tripped 03:12:07: PS 7 read 11.21 V, set 12.00 +/- 0.50".
QString EventStatusText(const JournalLine& line, const TSetupRecord& names);
// The status line's fault: the latest trip, fault or failure of this run, marked "(cleared
// HH:mm:ss)" once what ends it has come (a zone's reset, the oven fault line back, the
// measurements answering again...); when it has ended while a zone is still tripped, that
// zone's latest trip instead. Empty when there is none.
QString LatestFaultText(const OvenStatus& status);
// Heads the status line while no guard process runs.
inline const QString kUnguardedStatus =
    QStringLiteral("UNGUARDED: no guard process; nothing switches the oven off should the program end unexpectedly");

class OperatorViews : public QObject {
  Q_OBJECT
 public:
  // Adds the status line, the zone state labels and the View menu to the main window.
  explicit OperatorViews(QMainWindow* window);
  ~OperatorViews() override;

  static constexpr int kRefreshMs = 250;

 public slots:
  void refresh();

 public:
  // A status published: a sequence's new step is shown at once, even where events are not
  // pumped (a power-up's settle wait).
  void show(const OvenStatus& status);

 private:
  // Refreshes and paints at once, for changes made where events are not pumped.
  void refreshNow();
  // Marks the panel entries a live zone does not use yet.
  void ShowUnappliedEntries();

  QMainWindow* window_;
  QLabel* message_;
  QLabel* logging_;
  QLabel* alarms_;
  QLabel* setPoint_;
  ZoneArray<QLabel*> zoneStates_{};
  QTimer* timer_;
  int listener_ = 0;
  OvenStatus status_;  // the last one published
};
