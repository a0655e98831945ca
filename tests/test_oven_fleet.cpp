// The fleet overview against a real broker: two simulated ovens publishing, one tile each with
// its zones and temperature, one that ends marked offline and kept, the latest trip on its
// tile, and its recent events on a click.
#include "TestBroker.h"
#include "fleet/FleetWindow.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/OvenSnapshot.h"

#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds a snapshot with three zones of five supplies each. Just the first zone takes the state
// passed in and the other two stay "stopped", so a test can tell the ovens apart by one zone's
// text.
OvenSnapshot Oven(const QString& zoneState) {
  OvenSnapshot s;
  const char* names[] = {"Lot B-03 Flash", "Lot A-11", "Spare"};
  for (int z = 0; z < 3; ++z) {
    s.zones[std::size_t(z)].name = QString::fromLatin1(names[z]);
    s.zones[std::size_t(z)].state = z == 0 ? zoneState : QStringLiteral("stopped");
    // Supply numbers run on across the zones while the names start again in each. Zone index 1
    // gets numbers 6 to 10 and index 2 gets 11 to 15, each set named PS1 to PS5.
    for (int n = 1; n <= 5; ++n) s.zones[std::size_t(z)].supplies.push_back({5 * z + n, QStringLiteral("PS%1").arg(n), true, 3.0, 0.1, 3.0, 0.4});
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

// Collects the texts of labels at any depth below the tile. The result is a copy of that moment,
// so a check that waits for a change has to call this again on each try.
QStringList Texts(const QWidget* tile) {
  QStringList texts;
  for (const QLabel* label : tile->findChildren<QLabel*>()) texts << label->text();
  return texts;
}
}  // namespace

// Qt Test runs the private slots. The one ending in _data is no test itself: it fills the rows for
// the slot of the same name, which then runs once per row.
class OvenFleetTest : public QObject {
  Q_OBJECT

 private slots:
  void twoOvensOneGoesOffline();
  void unusableTlsSaysSoAndNeverConnects_data();
  void unusableTlsSaysSoAndNeverConnects();
};

void OvenFleetTest::twoOvensOneGoesOffline() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  FleetWindow fleet(Broker(broker.port(), {}));
  fleet.show();
  // Waits for the connection before either publisher exists, so the states and events below are
  // sent while the window is already connected.
  QTRY_COMPARE_WITH_TIMEOUT(fleet.findChild<QLabel*>(QStringLiteral("FleetBroker"))->text(),
                            QStringLiteral("Broker 127.0.0.1:%1: connected").arg(broker.port()), 10000);
  MqttPublisher ovenA(Broker(broker.port(), QStringLiteral("oven-a")));
  // Held by pointer so that the test can end this publisher midway, while oven-a goes on to the
  // end of the test.
  auto ovenB = std::make_unique<MqttPublisher>(Broker(broker.port(), QStringLiteral("oven-b")));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  ovenA.publishState(StateJson(Oven(QStringLiteral("running")), now));
  ovenB->publishState(StateJson(Oven(QStringLiteral("tripped")), now));
  // A fixed time lets the tile's text be compared literally: 1 March, 03:12:07 must appear as
  // "01.03 03:12:07". The start event is sent first and dated 60 seconds earlier, 03:11:07.
  JournalLine trip{QDateTime(QDate(2026, 3, 1), QTime(3, 12, 7)), 1, 3, QStringLiteral("Zone tripped"), QStringLiteral("PS 3 read 3.50 V, set 3.00 +/- 0.10")};
  ovenB->publishEvent(EventJson({trip.when.addSecs(-60), 1, 0, QStringLiteral("Zone started"), {}}));
  ovenB->publishEvent(EventJson(trip));

  // tile() gives null until the oven has a tile, so both must exist before the next lines call
  // look() on them.
  QTRY_VERIFY_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-a")) && fleet.tile(QStringLiteral("oven-b")), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-a"))->look(), QStringLiteral("running"), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-b"))->look(), QStringLiteral("tripped"), 10000);
  const QStringList a = Texts(fleet.tile(QStringLiteral("oven-a")));
  QVERIFY2(a.contains(QStringLiteral("Lot B-03 Flash: running\nLot A-11: stopped\nSpare: stopped")), qPrintable(a.join('|')));
  QVERIFY(a.contains(QStringLiteral("84 °C (set 85 °C)")));
  QVERIFY(a.filter(QStringLiteral("online since ")).size() == 1);
  // Events are published apart from the state, so a tile that already looks "tripped" may still
  // lack its trip line. The texts are read afresh on each try.
  QTRY_VERIFY_WITH_TIMEOUT(Texts(fleet.tile(QStringLiteral("oven-b")))
                               .contains(QStringLiteral("Latest: Zone 1 tripped 01.03 03:12:07: PS 3 read 3.50 V, set 3.00 +/- 0.10")),
                           10000);

  // Oven b goes away: its tile stays, marked, with what it last said.
  ovenB.reset();
  QTRY_COMPARE_WITH_TIMEOUT(fleet.tile(QStringLiteral("oven-b"))->look(), QStringLiteral("offline"), 10000);
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-b"))).filter(QStringLiteral("OFFLINE since ")).size() == 1);
  // The look changes to "offline" but the zone lines keep the last state received, here still
  // "tripped".
  QVERIFY(Texts(fleet.tile(QStringLiteral("oven-b"))).contains(QStringLiteral("Lot B-03 Flash: tripped\nLot A-11: stopped\nSpare: stopped")));
  QCOMPARE(fleet.tile(QStringLiteral("oven-a"))->look(), QStringLiteral("running"));

  // A click opens its events, newest first.
  QTest::mouseClick(fleet.tile(QStringLiteral("oven-b")), Qt::LeftButton);
  auto* events = fleet.findChild<QWidget*>(QStringLiteral("FleetEvents:oven-b"));
  QVERIFY(events && events->isVisible());
  auto* table = events->findChild<QTableWidget*>(QStringLiteral("FleetEventsTable"));
  // No waiting is needed here: the trip was already seen on the tile, and the start event was
  // published before it. Row 0 must then be the trip, although it was sent last.
  QCOMPARE(table->rowCount(), 2);
  QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Zone tripped"));
  QCOMPARE(table->item(1, 3)->text(), QStringLiteral("Zone started"));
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
