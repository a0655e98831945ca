// Renders the README's pictures of the Events and Trends windows from a scripted run on the
// simulated oven in virtual time: an hour of zone 1 running with the oven at 85 °C, a trip,
// then a new power-up. Usage: docs_screenshots <folder>.
#include "ZoneFixture.h"
#include "app/EventsWindow.h"
#include "app/TrendsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTimer>

namespace {
void Save(QWidget* window, const QString& folder, const QString& name) {
  const QString path = folder + QLatin1Char('/') + name;
  if (!window->grab().save(path)) qFatal("cannot write %s", qPrintable(path));
  qInfo("wrote %s", qPrintable(path));
}

void RunFor(ZoneFixture& f, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    f.h.clock().Advance(1000);
    f.h.runCycle();
  }
}

QWidget* OpenFromMenu(ZoneFixture& f, const QString& item, const QString& window) {
  f.h.mainWindow().findChild<QAction*>(item)->trigger();
  auto* shown = f.h.mainWindow().findChild<QWidget*>(window);
  f.h.gateTimers(shown);
  return shown;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) qFatal("usage: docs_screenshots <folder>");
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  ZoneFixture f([](TSetupRecord& r) {
    const double volts[] = {3.3, 5.0, 1.8, 2.5, 1.2};
    for (int k = 0; k < 5; ++k) {
      r.SetVolts[k + 1] = volts[k];
      r.Tolerance[k + 1] = 0.15;
      r.UpOrder[k + 1] = r.DownOrder[k + 1] = static_cast<uint8_t>(k / 2 + 1);
    }
    r.PowerDelayMs = 4000;
  });
  if (!f.started) qFatal("the program did not start");
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(2, 10, 0)));
  f.h.mainWindow().show();

  Controls.SetTempEdit->setText(QStringLiteral("85"));
  Controls.TempOnOffBtn->click();
  f.startZone(1);
  RunFor(f, 3600);
  f.h.sim().plant().setSupplyDrift(3, 0.4);
  RunFor(f, 2);
  f.reset(1)->click();
  f.h.sim().plant().setSupplyDrift(3, 0.0);
  RunFor(f, 120);

  QWidget* events = OpenFromMenu(f, QStringLiteral("EventsMenuItem"), QStringLiteral("EventsWindow"));
  events->resize(900, 420);
  auto* trends = static_cast<TrendsWindow*>(OpenFromMenu(f, QStringLiteral("TrendsMenuItem"), QStringLiteral("TrendsWindow")));

  // The pictures during the power-up's second pause, as the operator would see them.
  int cycles = 0;
  Controls.Timer1Timer = [&] {
    Timer1Timer();
    if (++cycles != 27) return;  // half way through the second pause
    trends->redraw();
    f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer")));
    Save(trends, folder, QStringLiteral("trends_power_up.png"));
    Save(&f.h.mainWindow(), folder, QStringLiteral("status_power_up.png"));
  };
  f.startZone(1);
  Controls.Timer1Timer = Timer1Timer;
  Save(events, folder, QStringLiteral("events_after_trip.png"));
  return cycles >= 27 ? 0 : 1;
}
