// The fleet overview: against a real broker, ovens publishing, one tile each with its zones and
// temperature, the latest trip on its tile and its recent events on a click; the ways an oven
// goes (contact lost, with its zones powered or not; closed, all off; closed, left running),
// each told apart; hostile messages refused and counted, what is kept bounded, at most 500
// ovens; and a message that repaints its own tile only.
#include "TestBroker.h"
#include "fleet/FleetWindow.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/OvenSnapshot.h"
#include "mqtt/Presence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

namespace {
OvenSnapshot Oven(const QString& zoneState) {
  OvenSnapshot s;
  const char* names[] = {"Lot B-03 Flash", "Lot A-11", "Spare"};
  for (int z = 0; z < 3; ++z) {
    ZoneSnapshot& zone = s.zones[std::size_t(z)];
    zone.name = QString::fromLatin1(names[z]);
    zone.state = z == 0 ? zoneState : QStringLiteral("stopped");
    zone.powered = zone.state == QStringLiteral("running");
    for (int n = 1; n <= 5; ++n) zone.supplies.push_back({5 * z + n, QStringLiteral("PS%1").arg(n), true, 3.0, 0.1, 3.0, 0.4});
  }
  s.temperature = 84;
  s.setTemperature = 85;
  s.control = true;
  return s;
}

// The window is given an empty id because it watches all ovens; each publisher passes its own,
// which later becomes the key for tile().
MqttConfig Broker(int port, const QString& id) {
  MqttConfig c;
  c.host = QStringLiteral("127.0.0.1");
  c.port = port;
  c.ovenId = id;
  return c;
}

QString Topic(const QString& id, const char* leaf) { return QStringLiteral("ruvalo/ovens/%1/%2").arg(id, QLatin1String(leaf)); }

QStringList Texts(const QWidget* tile) {
  QStringList texts;
  for (const QLabel* label : tile->findChildren<QLabel*>())
    if (!label->isHidden()) texts << label->text();
  return texts;
}

QString Refused(const FleetModel& model, Refusal reason) { return QString::number(model.refused()[std::size_t(reason)]); }

int RefusedInAll(const FleetModel& model) {
  int all = 0;
  for (int n : model.refused()) all += n;
  return all;
}

// A state of the program's form with its JSON bent by edit.
QByteArray BentState(const std::function<void(QJsonObject&)>& edit) {
  QJsonObject state = QJsonDocument::fromJson(StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc())).object();
  edit(state);
  return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

QJsonArray Zones(const QJsonObject& state) { return state.value(QStringLiteral("zones")).toArray(); }

// A publisher in a process of its own (tests/mqtt_probe.cpp), to be killed.
bool StartProbe(QProcess& probe, int port, const QString& id, const QByteArray& state) {
  probe.start(QStringLiteral(MQTT_PROBE), {QString::number(port), id, QString::fromUtf8(state)});
  return probe.waitForReadyRead(20000) && probe.readAll() == "ready\n";
}
}  // namespace

class OvenFleetTest : public QObject {
  Q_OBJECT

 private slots:
  void twoOvensOneGoesOffline();
  void theWaysAnOvenGoesToldApart();
  void anEarlierVersionsPresenceIsRead();
  void alarmsOnTheTile_data();
  void alarmsOnTheTile();
  void twoProgramsAsOneOvenShown_data();
  void twoProgramsAsOneOvenShown();
  void hostileMessagesRefusedAndCounted_data();
  void hostileMessagesRefusedAndCounted();
  void anOversizedRetainedStateThroughTheBroker();
  void namesAndEventsCutAndBounded();
  void atMost500Ovens();
  void oneMessageRepaintsOneTile();
  void inboxKeepsTheLatestStateAndEveryEvent();
  void unusableTlsSaysSoAndNeverConnects_data();
  void unusableTlsSaysSoAndNeverConnects();
};

void OvenFleetTest::twoOvensOneGoesOffline() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  FleetWindow fleet(Broker(broker.port(), {}));
  fleet.show();
  QTRY_COMPARE_WITH_TIMEOUT(fleet.findChild<QLabel*>(QStringLiteral("FleetBroker"))->text(),
                            QStringLiteral("Broker 127.0.0.1:%1: connected").arg(broker.port()), 10000);
  MqttPublisher ovenA(Broker(broker.port(), QStringLiteral("oven-a")));
  auto ovenB = std::make_unique<MqttPublisher>(Broker(broker.port(), QStringLiteral("oven-b")));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  ovenA.publishState(StateJson(Oven(QStringLiteral("running")), now));
  ovenB->publishState(StateJson(Oven(QStringLiteral("tripped")), now));
  JournalLine trip{QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)), 1, 3, QStringLiteral("Zone tripped"), QStringLiteral("PS 3 read 3.50 V, set 3.00 +/- 0.10")};
  ovenB->publishEvent(EventJson({trip.when.addSecs(-60), 1, 0, QStringLiteral("Zone started"), {}}));
  ovenB->publishEvent(EventJson(trip));

  QTRY_VERIFY_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-a")) && fleet.tile(QStringLiteral("oven-b")), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-a"))->look(), QStringLiteral("running"), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-b"))->look(), QStringLiteral("tripped"), 10000);
  const QStringList a = Texts(fleet.tile(QStringLiteral("oven-a")));
  QVERIFY2(a.contains(QStringLiteral("Lot B-03 Flash: running\nLot A-11: stopped\nSpare: stopped")), qPrintable(a.join('|')));
  QVERIFY(a.contains(QStringLiteral("84 °C (set 85 °C)")));
  QVERIFY(a.filter(QStringLiteral("online since ")).size() == 1);
  QTRY_VERIFY_WITH_TIMEOUT(Texts(fleet.tile(QStringLiteral("oven-b")))
                               .contains(QStringLiteral("Latest: Zone 1 tripped 01.03 03:12:07: PS 3 read 3.50 V, set 3.00 +/- 0.10")),
                           10000);

  // Oven b closes: its tile stays, marked, with what it last said.
  ovenB.reset();
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-b"))->look(), QStringLiteral("closed, all off"), 10000);
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-b"))).filter(QStringLiteral("OFFLINE since ")).size() == 1);
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-b"))).contains(QStringLiteral("Lot B-03 Flash: tripped\nLot A-11: stopped\nSpare: stopped")));
  QCOMPARE(fleet.tile(QStringLiteral("oven-a"))->look(), QStringLiteral("running"));

  // A click opens its events, newest first, each time in full.
  QTest::mouseClick(fleet.tile(QStringLiteral("oven-b")), Qt::LeftButton);
  auto* events = fleet.findChild<QWidget*>(QStringLiteral("FleetEvents:oven-b"));
  QVERIFY(events && events->isVisible());
  auto* table = events->findChild<QTableWidget*>(QStringLiteral("FleetEventsTable"));
  QCOMPARE(table->rowCount(), 2);
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Zone tripped"));
  QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2026-03-01 03:12:07"));
  QCOMPARE(table->item(1, 3)->text(), QStringLiteral("Zone started"));
  QCOMPARE(table->item(1, 0)->text(), QStringLiteral("2026-03-01 03:11:07"));
}

// Four ovens go, each its own way, through a real broker: two processes killed (the broker's
// last will), one with zone 1 running, one with all stopped; two closed in order, one with
// nothing left powered, one leaving zone 1 running. "OFFLINE since" is when each last state
// was made, not when the fleet heard that it had gone.
void OvenFleetTest::theWaysAnOvenGoesToldApart() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  FleetWindow fleet(Broker(broker.port(), {}));
  QTRY_COMPARE_WITH_TIMEOUT(fleet.findChild<QLabel*>(QStringLiteral("FleetBroker"))->text(),
                            QStringLiteral("Broker 127.0.0.1:%1: connected").arg(broker.port()), 10000);
  const QDateTime made(QDate(2026, 3, 1), QTime(2, 10, 0), Qt::UTC);
  const QByteArray running = StateJson(Oven(QStringLiteral("running")), made);
  const QByteArray stopped = StateJson(Oven(QStringLiteral("stopped")), made);
  QProcess lostRunning, lostStopped;
  QVERIFY(StartProbe(lostRunning, broker.port(), QStringLiteral("oven-1"), running));
  QVERIFY(StartProbe(lostStopped, broker.port(), QStringLiteral("oven-2"), stopped));
  MqttPublisher closedOff(Broker(broker.port(), QStringLiteral("oven-3")));
  MqttPublisher closedOn(Broker(broker.port(), QStringLiteral("oven-4")));
  closedOff.publishState(stopped);
  closedOn.publishState(running);
  for (const char* id : {"oven-1", "oven-2", "oven-3", "oven-4"})
    QTRY_VERIFY_WITH_TIMEOUT(fleet.tile(QLatin1String(id)) && Texts(fleet.tile(QLatin1String(id))).filter(QStringLiteral("online since")).size() == 1, 10000);

  ::kill(pid_t(lostRunning.processId()), SIGKILL);
  ::kill(pid_t(lostStopped.processId()), SIGKILL);
  closedOff.close({});
  closedOn.close({1});
  const QString since = QStringLiteral("OFFLINE since %1: ").arg(made.toLocalTime().toString(QStringLiteral("dd.MM HH:mm")));
  struct Gone {
    const char* id;
    const char* look;
    QString presence;
    QString warning;  // empty: none shown
  };
  const Gone gone[] = {
      {"oven-1", "contact lost while powered", since + "contact lost", QStringLiteral("zones were powered when contact was lost")},
      {"oven-2", "contact lost", since + "contact lost", {}},
      {"oven-3", "closed, all off", since + "closed, all off", {}},
      {"oven-4", "closed, left running", since + "closed, left running", QStringLiteral("zone 1 powered, nobody supervising")},
  };
  const int willMs = MqttPublisher::kKeepAliveS * 1500 + 2000;
  for (const Gone& g : gone) {
    OvenTile* tile = fleet.tile(QLatin1String(g.id));
    QTRY_COMPARE_WITH_TIMEOUT(tile->look(), QLatin1String(g.look), willMs);
    const QStringList texts = Texts(tile);
    QVERIFY2(texts.contains(g.presence), qPrintable(texts.join('|')));
    QCOMPARE(texts.filter(QStringLiteral(" powered")).value(0), g.warning);
  }
  lostRunning.waitForFinished(5000);
  lostStopped.waitForFinished(5000);
}

// Ovens of an earlier version said a plain "false" for every ending: offline, how not known.
void OvenFleetTest::anEarlierVersionsPresenceIsRead() {
  FleetWindow fleet(std::nullopt);
  fleet.apply(Topic(QStringLiteral("oven-old"), "online"), "true");
  fleet.apply(Topic(QStringLiteral("oven-old"), "state"), StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc()));
  QCOMPARE(fleet.tile(QStringLiteral("oven-old"))->look(), QStringLiteral("running"));
  fleet.apply(Topic(QStringLiteral("oven-old"), "online"), "false");
  QCOMPARE(fleet.tile(QStringLiteral("oven-old"))->look(), QStringLiteral("offline"));
  QCOMPARE(Texts(fleet.tile(QStringLiteral("oven-old"))).filter(QStringLiteral("OFFLINE since ")).size(), 1);
}

// The tile counts the alarms nobody has acknowledged, and is red while one of them is active.
void OvenFleetTest::alarmsOnTheTile_data() {
  QTest::addColumn<QString>("alarms");  // one letter an alarm: A active, C cleared; lower case acknowledged
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("look");
  QTest::newRow("none") << "" << "" << "running";
  QTest::newRow("acknowledged, still active") << "a" << "" << "running";
  QTest::newRow("cleared, not acknowledged") << "C" << "1 alarm not acknowledged" << "running";
  QTest::newRow("active and cleared") << "AaC" << "2 alarms not acknowledged" << "tripped";
}

void OvenFleetTest::alarmsOnTheTile() {
  QFETCH(QString, alarms);
  QFETCH(QString, shown);
  QFETCH(QString, look);
  FleetWindow fleet(std::nullopt);
  fleet.apply(Topic(QStringLiteral("oven-al"), "online"), "true");
  fleet.apply(Topic(QStringLiteral("oven-al"), "state"), BentState([&alarms](QJsonObject& state) {
    QJsonArray list;
    for (const QChar c : alarms)
      list.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("zone tripped")},
                              {QStringLiteral("active"), c.toUpper() == QLatin1Char('A')},
                              {QStringLiteral("acknowledged"), c.isLower()}});
    state.insert(QStringLiteral("alarms"), list);
  }));
  OvenTile* tile = fleet.tile(QStringLiteral("oven-al"));
  QCOMPARE(Texts(tile).filter(QStringLiteral("not acknowledged")).value(0), shown);
  QCOMPARE(tile->look(), look);
}

// A session that comes back after another is a second program publishing as the oven, shown on
// its tile with both hosts; new sessions one after the other are starts of one program.
void OvenFleetTest::twoProgramsAsOneOvenShown_data() {
  QTest::addColumn<QStringList>("sessions");  // "id@host", in the order they arrive
  QTest::addColumn<QString>("warning");       // empty: none shown
  QTest::newRow("started again twice") << QStringList{"a@pc-1", "b@pc-1", "c@pc-1"} << QString();
  QTest::newRow("the same session again") << QStringList{"a@pc-1", "a@pc-1"} << QString();
  QTest::newRow("a second program answered")
      << QStringList{"a@pc-1", "b@pc-2", "a@pc-1"}
      << QStringLiteral("two programs publish as this oven (pc-2 and pc-1): give each its own oven_id");
}

void OvenFleetTest::twoProgramsAsOneOvenShown() {
  QFETCH(QStringList, sessions);
  QFETCH(QString, warning);
  FleetWindow fleet(std::nullopt);
  fleet.apply(Topic(QStringLiteral("oven-x"), "online"), "true");
  for (const QString& s : sessions) {
    const QStringList parts = s.split(QLatin1Char('@'));
    fleet.apply(Topic(QStringLiteral("oven-x"), "session"), SessionJson({parts[0], parts[1], 42}));
  }
  const QStringList shown = Texts(fleet.tile(QStringLiteral("oven-x"))).filter(QStringLiteral("two programs"));
  QCOMPARE(shown.value(0), warning);
  fleet.apply(Topic(QStringLiteral("oven-x"), "online"), LostPresence());  // ended: a new start is no conflict
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-x"))).filter(QStringLiteral("two programs")).isEmpty());
}

// What anyone who may publish to ruvalo/# could send: each refused and counted, named in the
// window, and nothing of it shown; the oven that was there is left as it was.
void OvenFleetTest::hostileMessagesRefusedAndCounted_data() {
  QTest::addColumn<QString>("topic");
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<int>("reason");
  QTest::addColumn<QString>("note");  // how the window counts them
  const QString state = Topic(QStringLiteral("oven-x"), "state");
  const auto zoneName = [](const QString& name) {
    return BentState([&](QJsonObject& s) {
      QJsonArray zones = Zones(s);
      QJsonObject zone = zones[0].toObject();
      zone[QStringLiteral("name")] = name;
      zones[0] = zone;
      s[QStringLiteral("zones")] = zones;
    });
  };
  QTest::newRow("payload over 64 KB") << state << zoneName(QString(70 * 1024, QLatin1Char('x'))) << int(Refusal::TooLarge) << "over 64 KB";
  QTest::newRow("four zones") << state << BentState([](QJsonObject& s) {
    QJsonArray zones = Zones(s);
    zones.append(zones[0]);
    s[QStringLiteral("zones")] = zones;
  }) << int(Refusal::TooManyZonesOrSupplies) << "with more than 3 zones or 15 supplies";
  QTest::newRow("sixteen supplies") << state << BentState([](QJsonObject& s) {
    QJsonArray zones = Zones(s);
    QJsonObject zone = zones[0].toObject();
    QJsonArray supplies = zone.value(QStringLiteral("supplies")).toArray();
    supplies.append(supplies[0]);
    zone[QStringLiteral("supplies")] = supplies;
    zones[0] = zone;
    s[QStringLiteral("zones")] = zones;
  }) << int(Refusal::TooManyZonesOrSupplies) << "with more than 3 zones or 15 supplies";
  QTest::newRow("right-to-left override in a zone name") << state << zoneName(QStringLiteral("Lot \u202Egnp.exe")) << int(Refusal::BidiText)
                                                         << "with bidirectional control characters";
  QTest::newRow("isolate in an event") << Topic(QStringLiteral("oven-x"), "events")
                                       << QByteArray(R"({"time":"2026-03-01T03:12:07+01:00","zone":1,"supply":0,"event":"Zone tripped","details":"PS 3 \u2067read\u2069"})")
                                       << int(Refusal::BidiText) << "with bidirectional control characters";
  QTest::newRow("bidi mark in the oven id") << Topic(QStringLiteral("oven\u200F-x"), "state") << zoneName(QStringLiteral("Lot")) << int(Refusal::BadOvenId)
                                            << "with an oven id that is not a topic level";
  QTest::newRow("oven id with a blank") << Topic(QStringLiteral("oven x"), "online") << OnlinePresence() << int(Refusal::BadOvenId)
                                        << "with an oven id that is not a topic level";
  QTest::newRow("oven id of 65 characters") << Topic(QString(65, QLatin1Char('o')), "online") << OnlinePresence() << int(Refusal::BadOvenId)
                                            << "with an oven id that is not a topic level";
  QTest::newRow("state not JSON") << state << QByteArray("{\"zones\": [") << int(Refusal::NotUnderstood) << "not understood";
  QTest::newRow("state without zones") << state << QByteArray(R"({"oven":{}})") << int(Refusal::NotUnderstood) << "not understood";
  QTest::newRow("presence not understood") << Topic(QStringLiteral("oven-x"), "online") << QByteArray("maybe") << int(Refusal::NotUnderstood)
                                           << "not understood";
}

void OvenFleetTest::hostileMessagesRefusedAndCounted() {
  QFETCH(QString, topic);
  QFETCH(QByteArray, payload);
  QFETCH(int, reason);
  QFETCH(QString, note);
  FleetWindow fleet(std::nullopt);
  fleet.apply(Topic(QStringLiteral("oven-a"), "state"), StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc()));
  const QStringList before = Texts(fleet.tile(QStringLiteral("oven-a")));
  // Through the inbox as the subscriber hands messages over, and straight to the window.
  fleet.inbox().put(topic, payload, QDateTime::currentDateTime());
  fleet.takeInbox();
  fleet.apply(topic, payload);
  QCOMPARE(Refused(fleet.model(), Refusal(reason)), QStringLiteral("2"));
  QCOMPARE(RefusedInAll(fleet.model()), 2);
  QCOMPARE(fleet.model().ovens().size(), std::size_t(1));
  QVERIFY(!fleet.tile(QStringLiteral("oven-x")));
  QCOMPARE(Texts(fleet.tile(QStringLiteral("oven-a"))), before);
  QCOMPARE(fleet.findChild<QLabel*>(QStringLiteral("FleetNotes"))->text(), QStringLiteral("2 messages refused: 2 %1.").arg(note));
}

// A 10 MB retained state sits on the broker: the fleet that starts refuses it without a pause
// and shows the other ovens.
void OvenFleetTest::anOversizedRetainedStateThroughTheBroker() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  MqttPublisher big(Broker(broker.port(), QStringLiteral("oven-big")));
  MqttPublisher good(Broker(broker.port(), QStringLiteral("oven-good")));
  big.publishState("{\"zones\":[],\"pad\":\"" + QByteArray(10 * 1024 * 1024, 'x') + "\"}");
  good.publishState(StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc()));
  QTRY_VERIFY_WITH_TIMEOUT(big.connected() && good.connected() && big.waiting() == 0 && good.waiting() == 0, 10000);
  FleetWindow fleet(Broker(broker.port(), {}));
  QTRY_COMPARE_WITH_TIMEOUT(Refused(fleet.model(), Refusal::TooLarge), QStringLiteral("1"), 20000);
  QTRY_VERIFY_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-good")) && fleet.tile(QStringLiteral("oven-good"))->look() == QStringLiteral("running"), 10000);
  QVERIFY(fleet.tile(QStringLiteral("oven-big")));  // by its presence, with no state
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-big"))).contains(QStringLiteral("no state received")));
  QCOMPARE(fleet.findChild<QLabel*>(QStringLiteral("FleetNotes"))->text(), QStringLiteral("1 message refused: 1 over 64 KB."));
}

// Names as long as their field on the oven, never longer (a surrogate pair kept whole); an
// event's details to 1000 characters; each oven's events to 500 and 64 KB, newest kept.
void OvenFleetTest::namesAndEventsCutAndBounded() {
  FleetWindow fleet(std::nullopt);
  OvenSnapshot oven = Oven(QStringLiteral("running"));
  oven.zones[0].name = QString(40, QLatin1Char('n'));
  oven.zones[1].name = QString(31, QLatin1Char('s')) + QStringLiteral("😀");
  fleet.apply(Topic(QStringLiteral("oven-a"), "state"), StateJson(oven, QDateTime::currentDateTimeUtc()));
  const FleetState& state = *fleet.model().oven(QStringLiteral("oven-a"))->state;
  QCOMPARE(state.zones[0].name, QString(32, QLatin1Char('n')));
  QCOMPARE(state.zones[1].name, QString(31, QLatin1Char('s')));
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-a"))).contains(QString(32, QLatin1Char('n')) + QStringLiteral(": running\n") + QString(31, QLatin1Char('s')) +
                                                                   QStringLiteral(": stopped\nSpare: stopped")));

  const QDateTime when(QDate(2026, 3, 1), QTime(3, 0, 0));
  for (int i = 0; i < 2000; ++i)
    fleet.apply(Topic(QStringLiteral("oven-a"), "events"),
                EventJson({when.addSecs(i), 1, 0, QStringLiteral("Settings changed"), QStringLiteral("%1 ").arg(i) + QString(5000, QLatin1Char('d'))}));
  const FleetOven& kept = *fleet.model().oven(QStringLiteral("oven-a"));
  QVERIFY(kept.events.size() <= FleetModel::kEventLimit);
  QVERIFY(kept.eventBytes <= FleetModel::kEventBytes);
  QVERIFY(kept.events.size() > 10);
  QCOMPARE(kept.events.back().details.size(), FleetModel::kDetailsLength + 1);
  QVERIFY(kept.events.back().details.startsWith(QStringLiteral("1999 ")));
  QVERIFY(kept.events.back().details.endsWith(QStringLiteral("…")));
  QCOMPARE(fleet.findChild<QLabel*>(QStringLiteral("FleetNotes"))->text(), QString());
}

// 600 ovens publish: the first 500 are shown, each later one's messages refused and counted,
// and the window says so; the ovens shown go on being updated.
void OvenFleetTest::atMost500Ovens() {
  FleetWindow fleet(std::nullopt);
  const QByteArray running = StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc());
  for (int i = 0; i < 600; ++i) {
    fleet.inbox().put(Topic(QStringLiteral("oven-%1").arg(i, 3, 10, QLatin1Char('0')), "online"), OnlinePresence(), QDateTime::currentDateTime());
    fleet.inbox().put(Topic(QStringLiteral("oven-%1").arg(i, 3, 10, QLatin1Char('0')), "state"), running, QDateTime::currentDateTime());
  }
  fleet.takeInbox();
  QTRY_COMPARE_WITH_TIMEOUT(RefusedInAll(fleet.model()), 200, 20000);  // taken in slices, queued one after another
  QCOMPARE(fleet.model().ovens().size(), FleetModel::kOvenLimit);
  QCOMPARE(Refused(fleet.model(), Refusal::TooManyOvens), QStringLiteral("200"));
  QVERIFY(fleet.tile(QStringLiteral("oven-499")));
  QVERIFY(!fleet.tile(QStringLiteral("oven-500")));
  QCOMPARE(fleet.findChild<QLabel*>(QStringLiteral("FleetNotes"))->text(),
           QStringLiteral("More than 500 ovens publish: only the first 500 are shown.\n200 messages refused: 200 of ovens beyond the first 500."));
  fleet.apply(Topic(QStringLiteral("oven-000"), "state"), StateJson(Oven(QStringLiteral("tripped")), QDateTime::currentDateTimeUtc()));
  QCOMPARE(fleet.tile(QStringLiteral("oven-000"))->look(), QStringLiteral("tripped"));
}

// Six tiles shown; a new state of one oven, straight or through the inbox, renders and
// repaints that tile and no other.
void OvenFleetTest::oneMessageRepaintsOneTile() {
  FleetWindow fleet(std::nullopt);
  const QStringList ids{QStringLiteral("oven-a"), QStringLiteral("oven-b"), QStringLiteral("oven-c"),
                        QStringLiteral("oven-d"), QStringLiteral("oven-e"), QStringLiteral("oven-f")};
  for (const QString& id : ids) fleet.apply(Topic(id, "state"), StateJson(Oven(QStringLiteral("stopped")), QDateTime::currentDateTimeUtc()));
  fleet.resize(1280, 900);
  fleet.show();
  QVERIFY(QTest::qWaitForWindowExposed(&fleet));
  const auto paints = [&] {
    std::map<QString, std::pair<int, int>> counts;
    for (const QString& id : ids) counts[id] = {fleet.tile(id)->renders(), fleet.tile(id)->paints()};
    return counts;
  };
  QTRY_VERIFY(std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return fleet.tile(id)->paints() > 0; }));
  // Whether send() repainted the tile of id, and no other.
  const auto repaintsOnly = [&](const QString& id, const std::function<void()>& send) {
    const auto before = paints();
    send();
    if (fleet.tile(id)->renders() != before.at(id).first + 1) return false;
    if (!QTest::qWaitFor([&] { return fleet.tile(id)->paints() > before.at(id).second; }, 5000)) return false;
    QCoreApplication::processEvents();
    auto after = paints();
    after[id] = before.at(id);
    return after == before;
  };
  QVERIFY(repaintsOnly(QStringLiteral("oven-c"), [&] {
    fleet.apply(Topic(QStringLiteral("oven-c"), "state"), StateJson(Oven(QStringLiteral("running")), QDateTime::currentDateTimeUtc()));
  }));
  QCOMPARE(fleet.tile(QStringLiteral("oven-c"))->look(), QStringLiteral("running"));
  QVERIFY(repaintsOnly(QStringLiteral("oven-e"), [&] {
    if (fleet.inbox().put(Topic(QStringLiteral("oven-e"), "state"), StateJson(Oven(QStringLiteral("tripped")), QDateTime::currentDateTimeUtc()),
                          QDateTime::currentDateTime()))
      fleet.takeInbox();
  }));
  QCOMPARE(fleet.tile(QStringLiteral("oven-e"))->look(), QStringLiteral("tripped"));
}

// What waits for the window: the latest state and presence of each oven, in the place of the
// first; every event in order; an oversized payload only noted; the window woken once until it
// has taken what waited; beyond the inbox's bound, messages dropped and counted.
void OvenFleetTest::inboxKeepsTheLatestStateAndEveryEvent() {
  FleetInbox inbox;
  const QDateTime now = QDateTime::currentDateTime();
  QVERIFY(inbox.put(Topic(QStringLiteral("a"), "state"), "s1", now));
  QVERIFY(!inbox.put(Topic(QStringLiteral("a"), "events"), "e1", now));
  QVERIFY(!inbox.put(Topic(QStringLiteral("a"), "state"), "s2", now));
  QVERIFY(!inbox.put(Topic(QStringLiteral("a"), "events"), "e2", now));
  QVERIFY(!inbox.put(Topic(QStringLiteral("b"), "online"), "true", now));
  QVERIFY(!inbox.put(Topic(QStringLiteral("c"), "state"), QByteArray(FleetModel::kPayloadLimit + 1, 'x'), now));
  const std::vector<FleetInbox::Message> taken = inbox.take(100);
  QStringList seen;
  for (const FleetInbox::Message& m : taken) seen << m.topic.section(QLatin1Char('/'), 2) + QLatin1Char('=') + (m.tooLarge ? QStringLiteral("too large") : QString::fromUtf8(m.payload));
  QCOMPARE(seen, (QStringList{"a/state=s2", "a/events=e1", "a/events=e2", "b/online=true", "c/state=too large"}));
  QVERIFY(inbox.put(Topic(QStringLiteral("a"), "state"), "s3", now));  // emptied: wakes again
  QCOMPARE(inbox.take(100).size(), std::size_t(1));

  const QByteArray event(60 * 1024, 'e');
  const int fits = int(FleetInbox::kByteLimit / std::size_t(event.size()));
  for (int i = 0; i < fits + 10; ++i) inbox.put(Topic(QStringLiteral("a"), "events"), event, now);
  QCOMPARE(inbox.dropped(), 10);
  QCOMPARE(inbox.take(std::size_t(fits + 10)).size(), std::size_t(fits));
}

// TLS asked for with a cafile that cannot be used: the window says so, naming the file, and
// never connects (the listener sees no connection, so the password never left).
void OvenFleetTest::unusableTlsSaysSoAndNeverConnects_data() {
  QTest::addColumn<QByteArray>("contents");  // empty: no file
  QTest::addColumn<QString>("problem");      // %1: the cafile
  QTest::newRow("missing") << QByteArray() << "cafile %1 cannot be read: No such file or directory";
  // This file can be opened and read, so it reaches the check of its contents, which the missing
  // file never does.
  QTest::newRow("not a certificate") << QByteArray("a note, not a certificate\n")
                                     << "cafile %1 cannot be used: it holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")";
}

void OvenFleetTest::unusableTlsSaysSoAndNeverConnects() {
  QFETCH(QByteArray, contents);
  QFETCH(QString, problem);
  QTemporaryDir dir;
  const QString cafile = dir.filePath(QStringLiteral("ca.pem"));
  if (!contents.isEmpty()) {
    QFile file(cafile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file object goes out of scope right after this, which flushes and closes it before the
    // window reads the cafile.
    file.write(contents);
  }
  // Port 0 lets the system pick a free port; the config and the expected text both take the real
  // one from listener.port().
  LoopbackListener listener(0, LoopbackListener::Mode::Silent);
  QVERIFY(listener.listening());
  MqttConfig config = Broker(listener.port(), {});
  config.username = QStringLiteral("fleet");
  config.password = QStringLiteral("s3cr3t-Pa55");
  config.cafile = cafile;
  {
    FleetWindow fleet(config);
    fleet.show();
    // The cafile goes into the problem's own %1 first. The outer calls then fill %1 with the port
    // and %2 with the finished problem text.
    const QString expected = QStringLiteral("Broker 127.0.0.1:%1: no connection: %2").arg(listener.port()).arg(problem.arg(cafile));
    auto* brokerLine = fleet.findChild<QLabel*>(QStringLiteral("FleetBroker"));
    // Stops waiting on either outcome. If a connection arrives, the next check fails at once with
    // its own message instead of after the full 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(brokerLine->text() == expected || listener.connectionWaiting(), 10000);
    QVERIFY2(!listener.connectionWaiting(), "a connection without TLS");
    QCOMPARE(brokerLine->text(), expected);
  }  // its client's thread has ended: a connection it made would be waiting at the listener
  QVERIFY2(!listener.connectionWaiting(), "a connection without TLS");
}

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file and not in
// a header.
QTEST_MAIN(OvenFleetTest)
#include "test_oven_fleet.moc"
