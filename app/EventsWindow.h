#pragma once
// The "Events" window: the journal newest first, filtered by zone and kind, updated as
// events are recorded. A row's whole text shows in its tool tip and, for the row chosen, in a
// pane below the table that the operator can make taller. Escape closes it.
#include "journal/JournalFile.h"

#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QTableWidget;

class EventsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EventsWindow(QWidget* parent = nullptr);
  ~EventsWindow() override;

  // Whether a line passes the filters shown.
  bool passes(const JournalLine& line) const;
  // Everything of the row's event as the operator reads it, one fact a line: its date, time
  // and kind, then its zone, its supply and its details, each where it has one.
  QString rowText(int row) const;

 protected:
  // The table's tool tips: the whole row under the pointer.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void insertTop(const JournalLine& line);
  void showChosen();

  QComboBox* zoneFilter_;
  QComboBox* kindFilter_;
  QTableWidget* table_;
  QPlainTextEdit* detail_;
  int listener_ = 0;
};
