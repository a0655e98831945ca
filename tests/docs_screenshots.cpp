// Renders the README's pictures of the Events and Trends windows from a scripted run on the
// simulated oven in virtual time: an hour of zone 1 running with the oven at 85 °C, a trip,
// then a new power-up; the main window at 1024 x 700 with zone 1 running, a start request
// chosen in the Events window; then the settings dialog beside the running zone, and zone 2 tripped
// with its output board dead, still powered, with its two alarms; the profile editor, the Start Run
// dialog and a run on the panel. Usage: docs_screenshots <folder>.
#include "ZoneFixture.h"
#include "app/AlarmsWindow.h"
#include "app/EventsWindow.h"
#include "app/OvenPublishing.h"
#include "app/RunViews.h"
#include "app/StatusView.h"
#include "dialogs/ProfileEditorDialog.h"
#include "dialogs/StartRunDialog.h"
#include "report/RunReport.h"
#include "supervision/BurnInRun.h"
#include "supervision/StatusPublisher.h"
#include "app/TrendsWindow.h"
#include "dialogs/SupplySettingsDialog.h"
#include "fleet/FleetWindow.h"
#include "journal/Journal.h"
#include "mqtt/Presence.h"
#include "supervision/OvenCommand.h"
#include "state/SupervisionState.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QTableWidget>
#include <QTimer>
#include <cstring>

namespace {
void Save(QWidget* window, const QString& folder, const QString& name) {
  // Lay out what changed since the last event loop turn (a longer state text), as the
  // program's event loop does before it paints.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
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

// An oven's messages to the fleet as the publisher sends them: its presence, its state and
// its events; ended, when given, is the presence it leaves.
void Publish(FleetWindow& fleet, const QString& id, const OvenSnapshot& state, const std::vector<JournalLine>& events,
             const QByteArray& ended = {}) {
  const QString topic = QStringLiteral("ruvalo/ovens/%1/").arg(id);
  fleet.apply(topic + QStringLiteral("online"), OnlinePresence());
  fleet.apply(topic + QStringLiteral("state"), StateJson(state, QDateTime(QDate(2026, 3, 1), QTime(3, 5, 0))));
  for (const JournalLine& line : events) fleet.apply(topic + QStringLiteral("events"), EventJson(line));
  if (!ended.isEmpty()) fleet.apply(topic + QStringLiteral("online"), ended);
}

void SaveFleetWindow(FleetWindow& fleet, const QString& folder, const QString& name) {
  fleet.resize(1180, 346);
  fleet.show();
  QCoreApplication::processEvents();  // the tiles are placed once per turn of the event loop
  Save(&fleet, folder, name);
}

// Three ovens as oven-fleet shows them: this one (zone 1 powering up), one with a trip, one
// that was closed; then three that went each their own way: contact lost with zones powered,
// closed with all off, closed leaving a zone running.
void SaveFleet(const QString& folder) {
  FleetWindow fleet(std::nullopt);
  const auto publish = [&](const QString& id, const OvenSnapshot& state, bool online, const std::vector<JournalLine>& events) {
    Publish(fleet, id, state, events, online ? QByteArray() : OrderlyEndPresence({}));
  };
  const OvenSnapshot here = CurrentOvenSnapshot();
  publish(QStringLiteral("oven-07"), here, true, [] { const auto recent = RecentEvents(); return std::vector<JournalLine>(recent.begin(), recent.end()); }());
  OvenSnapshot tripped = here;
  tripped.zones[0].name = QStringLiteral("Lot B-03 Flash");
  tripped.zones[0].state = QStringLiteral("tripped");
  tripped.zones[1].name = QStringLiteral("Lot C-17 DRAM");
  tripped.zones[1].state = QStringLiteral("running");
  tripped.zones[0].powered = false;
  tripped.zones[1].powered = true;
  const QDateTime trip(QDate(2026, 3, 1), QTime(1, 48, 12));
  publish(QStringLiteral("oven-03"), tripped, true,
          {{trip, 1, 3, QStringLiteral("Zone tripped"), QStringLiteral("PS 3 read 3.05 V, set 3.30 +/- 0.15")}});
  OvenSnapshot idle = here;
  for (ZoneSnapshot& zone : idle.zones) {
    zone.state = QStringLiteral("stopped");
    zone.powered = false;
  }
  idle.control = false;
  publish(QStringLiteral("oven-11"), idle, false, {});
  SaveFleetWindow(fleet, folder, QStringLiteral("oven_fleet.png"));

  FleetWindow gone(std::nullopt);
  OvenSnapshot running = tripped;
  running.zones[0].state = QStringLiteral("running");
  for (ZoneSnapshot& zone : running.zones) zone.powered = zone.state == QStringLiteral("running");
  Publish(gone, QStringLiteral("oven-04"), running, {}, LostPresence());
  Publish(gone, QStringLiteral("oven-05"), idle, {}, OrderlyEndPresence({}));
  Publish(gone, QStringLiteral("oven-06"), running, {}, OrderlyEndPresence({1, 2}));
  SaveFleetWindow(gone, folder, QStringLiteral("oven_fleet_offline_kinds.png"));
}

// The profile editor on the shipped example and the Start Run dialog on it.
void SaveRunViews(const QString& folder) {
  QDir().mkpath(kProfilesFolder);
  QFile::copy(QStringLiteral(OVEN_SOURCE_DIR "/profiles/example.ini"), ProfilePath(kProfilesFolder, QStringLiteral("example")));
  {
    ProfileEditorDialog editor;
    editor.resize(980, 660);
    editor.show();
    editor.check();
    QCoreApplication::processEvents();
    Save(&editor, folder, QStringLiteral("profile_editor.png"));
  }
  {
    StartRunDialog dialog(StartRunContextOf(ShownStatus(), QDateTime(QDate(2026, 3, 1), QTime(2, 14))));
    dialog.lotEdits[1]->setText(QStringLiteral("Lot A-17 DDR5, 48 devices"));
    dialog.show();
    QCoreApplication::processEvents();
    Save(&dialog, folder, QStringLiteral("start_run.png"));
  }
}

// A short burn-in run on zone 1 in virtual time, from a chamber at room temperature, whose
// supply PS2 drifts out of tolerance eight minutes in: the panel during its ramp, and its
// report as the program writes it at the run's end, copied to folder/run_report.pdf (the
// script makes the picture of its first page).
void SaveRunReport(ZoneFixture& f, const QString& folder) {
  for (int z = 1; z <= kZoneCount; ++z) SendCommand(command::ZoneReset{z});
  f.h.sim().setOutputBoardDead(false);
  for (int n = 1; n <= kPsCount; ++n) f.h.sim().plant().setSupplyDrift(n, 0);
  if (BuildOvenStatus().tempControlOn) SendCommand(command::TempOnOff{});
  for (int second = 0; second < 7200 && BuildOvenStatus().actualTemp.value_or(0) > 26; ++second) RunFor(f, 1);  // cools
  RunRequest request;
  request.name = QStringLiteral("Lot A-17 burn-in");
  request.profileFile = QStringLiteral("profiles/short.ini");
  request.profile = {QStringLiteral("Short at 40"),
                     {{SegmentKind::Ramp, 40, 5, {}, {}}, {SegmentKind::Soak, 40, 0, std::chrono::minutes(20), 2}, {SegmentKind::Step, 25, 0, {}, {}}},
                     0, 1, ProfileEnd::Off};
  request.powered[1] = true;
  request.lots[1] = QStringLiteral("Lot A-17 DDR5, 48 devices");
  SendCommand(command::StartRun{request});
  bool shown = false;
  for (int second = 0; second < 3600 && BuildOvenStatus().run.phase != RunPhase::None; ++second) {
    const int64_t elapsed = BuildOvenStatus().run.elapsedMs;
    if (elapsed >= 8 * 60 * 1000) f.h.sim().plant().setSupplyDrift(2, 0.6);
    if (elapsed >= 6 * 60 * 1000 && !shown) {  // the ramp, on the panel
      QCoreApplication::processEvents();
      f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer")));
      Save(&f.h.mainWindow(), folder, QStringLiteral("run_in_progress.png"));
      shown = true;
    }
    RunFor(f, 1);
    f.h.runSequences();
  }
  FlushRunRecords(5000);
  QCoreApplication::processEvents();  // the report asked for at the run's end
  const QString report = QDir(kReportsFolder).filePath(ReportFileName(request.name) + QStringLiteral(".pdf"));
  const QString target = QDir(folder).filePath(QStringLiteral("run_report.pdf"));
  QFile::remove(target);
  if (!QFile::copy(report, target)) qFatal("no report at %s", qPrintable(report));
  qInfo("wrote %s", qPrintable(target));
}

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
    const char* const names[] = {"VDD", "VDDQ", "VPP", "VCCIO", "VREF"};
    for (int k = 0; k < 5; ++k) std::memcpy(r.PsNames[k + 1].data(), names[k], std::strlen(names[k]) + 1);
    std::memcpy(r.ZoneNames[1].data(), "Lot A-17 DDR5", 14);
    std::memcpy(r.ZoneNames[2].data(), "Lot B-03 Flash", 15);
  });
  if (!f.started) qFatal("the program did not start");
  f.h.clock().SetNow(QDateTime(QDate(2026, 3, 1), QTime(2, 10, 0)));
  f.h.mainWindow().resize(1024, 700);  // what a 1024 x 768 screen leaves beside a panel and a title bar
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
  events->resize(900, 560);
  auto* trends = static_cast<TrendsWindow*>(OpenFromMenu(f, QStringLiteral("TrendsMenuItem"), QStringLiteral("TrendsWindow")));
  trends->resize(1000, 700);  // as on a screen of 1024 x 768, wider than the headless one

  // The pictures during the power-up's second pause, as the operator would see them.
  int cycles = 0;
  Sv().Timers.Timer1Timer = [&] {
    Timer1Timer();
    if (++cycles != 27) return;  // half way through the second pause
    trends->redraw();
    f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer")));
    Save(trends, folder, QStringLiteral("trends_power_up.png"));
    Save(&f.h.mainWindow(), folder, QStringLiteral("status_power_up.png"));
  };
  f.startZone(1);
  Sv().Timers.Timer1Timer = Timer1Timer;
  f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer")));
  Save(&f.h.mainWindow(), folder, QStringLiteral("main_window_1024x700.png"));
  // The latest start request chosen in the Events window: the pane below the table shows what
  // its row's cell cuts short.
  auto* table = events->findChild<QTableWidget*>(QStringLiteral("EventsTable"));
  const QList<QTableWidgetItem*> requests = table->findItems(QStringLiteral("Zone start requested"), Qt::MatchExactly);
  if (!requests.isEmpty()) table->selectRow(requests.front()->row());
  Save(events, folder, QStringLiteral("events_after_trip.png"));

  // The settings dialog while zone 1 runs: its rows read-only, with the line saying why.
  OvenHarness::whenModalShown([&](QWidget* dialog) {
    dialog->resize(870, 560);
    Save(dialog, folder, QStringLiteral("ps_settings_running.png"));
    SettingsForm->cancelBtn->click();
  });
  Controls.PowerSupplies1->trigger();

  // Zone 1's trip seen to; zone 2 trips while its output board is dead: its supplies stay live.
  SendCommand(command::AcknowledgeAlarm{0});
  f.startZone(2);
  RunFor(f, 30);
  f.h.sim().setOutputBoardDead(true);
  f.h.sim().plant().setSupplyDrift(8, 0.4);
  RunFor(f, 5);
  f.h.fireTimer(f.h.control<QTimer>(QStringLiteral("StatusTimer")));
  Save(&f.h.mainWindow(), folder, QStringLiteral("zone_still_powered.png"));
  auto* alarms = static_cast<AlarmsWindow*>(OpenFromMenu(f, QStringLiteral("AlarmsMenuItem"), QStringLiteral("AlarmsWindow")));
  alarms->resize(1000, 200);
  QCoreApplication::processEvents();
  alarms->refresh();
  Save(alarms, folder, QStringLiteral("alarms.png"));
  SaveFleet(folder);
  SaveRunViews(folder);
  SaveRunReport(f, folder);
  return cycles >= 27 ? 0 : 1;
}
