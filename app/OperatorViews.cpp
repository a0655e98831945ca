#include "app/OperatorViews.h"

#include "app/EventsWindow.h"
#include "app/TrendsWindow.h"
#include "io/RunFlags.h"
#include "journal/Journal.h"
#include "logging/LogSettingsDialog.h"
#include "platform/Clock.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {
QString LoggingText() {
  if (!Controls.logTimer || !Controls.logTimer->isActive() || !logForm) return QStringLiteral("Not logging");
  const QDateTime next = CurrentClock().Now().addMSecs(std::max(0, Controls.logTimer->remainingTime()));
  return QStringLiteral("Logging to %1, next line %2").arg(logForm->fNameEdit->text(), next.toString(QStringLiteral("HH:mm:ss")));
}

// The set point the oven has, and a different one typed since, which it takes at the next On.
QString SetPointText() {
  if (!TempControlOn || !Controls.SetTempEdit) return {};
  QString text = QStringLiteral("Oven set point %1 °C").arg(Setup.SetTemp);
  const QString typed = Controls.SetTempEdit->text().trimmed();
  if (typed != QString::number(Setup.SetTemp)) text += QStringLiteral(" (%1 typed, not yet applied)").arg(typed);
  return text;
}
}  // namespace

QString ZoneStateText(int zone) {
  const SequenceProgress& sequence = CurrentSequence();
  if (ZoneFault[zone]) return QStringLiteral("tripped");
  if (sequence.zone == zone) return sequence.poweringUp ? QStringLiteral("powering up") : QStringLiteral("powering down");
  return ZoneRunning[zone] ? QStringLiteral("running") : QStringLiteral("stopped");
}

QString SequenceText(const SequenceProgress& p, uint32_t now) {
  if (p.zone == 0) return {};
  QString text = QStringLiteral("Zone %1 %2").arg(p.zone).arg(p.poweringUp ? QStringLiteral("powering up") : QStringLiteral("powering down"));
  if (p.step == 0) return text;
  text += QStringLiteral(": step %1").arg(p.step);
  if (p.pausing) {
    const uint32_t left = static_cast<int32_t>(p.pauseEnd - now) > 0 ? p.pauseEnd - now : 0;
    return text + QStringLiteral(", pause %1 s left").arg((left + 99) / 100 / 10.0, 0, 'f', 1);  // tenths, rounded up
  }
  return text + QStringLiteral(", PS %1 settling").arg(p.supply);
}

QString EventStatusText(const JournalLine& line) {
  QString head = line.event;
  if (line.zone > 0 && line.event.startsWith(QStringLiteral("Zone ")))
    head = QStringLiteral("Zone %1 %2").arg(line.zone).arg(line.event.mid(5));
  else if (line.zone > 0)
    head = QStringLiteral("Zone %1: %2").arg(line.zone).arg(line.event);
  QString text = head + QLatin1Char(' ') + line.when.toString(QStringLiteral("HH:mm:ss"));
  if (!line.details.isEmpty()) text += QStringLiteral(": ") + line.details;
  return text;
}

OperatorViews::OperatorViews(QMainWindow* window) : QObject(window), window_(window) {
  QStatusBar* bar = window->statusBar();
  bar->setObjectName(QStringLiteral("StatusLine"));
  message_ = new QLabel(bar);
  message_->setObjectName(QStringLiteral("StatusMessage"));
  message_->setTextFormat(Qt::PlainText);
  setPoint_ = new QLabel(bar);
  setPoint_->setObjectName(QStringLiteral("StatusSetPoint"));
  setPoint_->setTextFormat(Qt::PlainText);
  logging_ = new QLabel(bar);
  logging_->setObjectName(QStringLiteral("StatusLogging"));
  logging_->setTextFormat(Qt::PlainText);
  bar->addWidget(message_, 1);
  bar->addPermanentWidget(setPoint_);
  bar->addPermanentWidget(logging_);

  for (int z = 1; z <= kZoneCount; ++z) {
    QGroupBox* box = Controls.ZoneGroupBoxes[z];
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    zoneStates_[z] = new QLabel(box);
    zoneStates_[z]->setObjectName(QStringLiteral("zone%1StateLabel").arg(z));
    grid->addWidget(zoneStates_[z], grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignRight);
  }

  QMenu* view = window->menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("ViewMenu"));
  QAction* events = view->addAction(QStringLiteral("&Events"));
  events->setObjectName(QStringLiteral("EventsMenuItem"));
  QAction* trends = view->addAction(QStringLiteral("&Trends"));
  trends->setObjectName(QStringLiteral("TrendsMenuItem"));
  connect(events, &QAction::triggered, this, [window] { ShowSingleWindow<EventsWindow>(window); });
  connect(trends, &QAction::triggered, this, [window] { ShowSingleWindow<TrendsWindow>(window); });

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("StatusTimer"));
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &OperatorViews::refresh);
  timer_->start();
  listener_ = AddJournalListener([this](const JournalLine&) { refresh(); });
  refresh();
}

OperatorViews::~OperatorViews() { RemoveJournalListener(listener_); }

void OperatorViews::show(const OvenStatus& status) {
  if (status.sequence == shownSequence_) return;
  shownSequence_ = status.sequence;
  refreshNow();
}

void OperatorViews::refreshNow() {
  refresh();
  if (window_->isVisible()) window_->statusBar()->repaint();
  for (int z = 1; z <= kZoneCount; ++z)
    if (zoneStates_[z]->isVisible()) zoneStates_[z]->repaint();
}

void OperatorViews::refresh() {
  QString message = SequenceText(CurrentSequence(), TickCount());
  if (message.isEmpty())
    if (const std::optional<JournalLine> latest = LatestConsequentialEvent()) message = EventStatusText(*latest);
  message_->setText(message);
  logging_->setText(LoggingText());
  setPoint_->setText(SetPointText());
  for (int z = 1; z <= kZoneCount; ++z)
    zoneStates_[z]->setText(ZoneStateText(z));
}
