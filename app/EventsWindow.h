#pragma once
// The "Events" window: the journal newest first, filtered by zone and kind, updated as
// events are recorded.
#include "journal/JournalFile.h"

#include <QWidget>

class QComboBox;
class QTableWidget;

class EventsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit EventsWindow(QWidget* parent = nullptr);
  ~EventsWindow() override;

  // Whether a line passes the filters shown.
  bool passes(const JournalLine& line) const;

 private:
  void rebuild();
  void insertTop(const JournalLine& line);

  QComboBox* zoneFilter_;
  QComboBox* kindFilter_;
  QTableWidget* table_;
  int listener_ = 0;
};
