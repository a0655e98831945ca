// The status supervision publishes: what a view (the main window, a publisher) learns from it
// alone, after a cycle and after each command, and the commands it refuses.
#include "ZoneFixture.h"
#include "supervision/OvenCommand.h"
#include "platform/ErrorHandler.h"
#include "supervision/StatusPublisher.h"

#include <QTest>

Q_DECLARE_METATYPE(OvenCommand)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {
const OvenStatus& Status() { return LastPublishedStatus(); }
}  // namespace

class TestOvenStatus : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // A running zone, its supplies' set points and readings, the oven and V++, each as the
  // published status shows it; every publication counts up.
  void statusFollowsTheOven() {
    ZoneFixture f([](TSetupRecord& r) {
      r.Tolerance[2] = 0.25;
      r.PsEnabled[5] = 0;
    });
    QVERIFY(f.started);
    const uint64_t first = Status().number;
    QVERIFY(f.startZone(1));
    QVERIFY(Status().number > first);
    QCOMPARE(Status().zones[1].state, ZoneState::Running);
    QVERIFY(Status().zones[1].started);
    QCOMPARE(Status().zones[2].state, ZoneState::Stopped);
    QCOMPARE(Status().zones[1].name, QStringLiteral("Zone 1"));
    f.h.runCycle();
    const SupplyStatus& ps2 = Status().supplies[2];
    QVERIFY(ps2.fitted && ps2.enabled);
    QCOMPARE(ps2.name, QStringLiteral("PS 2"));
    QCOMPARE(ps2.setVolts, 3.0);
    QCOMPARE(ps2.tolerance, 0.25);
    QVERIFY(ps2.readVolts && std::abs(*ps2.readVolts - 3.0) <= 0.25);
    QVERIFY(ps2.readAmps.has_value());
    QVERIFY(!Status().supplies[5].enabled);
    QVERIFY(Status().actualTemp.has_value());
    QVERIFY(Status().cycleClock.has_value());

    Controls.SetTempEdit->setText(QStringLiteral("85"));
    Controls.TempOnOffBtn->click();
    QVERIFY(Status().tempControlOn);
    QCOMPARE(Status().setTemp, 85);
    Controls.vppButton->click();
    QVERIFY(Status().vppOn);
    QVERIFY(!Status().guarded);  // the simulated oven has no guard

    f.h.sim().plant().setSupplyDrift(3, 1.0);
    f.h.runCycle();
    QCOMPARE(Status().zones[1].state, ZoneState::Tripped);
    QVERIFY(Status().zones[1].started);  // Stop is what it offers until its Reset
    f.reset(1)->click();
    QCOMPARE(Status().zones[1].state, ZoneState::Stopped);
    QVERIFY(!Status().zones[1].started);
  }

  // Start and Stop during a power-up's pause or settle wait change nothing, whether clicked or
  // sent as commands: no output of zone 2 is written, zone 1's power-up goes on, and the status
  // shows the sequence in progress.
  void startAndStopRefusedDuringASequence_data() {
    QTest::addColumn<bool>("inSettleWait");
    QTest::newRow("pause") << false;
    QTest::newRow("settle wait") << true;
  }
  void startAndStopRefusedDuringASequence() {
    QFETCH(bool, inSettleWait);
    ZoneFixture f([](TSetupRecord& r) {
      for (int n = 2; n <= 5; ++n) r.PsEnabled[n] = 0;
    });
    QVERIFY(f.started);
    // The clicks and commands come at the power-up's first message pumping: in PS1's wait when
    // it lasts long enough for a monitoring cycle to fall due, else in the pause after it.
    if (inSettleWait) f.h.sim().plant().setSupplySlow(1, 2500);
    f.h.runCycle();
    std::vector<SequenceProgress> seen;
    std::size_t zone2Writes = 0;
    ZoneFixture::later([&] {
      seen.push_back(Status().sequence);
      const std::size_t from = f.h.traceSize();
      f.startStop(2)->click();
      f.startStop(1)->click();
      SendCommand(command::ZoneStart{2, {{6, true, 3.0, 0.1}}});
      SendCommand(command::ZoneStop{1});
      for (const PortAccess& a : f.h.traceSince(from))
        for (int n = 6; n <= 10; ++n) zone2Writes += a.kind == PortAccess::Kind::OutW && a.port == Sv().Boards.PsDacPort[n];
    });
    QVERIFY(f.startZone(1));
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].zone, 1);
    QVERIFY(seen[0].poweringUp);
    QCOMPARE(seen[0].pausing, !inSettleWait);
    QCOMPARE(seen[0].supply, inSettleWait ? 1 : 0);
    QCOMPARE(zone2Writes, std::size_t(0));
    QCOMPARE(Status().zones[2].state, ZoneState::Stopped);
    QVERIFY(!Status().zones[2].started && !Sv().ZoneRunning[2]);
    QVERIFY(Status().zones[1].started);
    QCOMPARE(Status().sequence.zone, 0);
  }

  // A window that takes no published status for 10 s while supervision publishes one a
  // cycle: journaled once, shown in the status; journaled again when it takes one.
  void windowThatTakesNoStatusIsJournaled() {
    ZoneFixture f;
    QVERIFY(f.started);
    uint64_t offered = 0;
    SetStatusSink([&offered](const OvenStatus& status) { offered = status.number; });  // takes none
    for (int second = 0; second < 9; ++second) {
      f.h.clock().Sleep(1000);
      f.h.runCycle();
    }
    QVERIFY(Status().windowAnswering);
    QCOMPARE(CountEvents(EventKind::WindowNotAnswering, 0), 0);
    for (int second = 0; second < 3; ++second) {
      f.h.clock().Sleep(1000);
      f.h.runCycle();
    }
    QCOMPARE(CountEvents(EventKind::WindowNotAnswering, 0), 1);
    QVERIFY(!Status().windowAnswering);
    NoteStatusTaken(offered);
    f.h.runCycle();
    QCOMPARE(CountEvents(EventKind::WindowAnswering, 0), 1);
    QCOMPARE(CountEvents(EventKind::WindowNotAnswering, 0), 1);
    QVERIFY(Status().windowAnswering);
  }

  // Logging shows in the status from the start of logging to its stop.
  void loggingInTheStatus() {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(!Status().logging);
    const QString path = f.h.workDir().filePath(QStringLiteral("run.csv"));
    ZoneFixture::startLogging(path, 5);
    QVERIFY(Status().logging);
    QCOMPARE(Status().logFile, path);
    QVERIFY(Status().nextLogLine > CurrentClock().Now().addSecs(4 * 60));
    Controls.StopLoggin1->trigger();
    QVERIFY(!Status().logging);
  }

  // A command's refusal or failure is the view's to show: supervision answers with a reply
  // (a start's refused entries, the reason a start or "On" is refused, the error that ended the
  // command) and shows no box itself; the journal still records a refused start.
  void refusalsComeBackAsReplies_data() {
    QTest::addColumn<std::function<void()>>("before");
    QTest::addColumn<OvenCommand>("command");
    QTest::addColumn<QStringList>("entries");   // the refused entries' messages
    QTest::addColumn<QString>("message");       // the reply's message, empty for none
    QTest::addColumn<QString>("caption");
    const std::function<void()> nothing = [] {};
    QTest::newRow("set temperature") << nothing << OvenCommand(command::TempOnOff{QStringLiteral("x")}) << QStringList{}
                                     << "Error in Set Temp" << "Error";
    QTest::newRow("over-temperature") << std::function<void()>([] { Sv().OverTempFault = true; })
                                      << OvenCommand(command::ZoneStart{1, {}}) << QStringList{}
                                      << "Over-temperature: no zone can be started until the oven's Reset has cleared it"
                                      << "Error";
    QTest::newRow("entry") << nothing << OvenCommand(command::ZoneStart{1, {{2, true, std::nullopt, 0.1}}})
                           << QStringList{QStringLiteral("Error in PS set point format")} << "" << "";
    QTest::newRow("error") << nothing
                           << OvenCommand(command::StartLogging{{QStringLiteral("/proc/no-such-folder/log.csv"), {}, 1}})
                           << QStringList{} << "*" << QString(kApplicationTitle);
  }
  void refusalsComeBackAsReplies() {
    QFETCH(std::function<void()>, before);
    QFETCH(OvenCommand, command);
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    ZoneFixture f;
    QVERIFY(f.started);
    before();
    std::vector<CommandReply> replies;
    SetCommandReplySink([&replies](const CommandReply& reply) { replies.push_back(reply); });
    f.h.boxes().clear();
    SendCommand(command);
    SetCommandReplySink({});
    QVERIFY(f.h.boxes().empty());
    QCOMPARE(replies.size(), std::size_t(1));
    QStringList refused;
    for (const EntryRefusal& entry : replies[0].refusedEntries) refused << entry.message;
    QCOMPARE(refused, entries);
    QCOMPARE(replies[0].messages.size(), std::size_t(message.isEmpty() ? 0 : 1));
    if (message.isEmpty()) return;
    if (message != QStringLiteral("*")) QCOMPARE(replies[0].messages[0].text, message);
    QCOMPARE(replies[0].messages[0].caption, caption);
    QCOMPARE(replies[0].messages[0].icon, MessageIcon::Error);
    QVERIFY(!Sv().ZoneRunning[1] && !Sv().TempControlOn);
  }
};

QTEST_MAIN(TestOvenStatus)
#include "test_oven_status.moc"
#include "state/SupervisionState.h"
