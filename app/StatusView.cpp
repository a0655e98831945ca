#include "app/StatusView.h"

#include "state/SupervisionTimers.h"
#include "platform/ErrorHandler.h"
#include "setup/NumberText.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// The faults the last rendered status latched, which the flash timer flashes.
struct LatchedFaults {
  bool overTemp = false;
  bool oven = false;
  ZoneArray<bool> zones{};
};
LatchedFaults latched;

QString ReadingText(const std::optional<double>& value) { return value ? FormatFixed2(*value) : NoReadingText(); }

// A text box is written only when its text changes: a repaint costs more than the compare.
template <typename Box>
void Show(Box* box, const QString& text) {
  if (box->text() != text) box->setText(text);
}

// A supply that is not enabled is greyed on the readings: its name and its three boxes.
void ShowEnabled(int n, bool enabled) {
  const MainControls& c = Controls;
  for (QWidget* w : std::initializer_list<QWidget*>{c.PsLabels[n], c.PsSetDisplays[n], c.PsVoltDisplays[n], c.PsAmpDisplays[n]})
    if (w->isEnabled() != enabled) w->setEnabled(enabled);
}

// The caption of a switch names what a click does.
QString SwitchCaption(bool on) { return on ? QStringLiteral("Off") : QStringLiteral("On"); }

// A latched fault's picture flashes (the flash timer draws it); a cleared one shows no fault.
bool ShowFault(bool isLatched, QLabel* picture, const ImageList& list) {
  if (!isLatched && ShownImage(picture) > 0) DrawImage(picture, list, 0);
  return isLatched;
}

// Draws image phase of list into picture when latched; tells whether it was.
bool FlashIfLatched(bool isLatched, QLabel* picture, const ImageList& list, int phase) {
  if (isLatched) DrawImage(picture, list, phase);
  return isLatched;
}

void flashTimerTimer() {
  MainControls& c = Controls;
  const int phase = c.flashCounter % 2;
  bool any = FlashIfLatched(latched.overTemp, c.otFaultImage, c.otFaultList, phase);
  any = FlashIfLatched(latched.oven, c.ovenFaultImage, c.ovenFaultList, phase) || any;
  for (int z = 1; z <= kZoneCount; ++z) any = FlashIfLatched(latched.zones[z], c.ZoneFaultImages[z], c.zoneFaultList, phase) || any;
  ++c.flashCounter;
  if (!any) {
    c.flashCounter = 0;
    c.flashTimer->stop();
  }
}

void RenderSwitches(const OvenStatus& status) {
  const MainControls& c = Controls;
  for (int z = 1; z <= kZoneCount; ++z)
    Show(c.ZoneStartStopBtns[z], status.zones[z].started ? QStringLiteral("Stop") : QStringLiteral("Start"));
  Show(c.TempOnOffBtn, SwitchCaption(status.tempControlOn));
  Show(c.vppButton, SwitchCaption(status.vppOn));
  c.StopLoggin1->setEnabled(status.logging);  // nothing to stop while nothing logs
}

// The names in force as the captions of the zone boxes and the supply rows.
void RenderNames(const OvenStatus& status) {
  const MainControls& c = Controls;
  for (int z = 1; z <= kZoneCount; ++z)
    if (c.ZoneGroupBoxes[z]->title() != status.zones[z].name) c.ZoneGroupBoxes[z]->setTitle(status.zones[z].name);
  for (int n = 1; n <= kPsCount; ++n) Show(c.PsLabels[n], status.supplies[n].name);
}

void RenderFaults(const OvenStatus& status) {
  MainControls& c = Controls;
  latched.overTemp = status.overTempFault;
  latched.oven = status.ovenFault;
  for (int z = 1; z <= kZoneCount; ++z)
    latched.zones[z] = status.zones[z].state == ZoneState::Tripped || status.zones[z].stillPowered;
  bool any = ShowFault(latched.overTemp, c.otFaultImage, c.otFaultList);
  any = ShowFault(latched.oven, c.ovenFaultImage, c.ovenFaultList) || any;
  for (int z = 1; z <= kZoneCount; ++z) any = ShowFault(latched.zones[z], c.ZoneFaultImages[z], c.zoneFaultList) || any;
  if (any) EnableTimer(c.flashTimer);
}
}  // namespace

void ConnectFlashTimer() {
  latched = {};
  QTimer* flash = Controls.flashTimer;
  QObject::connect(flash, &QTimer::timeout, flash, Handler([] { flashTimerTimer(); }));
}

QString ClockText(const QDateTime& now) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(now.date(), QLocale::ShortFormat);
  const QTime time = now.time();
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
    text += QLatin1Char(' ') + locale.toString(time, QLocale::LongFormat);
  return text;
}

namespace {
OvenStatus shown;
}  // namespace

const OvenStatus& ShownStatus() { return shown; }

void RenderStatus(const OvenStatus& status) {
  shown = status;
  const MainControls& c = Controls;
  if (!c.ActualTempEdit) return;  // no main window
  for (int n = 1; n <= kPsCount; ++n) {
    if (!status.supplies[n].fitted) continue;  // its row stays as start-up left it
    Show(c.PsSetDisplays[n], FormatFixed2(status.supplies[n].setVolts));
    Show(c.PsVoltDisplays[n], ReadingText(status.supplies[n].readVolts));
    Show(c.PsAmpDisplays[n], ReadingText(status.supplies[n].readAmps));
    ShowEnabled(n, status.supplies[n].enabled);
  }
  Show(c.ActualTempEdit, status.actualTemp ? QString::number(*status.actualTemp) : NoReadingText());
  if (status.cycleClock) {
    const QString clock = ClockText(*status.cycleClock);
    if (c.TimeDisplayMemo->toPlainText() != clock) c.TimeDisplayMemo->setPlainText(clock);
  }
  RenderNames(status);
  RenderSwitches(status);
  RenderFaults(status);
}
