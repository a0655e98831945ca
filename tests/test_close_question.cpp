// The operator's close of a program that would leave the oven powered with nothing supervising
// it asks first, naming what stays on; the default answer keeps the program open and
// supervising. With nothing running, and on a system request, the close asks nothing.
#include "ZoneFixture.h"
#include "journal/Journal.h"

#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>

namespace {
const QString kClosing = QStringLiteral(
    "Once the program has closed, nothing supervises the oven: no supply is checked, no zone trips and no "
    "over-temperature or oven fault is acted on.\n\nClose the program and leave the oven running unsupervised?");

// What the panel's outputs command, to tell that a close changed nothing.
struct Outputs {
  std::vector<double> supplies;
  double chamber = 0.0;
  bool vpp = false;
  bool operator==(const Outputs&) const = default;
};

Outputs Read(ZoneFixture& f) {
  Outputs o;
  for (int n = 1; n <= kPsCount; ++n) o.supplies.push_back(f.output(n));
  o.chamber = f.h.sim().plant().chamberSetPoint();
  o.vpp = f.h.sim().plant().vppOn();
  return o;
}

void SwitchTemperatureControlOn(int degrees) {
  Controls.SetTempEdit->setText(QString::number(degrees));
  Controls.TempOnOffBtn->click();
}

// The details of the last "Program closed" event; nullopt when there is none.
std::optional<QString> ClosedDetails() {
  const auto& events = RecentEvents();
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->event == EventName(EventKind::ProgramClosed)) return it->details;
  return std::nullopt;
}
}  // namespace

class CloseQuestionTest : public QObject {
  Q_OBJECT
 private slots:
  // "Switch off and close": the running zones are powered down in their order as Stop does
  // (the one being switched goes to 0 V at once), temperature control and V++ go off, then the
  // program closes and the journal says what was switched off. A zone that cannot be switched
  // off keeps the program open.
  void switchOffAndClose_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("switchedOff");  // the journal's record of the close; empty: stays open
    QTest::newRow("everything") << "everything"
                                << "switched off before closing: Zone 1, Rack <b>3</b> powered down; temperature control off; V++ off";
    QTest::newRow("during a power-up") << "power-up" << "switched off before closing: Zone 1 powered down";
    QTest::newRow("a supply that stays on") << "stuck" << QString();
  }
  void switchOffAndClose() {
    QFETCH(QString, state);
    QFETCH(QString, switchedOff);
    ZoneFixture f([](TSetupRecord& r) {
      std::memcpy(r.ZoneNames[3].data(), "Rack <b>3</b>", 14);
      for (int n = 1; n <= 5; ++n) r.DownOrder[n] = 6 - n;  // PS5 first
    });
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    if (state == QLatin1String("everything")) {
      Controls.vppButton->click();
      QVERIFY(f.startZone(3));
      SwitchTemperatureControlOn(125);
    }
    if (state == QLatin1String("stuck")) f.h.sim().plant().setSupplyStuck(2, 2.0);
    f.h.answerQuestions(Answer::Third);
    f.mark();
    bool closed = true;
    if (state == QLatin1String("power-up")) {
      ZoneFixture::later([&] { closed = f.h.close(); });
      f.startStop(2)->click();
    } else {
      closed = f.h.close();
    }
    QVERIFY(!closed);  // the switch-off runs from the event loop, then the close comes
    QCOMPARE(f.h.messages().thirdAnswers, std::vector<QString>{QStringLiteral("Switch off and close")});
    QCoreApplication::processEvents();
    QCOMPARE(ClosedDetails(), switchedOff.isEmpty() ? std::nullopt : std::optional<QString>(switchedOff));
    if (switchedOff.isEmpty()) {
      QVERIFY(Sv().ZoneFault[1]);  // tripped, still powered: the program stays to watch it
      QVERIFY(Sv().Timers.Timer1->isActive());
      QCOMPARE(f.h.boxes().size(), std::size_t(1));
      return;
    }
    QVERIFY(f.h.boxes().empty());
    for (int n = 1; n <= kPsCount; ++n) QCOMPARE(f.output(n), 0.0);
    std::vector<int> zone1;
    for (int n : f.setPointWrites())
      if (n <= 5) zone1.push_back(n);
    QCOMPARE(zone1, (std::vector<int>{5, 4, 3, 2, 1}));  // in the zone's down order
    QVERIFY(f.h.sim().plant().chamberSetPoint() < 1.0);
    QVERIFY(!f.h.sim().plant().vppOn());
    QStringList stops;
    for (const JournalLine& line : RecentEvents())
      if (line.details == QStringLiteral("by switch off and close")) stops << QStringLiteral("%1 %2").arg(line.event).arg(line.zone);
    QStringList expected{QStringLiteral("Zone stopped 1")};
    if (state == QLatin1String("everything"))
      expected << QStringLiteral("Zone stopped 3") << QStringLiteral("Temperature control off 0");
    QCOMPARE(stops, expected);
  }

  // state: what runs when the close comes; "power-up" and "power-down" close at the first
  // message pumping of zone 2's sequence.
  void closeAsksWhenTheOvenStaysPowered_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("leave");     // the operator's answer: close and leave the oven running
    QTest::addColumn<QString>("facts");  // the question's first paragraph; empty: no question
    QTest::addColumn<QString>("leftOn");  // the journal's record of the close
    const QString everything = QStringLiteral(
        "Zone 1 and Rack <b>3</b> are powered.\nTemperature control is on at 125 °C.\nV++ is on.");
    const QString everythingLeft = QStringLiteral("left on: Zone 1, Rack <b>3</b> powered; temperature control on at 125 °C; V++ on");
    const QString powerUp = QStringLiteral("Zone 2 is being switched on; closing now sets its supplies to 0 V at once.");
    const QString powerDown = QStringLiteral("Zone 2 is being switched off; closing now sets its supplies to 0 V at once.");
    QTest::newRow("nothing on") << "nothing" << false << QString() << QString();
    QTest::newRow("V++ alone") << "vpp" << false << QString() << QStringLiteral("left on: V++ on");
    QTest::newRow("zone running, keep open") << "zone" << false << QStringLiteral("Zone 1 is powered.") << QString();
    QTest::newRow("zone running, leave") << "zone" << true << QStringLiteral("Zone 1 is powered.")
                                         << QStringLiteral("left on: Zone 1 powered");
    QTest::newRow("temperature control, keep open") << "temp" << false << QStringLiteral("Temperature control is on at 60 °C.") << QString();
    QTest::newRow("temperature control, leave") << "temp" << true << QStringLiteral("Temperature control is on at 60 °C.")
                                                << QStringLiteral("left on: temperature control on at 60 °C");
    QTest::newRow("everything, keep open") << "everything" << false << everything << QString();
    QTest::newRow("everything, leave") << "everything" << true << everything << everythingLeft;
    QTest::newRow("power-up, keep open") << "power-up" << false << powerUp << QString();
    QTest::newRow("power-up, leave") << "power-up" << true << powerUp << QString();
    QTest::newRow("power-down, keep open") << "power-down" << false << powerDown << QString();
    QTest::newRow("power-down beside a running zone, leave")
        << "power-down" << true << QStringLiteral("Zone 1 is powered.\n") + powerDown << QStringLiteral("left on: Zone 1 powered");
  }
  void closeAsksWhenTheOvenStaysPowered() {
    QFETCH(QString, state);
    QFETCH(bool, leave);
    QFETCH(QString, facts);
    QFETCH(QString, leftOn);
    ZoneFixture f([](TSetupRecord& r) { std::memcpy(r.ZoneNames[3].data(), "Rack <b>3</b>", 14); });
    QVERIFY(f.started);
    const bool sequence = state.startsWith(QStringLiteral("power-"));
    if (state == QLatin1String("vpp") || state == QLatin1String("everything")) Controls.vppButton->click();
    if (state == QLatin1String("zone") || state == QLatin1String("everything")) QVERIFY(f.startZone(1));
    if (state == QLatin1String("everything")) QVERIFY(f.startZone(3));
    if (state == QLatin1String("temp")) SwitchTemperatureControlOn(60);
    if (state == QLatin1String("everything")) SwitchTemperatureControlOn(125);
    if (state == QLatin1String("power-down")) {
      QVERIFY(f.startZone(2));
      if (leave) QVERIFY(f.startZone(1));
    }

    bool timerWhileAsked = false;
    f.h.messages().onAsk = [&](const MessageBoxRecord&) {
      timerWhileAsked = Sv().Timers.Timer1->isActive();
      return leave ? Answer::Yes : Answer::No;
    };
    Outputs before;
    std::vector<uint8_t> savedBefore;
    bool closed = false;
    bool timerAfterAnswer = false;
    const auto closeNow = [&] {
      before = Read(f);
      savedBefore = f.h.readDataFile(QStringLiteral("kalvix.ini"));
      Sv().Setup.PsNames[15][0] = 'Q';  // shows whether the close saved the record
      closed = f.h.close();
      timerAfterAnswer = Sv().Timers.Timer1->isActive();
    };
    if (sequence) {
      ZoneFixture::later(closeNow);
      f.startStop(2)->click();
    } else {
      closeNow();
    }

    QCOMPARE(f.h.questions().size(), std::size_t(facts.isEmpty() ? 0 : 1));
    if (!facts.isEmpty()) {
      const MessageBoxRecord& question = f.h.questions().front();
      QCOMPARE(question.text, facts + QStringLiteral("\n\n") + kClosing);
      QCOMPARE(question.caption, QStringLiteral("Close"));
      QCOMPARE(question.icon, MessageIcon::Question);
      QVERIFY(timerWhileAsked);  // the oven stays supervised while the question is up
    }
    QVERIFY(f.h.boxes().empty());
    const bool closes = facts.isEmpty() || leave;
    QCOMPARE(closed, closes);
    QCOMPARE(ClosedDetails(), closes ? std::optional<QString>(leftOn) : std::nullopt);
    if (!closes) {
      // Kept open: still supervising, nothing saved, a sequence goes on to its normal end.
      QVERIFY(timerAfterAnswer);
      QVERIFY(Sv().Timers.Timer1->isActive());
      QVERIFY(f.h.readDataFile(QStringLiteral("kalvix.ini")) == savedBefore);
      if (sequence) {
        const bool up = state == QLatin1String("power-up");
        QCOMPARE(Sv().ZoneRunning[2], up);
        QCOMPARE(f.startStop(2)->text(), up ? QStringLiteral("Stop") : QStringLiteral("Start"));
        QCOMPARE(f.zoneOutputsOff(2), !up);
      }
      return;
    }
    // Closed: what was on stays on; only the zone being switched went to 0 V.
    Outputs expected = before;
    if (sequence)
      for (int n = 6; n <= 10; ++n) expected.supplies[static_cast<std::size_t>(n - 1)] = 0.0;
    QCOMPARE(Read(f), expected);
    QVERIFY(f.h.readDataFile(QStringLiteral("kalvix.ini")) == EncodeSetup(Sv().Setup));
    QCOMPARE(Sv().Setup.PsNames[15][0], uint8_t('Q'));
  }

  // A system request (shutdown) closes at once, whatever runs, leaving it running.
  void systemRequestDoesNotAsk() {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    SwitchTemperatureControlOn(80);
    f.h.program().CloseOnTerminationRequests();
    f.h.mainWindow().show();
    const Outputs before = Read(f);
    QCOMPARE(::raise(SIGTERM), 0);
    QCoreApplication::processEvents();
    QVERIFY(f.h.questions().empty());
    QVERIFY(!f.h.mainWindow().isVisible());
    QCOMPARE(Read(f), before);
    QCOMPARE(ClosedDetails(), QStringLiteral("left on: Zone 1 powered; temperature control on at 80 °C"));
  }

  // A system request that comes while the operator's question is up closes the program: the
  // question goes away unanswered and the close goes on, once.
  void systemRequestWhileAsking() {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    f.h.program().CloseOnTerminationRequests();
    f.h.mainWindow().show();
    const Outputs before = Read(f);
    f.h.messages().onAsk = [](const MessageBoxRecord&) {
      [] { QCOMPARE(::raise(SIGTERM), 0); }();
      QCoreApplication::processEvents();
      return Answer::No;  // what closing the box gives
    };
    f.h.mainWindow().close();  // as the close box does
    QCOMPARE(f.h.questions().size(), std::size_t{1});
    QVERIFY(!f.h.mainWindow().isVisible());
    QCOMPARE(Read(f), before);
    QVERIFY(f.h.readDataFile(QStringLiteral("kalvix.ini")) == EncodeSetup(Sv().Setup));
    const auto& events = RecentEvents();
    QCOMPARE(std::count_if(events.begin(), events.end(),
                           [](const JournalLine& l) { return l.event == EventName(EventKind::ProgramClosed); }),
             1);
  }
};

QTEST_MAIN(CloseQuestionTest)
#include "test_close_question.moc"
#include "state/SupervisionState.h"
