// A burn-in run in supervision, on the simulated oven in virtual time: the zones power up in
// their order and the profile's set point is written as its clock advances; holdback holds
// the clock while the chamber is outside the band; pause, resume and abort; the starts that are
// refused and why; a lowered set point gets the cooling limit; a trip is recorded at its run
// time and the run goes on; a restart offers the run and resumes it from its saved clock.
#include "ZoneOneSetup.h"
#include "harness/Harness.h"
#include "history/RunRecords.h"
#include "state/SupervisionState.h"
#include "journal/Journal.h"
#include "mqtt/OvenSnapshot.h"
#include "oven/Oven.h"
#include "zones/Zones.h"
#include "app/OvenPublishing.h"
#include "app/StatusView.h"
#include "setup/SetupRecord.h"
#include "supervision/BurnInRun.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using std::chrono::minutes;
using std::chrono::seconds;

namespace {
const QString kDb = QStringLiteral("data/history.sqlite");

ProfileSegment Ramp(int to, double rate) { return {SegmentKind::Ramp, to, rate, seconds(0), std::nullopt}; }
ProfileSegment Step(int to) { return {SegmentKind::Step, to, 0, seconds(0), std::nullopt}; }
ProfileSegment Soak(int at, seconds duration, std::optional<int> holdback = std::nullopt) {
  return {SegmentKind::Soak, at, 0, duration, holdback};
}

// From the chamber's 22 °C: a ramp to 40 at 10 °C/min (1 min 48 s), then 5 min at 40 within 2 °C.
TempProfile TwoSegments() { return {QStringLiteral("Two"), {Ramp(40, 10), Soak(40, minutes(5), 2)}, 0, 1, ProfileEnd::Off}; }

// Zones 1 and 2 startable (3 V +/- 0.1 on a 10 V rating, 300 ms step delay); zone 3 as a fresh
// setup leaves it (3.1 V on a 1 V rating: not startable).
void WriteTwoZoneSetup(OvenHarness& h) { WriteStartableSupplies(h, 10); }

RunRequest Request(const QString& name, std::initializer_list<int> zones, TempProfile profile = TwoSegments()) {
  RunRequest r;
  r.name = name;
  r.profileFile = QStringLiteral("profiles/two.ini");
  r.profile = std::move(profile);
  for (int z : zones) r.powered[z] = true;
  r.lots[1] = QStringLiteral("Lot A");
  return r;
}

QStringList Journaled(EventKind kind) {
  QStringList details;
  for (const JournalLine& line : RecentEvents())
    if (line.event == EventName(kind)) details << line.details;
  return details;
}

QStringList EventKinds(const RunRecord& record) {
  QStringList kinds;
  for (const RunEventRow& e : record.events) kinds << e.kind;
  return kinds;
}

bool AllOff(OvenHarness& h, int zone) {
  for (int n = 5 * zone - 4; n <= 5 * zone; ++n)
    if (h.sim().plant().supplyVolts(n) > 0.05) return false;
  return true;
}

// The program with the run's commands, replies and cycles at hand.
struct RunFixture {
  std::unique_ptr<OvenHarness> h = std::make_unique<OvenHarness>();
  std::vector<QString> replies;

  RunFixture() { WriteTwoZoneSetup(*h); }
  ~RunFixture() {
    SetCommandReplySink({});
    QCoreApplication::processEvents();  // a report asked for at a run's end, written in its folder
  }

  bool start() {
    const bool started = h->start();
    SetCommandReplySink([this](const CommandReply& reply) {
      for (const MessageBoxRecord& box : reply.messages) replies.push_back(box.text);
    });
    h->runCycle();  // the chamber read once
    return started;
  }
  void send(const OvenCommand& command) { SendCommand(command); }
  RunStatus run() const { return BuildOvenStatus().run; }
  // Monitoring cycles a second apart, each with the sequences it begins.
  void cycles(int count) {
    for (int i = 0; i < count; ++i) {
      h->clock().Advance(1000);
      h->runCycle();
      h->runSequences();
    }
  }
  // Cycles until the run's phase is phase (bounded).
  bool cyclesUntil(RunPhase phase, int limit = 1200) {
    for (int i = 0; i < limit && run().phase != phase; ++i) cycles(1);
    return run().phase == phase;
  }
  std::optional<RunRecord> record(const QString& name) {
    if (!FlushRunRecords(5000)) return std::nullopt;
    QString problem;
    std::optional<RunRecord> r = ReadRun(kDb, name, &problem);
    if (!r) qWarning("%s", qPrintable(problem));
    return r;
  }
};
}  // namespace

Q_DECLARE_METATYPE(RunRequest)
Q_DECLARE_METATYPE(std::function<void(RunFixture&)>)

class BurnInRunTest : public QObject {
  Q_OBJECT

 private slots:
  // Two segments: the zones come up in their order, the ramp's set point is written; held
  // outside the soak's band by a chamber running hot, the segment's clock stands while the
  // run's goes on, and the status says so; back in the band the profile runs to its end: the
  // zones power down (off by measurement), control goes off, the run is recorded completed.
  void holdbackHoldsTheSoakUntilTheChamberIsInItsBand() {
    RunFixture f;
    QVERIFY(f.start());
    f.send(command::StartRun{Request(QStringLiteral("Hold"), {1, 2})});
    QVERIFY(f.replies.empty());
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    QVERIFY(Sv().ZoneRunning[1] && Sv().ZoneRunning[2]);
    QStringList started;  // one after the other, in their order
    for (const JournalLine& line : RecentEvents())
      if (line.event == EventName(EventKind::ZoneStarted) || line.event == EventName(EventKind::ZoneStartRequested))
        started << QStringLiteral("%1 %2").arg(line.event).arg(line.zone);
    QCOMPARE(started, (QStringList{QStringLiteral("Zone start requested 1"), QStringLiteral("Zone started 1"),
                                   QStringLiteral("Zone start requested 2"), QStringLiteral("Zone started 2")}));
    QVERIFY(Sv().TempControlOn);
    QCOMPARE(f.run().segments, 2);
    QCOMPARE(f.run().segment, 1);
    f.cycles(30);
    QCOMPARE(Sv().Setup.SetTemp, f.run().setPoint);
    QVERIFY(Sv().Setup.SetTemp > 22 && Sv().Setup.SetTemp < 40);
    QCOMPARE(qRound(f.h->sim().plant().chamberSetPoint()), Sv().Setup.SetTemp);

    f.h->sim().plant().setOverheat(3.4);  // the chamber settles above the band, below the over-temperature limit
    const auto aboveTheBand = [&f] { return f.run().segment == 2 && f.h->sim().plant().chamberTemp() > 42.6 && f.run().holdback; };
    for (int i = 0; i < 400 && !aboveTheBand(); ++i) f.cycles(1);
    QVERIFY(aboveTheBand());
    QCOMPARE(f.run().segment, 2);
    QVERIFY(f.run().holdback);
    const RunStatus held = f.run();
    f.cycles(120);
    QVERIFY(f.run().holdback);
    QCOMPARE(f.run().remainingMs, held.remainingMs);  // the segment's clock stands
    QCOMPARE(f.run().setPoint, 40);
    QVERIFY(f.run().elapsedMs >= held.elapsedMs + 120000);  // the run's goes on: its end moves out
    const QJsonObject json = QJsonDocument::fromJson(StateJson(SnapshotOf(BuildOvenStatus()), QDateTime::currentDateTime())).object();
    const QJsonObject run = json.value(QStringLiteral("run")).toObject();
    QCOMPARE(run.value(QStringLiteral("name")).toString(), QStringLiteral("Hold"));
    QCOMPARE(run.value(QStringLiteral("profile")).toString(), QStringLiteral("Two"));
    QCOMPARE(run.value(QStringLiteral("segment")).toInt(), 2);
    QCOMPARE(run.value(QStringLiteral("segments")).toInt(), 2);
    QCOMPARE(run.value(QStringLiteral("holdback")).toBool(), true);
    QCOMPARE(run.value(QStringLiteral("phase")).toString(), QStringLiteral("running"));
    QCOMPARE(run.value(QStringLiteral("set_point")).toInt(), 40);
    QCOMPARE(qint64(run.value(QStringLiteral("elapsed_s")).toDouble()), f.run().elapsedMs / 1000);
    QCOMPARE(qint64(run.value(QStringLiteral("remaining_s")).toDouble()), f.run().remainingMs / 1000);

    f.h->sim().plant().setOverheat(0);
    QVERIFY(f.cyclesUntil(RunPhase::None, 900));
    QVERIFY(!Sv().ZoneRunning[1] && !Sv().ZoneRunning[2]);
    QVERIFY(AllOff(*f.h, 1) && AllOff(*f.h, 2));
    QVERIFY(!Sv().TempControlOn);
    QVERIFY(f.replies.empty());
    QVERIFY(BuildOvenStatus().run == RunStatus{});
    QVERIFY(Journaled(EventKind::RunEnded).front().startsWith(QStringLiteral("\"Hold\": completed, after ")));
    // Its report is asked for at its end, off supervision's turn.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("reports/Hold.pdf")), 20000);
    QVERIFY(QFile::exists(QStringLiteral("reports/Hold.html")));
    const QString reports = f.h->workDir().filePath(QStringLiteral("reports/Hold"));
    QTRY_VERIFY_WITH_TIMEOUT(Journaled(EventKind::RunNote).contains(QStringLiteral("\"Hold\": report written: %1.html, %1.pdf").arg(reports)), 5000);

    const std::optional<RunRecord> record = f.record(QStringLiteral("Hold"));
    QVERIFY(record);
    QCOMPARE(record->outcome, kRunCompleted);
    QCOMPARE(record->definition.lots[1], QStringLiteral("Lot A"));
    QCOMPARE(record->definition.lots[2], QStringLiteral("Zone 2"));  // none typed: the zone's name
    QCOMPARE(record->definition.startTemp, 22);
    const QStringList kinds = EventKinds(*record);
    for (const char* kind : {"start", "zones_up", "segment", "holdback", "holdback_over", "zone_off", "end"})
      QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
    QVERIFY(kinds.indexOf(QStringLiteral("zones_up")) < kinds.indexOf(QStringLiteral("holdback")));
    QVERIFY(record->progress);
    QVERIFY(record->progress->heldMs >= 120000);
    QVERIFY(record->progress->profileMs >= TotalDuration(TwoSegments(), 22).count());
    QVERIFY(record->temps.size() > 40);  // one every 10 s of run time
    QVERIFY(std::any_of(record->temps.begin(), record->temps.end(), [](const RunTempRow& t) { return t.held; }));
    QCOMPARE(record->supplies.size(), std::size_t(10));
    for (const RunSupplyRow& s : record->supplies) {
      QVERIFY(s.samples > 300);
      QVERIFY(s.poweredMs > 300000);
      QVERIFY(s.vMin > 2.9 && s.vMax < 3.1);
      QVERIFY(std::abs(s.vSum / double(s.samples) - 3.0) < 0.05);
    }
  }

  // Pause stops the run's clock and keeps the set point; resume goes on; abort powers the
  // zones down (off by measurement) and switches control off; each is journaled and recorded.
  void pauseResumeAndAbort() {
    RunFixture f;
    QVERIFY(f.start());
    f.send(command::StartRun{Request(QStringLiteral("Paused"), {1})});
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    f.cycles(20);
    f.send(command::PauseRun{});
    QCOMPARE(f.run().phase, RunPhase::Paused);
    const RunStatus paused = f.run();
    f.cycles(60);
    QCOMPARE(f.run().elapsedMs, paused.elapsedMs);
    QCOMPARE(f.run().setPoint, paused.setPoint);
    QCOMPARE(Sv().Setup.SetTemp, paused.setPoint);
    QVERIFY(Sv().ZoneRunning[1]);
    f.send(command::PauseRun{});
    QCOMPARE(f.replies, std::vector<QString>{QStringLiteral("The run \"Paused\" is paused already.")});
    f.send(command::ResumeRun{});
    QCOMPARE(f.run().phase, RunPhase::Running);
    f.cycles(10);
    QVERIFY(f.run().elapsedMs >= paused.elapsedMs + 10000);
    f.send(command::AbortRun{});  // its power-down runs to its end within the command here
    QCOMPARE(f.run().phase, RunPhase::None);
    QVERIFY(!Sv().ZoneRunning[1] && !Sv().ZoneStarted[1]);
    QVERIFY(AllOff(*f.h, 1));
    QVERIFY(!Sv().TempControlOn);
    QCOMPARE(Journaled(EventKind::RunPaused).size(), 1);
    QCOMPARE(Journaled(EventKind::RunResumed).size(), 1);
    QVERIFY(Journaled(EventKind::RunAborted).front().startsWith(QStringLiteral("\"Paused\": by the operator at 0 h 0")));
    QVERIFY(Journaled(EventKind::RunEnded).front().startsWith(QStringLiteral("\"Paused\": aborted, after ")));
    QVERIFY(Journaled(EventKind::TempControlOff).contains(QStringLiteral("by the end of the run \"Paused\"")));
    f.send(command::AbortRun{});
    QCOMPARE(f.replies.back(), QStringLiteral("No run is in progress."));

    const std::optional<RunRecord> record = f.record(QStringLiteral("Paused"));
    QVERIFY(record);
    QCOMPARE(record->outcome, kRunAborted);
    const QStringList kinds = EventKinds(*record);
    const QStringList order{QStringLiteral("start"), QStringLiteral("zones_up"), QStringLiteral("pause"), QStringLiteral("resume"),
                            QStringLiteral("abort"), QStringLiteral("zone_off"), QStringLiteral("end")};
    int at = -1;
    for (const QString& kind : order) {
      const int next = kinds.indexOf(kind, at + 1);
      QVERIFY2(next > at, qPrintable(kind));
      at = next;
    }
  }

  // Each refused start says why, switches nothing and begins no run.
  void refusedStartsSayWhy_data() {
    QTest::addColumn<std::function<void(RunFixture&)>>("before");
    QTest::addColumn<RunRequest>("request");
    QTest::addColumn<QString>("reply");
    const auto nothing = [](RunFixture&) {};
    RunRequest ok = Request(QStringLiteral("R"), {1});
    QTest::newRow("no name") << std::function<void(RunFixture&)>(nothing) << Request(QString(), {1})
                             << QStringLiteral("A run needs a name.");
    QTest::newRow("a name that leads out of reports/")
        << std::function<void(RunFixture&)>(nothing) << Request(QStringLiteral("../x"), {1})
        << QStringLiteral("A run's name is its report's file name: it holds no control characters, no '/' or '\\' and does not "
                          "begin with '.'.");
    QTest::newRow("a name recorded before")
        << std::function<void(RunFixture&)>([](RunFixture& f) {
             f.send(command::StartRun{Request(QStringLiteral("r"), {1})});
             f.send(command::AbortRun{});
             f.cyclesUntil(RunPhase::None, 30);
           })
        << ok << QStringLiteral("A run named \"R\" has been recorded before: choose another name.");
    QTest::newRow("a run in progress")
        << std::function<void(RunFixture&)>([](RunFixture& f) { f.send(command::StartRun{Request(QStringLiteral("First"), {2})}); })
        << ok << QStringLiteral("The run \"First\" is in progress: one run at a time.");
    QTest::newRow("a sequence in progress")
        << std::function<void(RunFixture&)>([](RunFixture&) { PowerUpZone(2); }) << ok
        << QStringLiteral("Zone 2 is being switched: start the run when it has finished.");
    QTest::newRow("a zone running by itself")
        << std::function<void(RunFixture&)>([](RunFixture& f) { f.send(command::ZoneStart{1, {}}); }) << ok
        << QStringLiteral("Zone 1 is running: a run powers up its zones itself; stop it first.");
    QTest::newRow("a zone whose stored settings are refused")
        << std::function<void(RunFixture&)>(nothing) << Request(QStringLiteral("R"), {1, 3})
        << QStringLiteral("Zone 3: Zone 3 PS1: 3.10 V is above Max V 1.0 V (Settings > Power Supplies); "
                          "Zone 3 PS2: 3.10 V is above Max V 1.0 V (Settings > Power Supplies); "
                          "Zone 3 PS3: 3.10 V is above Max V 1.0 V (Settings > Power Supplies); "
                          "Zone 3 PS4: 3.10 V is above Max V 1.0 V (Settings > Power Supplies); "
                          "Zone 3 PS5: 3.10 V is above Max V 1.0 V (Settings > Power Supplies).");
    QTest::newRow("no zone") << std::function<void(RunFixture&)>(nothing) << Request(QStringLiteral("R"), {})
                             << QStringLiteral("A run powers at least one zone.");
    TempProfile flat = TwoSegments();
    flat.segments[0].rate = 0;
    QTest::newRow("a profile the oven cannot follow")
        << std::function<void(RunFixture&)>(nothing) << Request(QStringLiteral("R"), {1}, flat)
        << QStringLiteral("The profile \"Two\" cannot run: segment 1, rate: a ramp needs a rate above 0 °C/min.");
    RunRequest longLot = ok;
    longLot.lots[1] = QString(kMaxLotText + 1, QLatin1Char('x'));
    QTest::newRow("a lot text too long") << std::function<void(RunFixture&)>(nothing) << longLot
                                         << QStringLiteral("The lot of Zone 1 has at most 64 characters.");
    QTest::newRow("an over-temperature latched")
        << std::function<void(RunFixture&)>([](RunFixture& f) {
             TempOnOffBtnClick(QStringLiteral("30"));
             f.h->sim().plant().setChamberTemp(60);
             f.cycles(1);
           })
        << ok << QStringLiteral("Over-temperature: no run can start until the oven's Reset has cleared it.");
    QTest::newRow("the temperature unreadable")
        << std::function<void(RunFixture&)>([](RunFixture& f) {
             f.h->sim().setInputBoardDead(true);
             f.cycles(1);
           })
        << ok << QStringLiteral("The oven temperature cannot be read: a run starts from the chamber's temperature.");
  }
  void refusedStartsSayWhy() {
    QFETCH(std::function<void(RunFixture&)>, before);
    QFETCH(RunRequest, request);
    QFETCH(QString, reply);
    RunFixture f;
    QVERIFY(f.start());
    before(f);
    const RunStatus runBefore = f.run();
    const ZoneArray<bool> runningBefore = Sv().ZoneRunning;
    f.replies.clear();
    f.send(command::StartRun{request});
    QCOMPARE(f.replies, std::vector<QString>{reply});
    QVERIFY(f.run() == runBefore);
    for (int z = 1; z <= kZoneCount; ++z) QVERIFY(Sv().ZoneRunning[z] == runningBefore[z] || !request.powered[z]);
    QVERIFY(Journaled(EventKind::RunStartRefused).back().endsWith(reply));
  }

  // A profile that steps down from 80 °C to 40 °C: the over-temperature limit follows the
  // cooling chamber as when the operator lowers the set point, and nothing trips.
  void aLoweredSetPointGetsTheCoolingLimit() {
    RunFixture f;
    f.h->sim().plant().setChamberTemp(80);
    QVERIFY(f.start());
    f.h->sim().plant().setChamberTemp(80);
    f.cycles(1);
    const TempProfile down{QStringLiteral("Down"), {Soak(80, minutes(1)), Step(40), Soak(40, minutes(4))}, 0, 1, ProfileEnd::Hold};
    f.send(command::StartRun{Request(QStringLiteral("Down"), {1}, down)});
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    QCOMPARE(Sv().Setup.SetTemp, 80);
    for (int i = 0; i < 120 && Sv().Setup.SetTemp != 40; ++i) f.cycles(1);
    QCOMPARE(Sv().Setup.SetTemp, 40);
    QVERIFY(Sv().CoolingTempLimit > 44);
    QVERIFY(BuildOvenStatus().cooling.startsWith(QStringLiteral("cooling to 40 °C, limit ")));
    QVERIFY(f.cyclesUntil(RunPhase::None, 600));
    QVERIFY(!Sv().OverTempFault);
    QVERIFY(Journaled(EventKind::OverTemperature).isEmpty());
    QVERIFY(Sv().TempControlOn);  // its end holds the last set point
    QCOMPARE(Sv().Setup.SetTemp, 40);
    QVERIFY(Journaled(EventKind::RunEnded).front().startsWith(QStringLiteral("\"Down\": completed")));
  }

  // A supply that drifts out of tolerance trips its zone: the trip is recorded with its run
  // time, reason and reading, and the run goes on with the other zone; once both are off the
  // profile still runs (the journal says so) to its end.
  void aTripIsRecordedAtItsRunTimeAndTheRunGoesOn() {
    RunFixture f;
    QVERIFY(f.start());
    f.send(command::StartRun{Request(QStringLiteral("Trip"), {1, 2})});
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    f.cycles(45);
    const int64_t before = f.run().elapsedMs;
    f.h->sim().plant().setSupplyDrift(3, 0.5);
    f.cycles(1);
    QVERIFY(Sv().ZoneFault[1]);
    QCOMPARE(f.run().phase, RunPhase::Running);
    QVERIFY(Sv().ZoneRunning[2]);
    const int64_t after = f.run().elapsedMs;
    f.h->sim().plant().setSupplyDrift(8, -0.5);
    f.cycles(1);
    QVERIFY(Sv().ZoneFault[2]);
    QCOMPARE(f.run().phase, RunPhase::Running);
    QCOMPARE(Journaled(EventKind::RunNote),
             QStringList{QStringLiteral("\"Trip\": none of the run's zones is powered any more: the profile runs on to its end, "
                                        "the chamber's devices staying in it")});
    QVERIFY(f.cyclesUntil(RunPhase::None, 900));

    const std::optional<RunRecord> record = f.record(QStringLiteral("Trip"));
    QVERIFY(record);
    QCOMPARE(record->outcome, kRunCompleted);
    QCOMPARE(record->trips.size(), std::size_t(2));
    const RunTripRow& trip = record->trips[0];
    QCOMPARE(trip.zone, 1);
    QCOMPARE(trip.ps, 3);
    QVERIFY2(trip.runMs > before && trip.runMs <= after, qPrintable(QString::number(trip.runMs)));
    QCOMPARE(trip.reason, QStringLiteral("out of tolerance"));
    QCOMPARE(trip.reading, QStringLiteral("PS 3 read 3.50 V, set 3.00 +/- 0.10"));
    QCOMPARE(record->trips[1].zone, 2);
    QCOMPARE(record->trips[1].ps, 8);
    // The reading that tripped it is one of the supply's readings of the run.
    const auto supply = [&record](int ps) {
      return *std::find_if(record->supplies.begin(), record->supplies.end(), [ps](const RunSupplyRow& s) { return s.ps == ps; });
    };
    const auto near = [](double volts, double expected) { return std::abs(volts - expected) < 0.01; };  // the converter's step
    QVERIFY2(near(supply(3).vMax, 3.5), qPrintable(QString::number(supply(3).vMax)));
    QVERIFY2(near(supply(8).vMin, 2.5), qPrintable(QString::number(supply(8).vMin)));
    QVERIFY2(near(supply(4).vMax, 3.0), qPrintable(QString::number(supply(4).vMax)));
  }

  // With supervision on its own thread in real time, as in the program (and so under
  // ThreadSanitizer): the window's command starts the run, the window is shown it as it goes,
  // and it ends completed with its zone off.
  void aRunOnSupervisionsOwnThread() {
    OvenHarness h;
    WriteTwoZoneSetup(h);
    SetClock(nullptr);
    QVERIFY(h.start());
    h.superviseOnItsOwnThread();
    const TempProfile brief{QStringLiteral("Brief"), {Step(25), Soak(25, seconds(2))}, 0, 1, ProfileEnd::Off};
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().actualTemp.has_value(), 10000);
    SendCommand(command::StartRun{Request(QStringLiteral("Threaded"), {1}, brief)});
    QTRY_COMPARE_WITH_TIMEOUT(ShownStatus().run.phase, RunPhase::Running, 20000);
    QCOMPARE(ShownStatus().run.name, QStringLiteral("Threaded"));
    QCOMPARE(ShownStatus().zones[1].state, ZoneState::Running);
    QTRY_COMPARE_WITH_TIMEOUT(ShownStatus().run.phase, RunPhase::None, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(ShownStatus().zones[1].state, ZoneState::Stopped, 10000);
    QVERIFY(!ShownStatus().tempControlOn);
    QVERIFY(h.boxes().empty());
    QTRY_VERIFY_WITH_TIMEOUT(!Journaled(EventKind::RunEnded).isEmpty(), 5000);
    QVERIFY(Journaled(EventKind::RunEnded).front().startsWith(QStringLiteral("\"Threaded\": completed")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("reports/Threaded.pdf")), 20000);
  }

  // A restart mid-run: the run is held and offered in a box once the window is up, nothing is
  // powered by itself; resumed, its zones power up and its clock goes on from the saved
  // progress; ended, it is recorded "ended after restart".
  void aRestartMidRunResumesFromTheSavedClock_data() {
    QTest::addColumn<bool>("resume");
    QTest::newRow("resumed") << true;
    QTest::newRow("ended") << false;
  }
  void aRestartMidRunResumesFromTheSavedClock() {
    QFETCH(bool, resume);
    RunFixture f;
    QVERIFY(f.start());
    f.send(command::StartRun{Request(QStringLiteral("Restart"), {1})});
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    f.cycles(150);  // into the soak
    QVERIFY(FlushRunRecords(5000));
    QString problem;
    const std::optional<RunRecord> saved = ReadInterruptedRun(kDb, &problem);
    QVERIFY2(saved && saved->progress, qPrintable(problem));
    QCOMPARE(saved->progress->segment, 2);

    // A new program on a copy of the data folder as it is now, as after a crash.
    std::vector<std::pair<QString, std::vector<uint8_t>>> files;
    for (const QString& name : {QStringLiteral("history.sqlite"), QStringLiteral("history.sqlite-wal")})
      if (QFile::exists(f.h->workDir().filePath(QStringLiteral("data/") + name))) files.emplace_back(name, f.h->readDataFile(name));
    f.h.reset();
    f.h = std::make_unique<OvenHarness>();
    WriteTwoZoneSetup(*f.h);
    for (const auto& [name, bytes] : files) f.h->writeDataFile(name, bytes);
    QVERIFY(f.start());
    QVERIFY(InterruptedRunHeld());
    QVERIFY(f.h->program().interruptedRun());
    QCOMPARE(f.h->program().interruptedRun()->definition.name, QStringLiteral("Restart"));
    QVERIFY(Journaled(EventKind::RunNote).front().startsWith(QStringLiteral("\"Restart\" was in progress when the program ended (segment 2, ")));
    f.cycles(20);
    QCOMPARE(f.run().phase, RunPhase::None);  // it never resumes by itself
    QVERIFY(!Sv().ZoneRunning[1]);
    f.send(command::StartRun{Request(QStringLiteral("Other"), {1})});
    QCOMPARE(f.replies.back(), QStringLiteral("The run \"Restart\" was in progress when the program ended: resume it or end it first."));

    // The window, once up, asks; the answer is the operator's.
    f.h->answerQuestions(resume ? Answer::Yes : Answer::No);
    f.h->mainWindow().show();
    QTRY_COMPARE(f.h->questions().size(), std::size_t(1));
    QVERIFY(f.h->questions()[0].text.contains(QStringLiteral("Restart")));
    QCOMPARE(f.h->questions()[0].caption, QStringLiteral("Interrupted run"));
    f.h->runSequences();
    if (!resume) {
      QVERIFY(!InterruptedRunHeld());
      const std::optional<RunRecord> ended = f.record(QStringLiteral("Restart"));
      QVERIFY(ended);
      QCOMPARE(ended->outcome, kRunEndedAfterRestart);
      QVERIFY(EventKinds(*ended).contains(QStringLiteral("ended_after_restart")));
      QVERIFY(Journaled(EventKind::RunEnded).front().startsWith(QStringLiteral("\"Restart\": ended after restart, after ")));
      return;
    }
    QVERIFY(f.cyclesUntil(RunPhase::Running, 30));
    QCOMPARE(f.run().segment, 2);
    QVERIFY(Sv().ZoneRunning[1] && Sv().TempControlOn);
    QCOMPARE(Sv().Setup.SetTemp, 40);
    const RunStatus resumed = f.run();
    QVERIFY(resumed.elapsedMs >= saved->progress->runMs);
    QVERIFY(resumed.elapsedMs < saved->progress->runMs + 10000);  // the power-up's seconds
    QVERIFY(f.cyclesUntil(RunPhase::None, 900));
    const std::optional<RunRecord> record = f.record(QStringLiteral("Restart"));
    QVERIFY(record);
    QCOMPARE(record->outcome, kRunCompleted);
    const QStringList kinds = EventKinds(*record);
    QVERIFY(kinds.indexOf(QStringLiteral("interrupted")) < kinds.indexOf(QStringLiteral("resumed")));
    QVERIFY(kinds.indexOf(QStringLiteral("resumed")) < kinds.lastIndexOf(QStringLiteral("zones_up")));
    // The profile's own clock went on from where it was saved: the whole run is the plan plus
    // what held it and the power-ups, never the plan twice.
    QVERIFY(record->progress->profileMs >= TotalDuration(TwoSegments(), 22).count());
    QVERIFY(record->progress->runMs < TotalDuration(TwoSegments(), 22).count() + 5 * 60000);
  }
};

QTEST_MAIN(BurnInRunTest)
#include "test_burn_in_run.moc"
