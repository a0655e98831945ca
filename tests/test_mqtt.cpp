// Publishing to an MQTT broker: data/mqtt.ini read or refused (with the reason, and never the
// password), and against a real mosquitto on a loopback port: the retained state with every
// field, the readings as the panel shows them and the latest trip, the events in order, the
// presence at an orderly close (the zones left powered) and the last will after SIGKILL, and a
// broker stopped and started again while the program publishes without waiting.
#include "TestBroker.h"
#include "app/OvenPublishing.h"
#include "harness/Harness.h"
#include "journal/Journal.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttSubscriber.h"
#include "mqtt/Presence.h"
#include "supervision/Alarms.h"
#include "state/SupervisionState.h"
#include "ui/MainControls.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// What a subscriber to ruvalo/ovens/+/# has received, in order.
struct Received {
  struct Message {
    QString topic;
    QByteArray payload;
    bool retained;
  };
  // The subscriber's callback appends while the test reads, so both sides take this lock; mutable
  // lets the const readers take it too.
  mutable std::mutex mutex;
  std::vector<Message> messages;
  // Declared last so that it is destroyed first: its callback uses mutex and messages, which must
  // outlive it.
  std::unique_ptr<MqttSubscriber> subscriber;

  explicit Received(int port) {
    MqttConfig broker;
    broker.host = QStringLiteral("127.0.0.1");
    broker.port = port;
    subscriber = std::make_unique<MqttSubscriber>(broker, QStringLiteral("ruvalo/ovens/+/#"), [this](const QString& t, const QByteArray& p, bool r) {
      std::lock_guard lock(mutex);
      messages.push_back({t, p, r});
    });
  }
  // Where the first message on topic whose payload satisfies is sits in the order received; -1: none.
  int indexOf(const QString& topic, const std::function<bool(const QByteArray&)>& is) const {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (messages[i].topic == topic && is(messages[i].payload)) return int(i);
    return -1;
  }
  std::vector<QByteArray> payloads(const QString& topic) const {
    std::lock_guard lock(mutex);
    std::vector<QByteArray> out;
    for (const Message& m : messages)
      if (m.topic == topic) out.push_back(m.payload);
    return out;
  }
  QByteArray last(const QString& topic) const {
    const std::vector<QByteArray> all = payloads(topic);
    return all.empty() ? QByteArray() : all.back();
  }
};

// QVERIFY and QCOMPARE return from this helper only, which is why it returns void: a failure is
// recorded, but the calling test goes on. The mode is set by chmod after writing, so the umask
// cannot take bits away from it.
void WriteFile(const QString& path, const QByteArray& bytes, int mode = 0644) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();
  QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// The comment behind the host value is deliberate: a test that starts from this text also needs
// the reader to cut such comments off.
QByteArray BrokerIni(int port, const QString& ovenId) {
  return QStringLiteral("[mqtt]\nhost=127.0.0.1   ; the test's broker\nport=%1\noven_id=%2\n").arg(port).arg(ovenId).toUtf8();
}

// Finds the object in the main window's tree; null when the window has none, so a test checks or
// waits before relying on what it holds.
OvenPublishing* Publishing(OvenHarness& h) { return h.mainWindow().findChild<OvenPublishing*>(); }

// Every supply usable, so that a zone starts and runs in the simulated oven.
void WriteUsableSetup(OvenHarness& h) {
  h.writeSetup([](TSetupRecord& r) {
    for (int n = 1; n <= kPsCount; ++n) {
      r.MaxVoltsTenths[n] = 100;
      r.SetVolts[n] = 3.0;
      r.Tolerance[n] = 0.1;
    }
  });
}

// A reading as a two-decimal display shows it.
bool InHundredths(double value) { return std::abs(value * 100 - std::nearbyint(value * 100)) < 1e-6; }

// For tests that build a publisher directly, without an ini file. Username, password and cafile
// keep their defaults, and the TLS tests fill them in afterwards.
MqttConfig Loopback(int port, const QString& ovenId) {
  MqttConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = port;
  config.ovenId = ovenId;
  return config;
}

// What a publisher reported so far, kept across takeReports().
struct Reports {
  MqttPublisher& publisher;
  QStringList all;
  // Takes the new reports over into all before searching, so a report that came during an earlier
  // poll is still found. An empty part matches each report, so any({}) serves to collect what is
  // left.
  bool any(const QString& part) {
    for (const QString& report : publisher.takeReports()) all << report;
    return !all.filter(part).isEmpty();
  }
};

// ReadMqttConfig on a thread of its own, waited for with a bound: a read stuck on a named
// pipe is released (its pipe opened for writing and closed again) so that the test fails
// instead of hanging.
MqttConfigRead ReadReleasingPipes(const QString& ini, const QStringList& pipes, bool* prompt) {
  MqttConfigRead read;
  // Set after read has been assigned, and atomic because the test's thread polls it while the
  // reader runs.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = ReadMqttConfig(ini, QStringLiteral("pc"));
    done = true;
  });
  *prompt = QTest::qWaitFor([&] { return done.load(); }, 10000);
  // Skipped when the read ended in time. Otherwise up to 100 rounds of 50 ms, about 5 s, try to
  // free the reader; *prompt already holds false by then, so a late release does not turn the
  // result into a pass.
  for (int i = 0; i < 100 && !done; ++i) {
    for (const QString& pipe : pipes) {
      // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for
      // reading, so this loop cannot hang itself. When the reader is waiting, the open lets it go
      // on and the close gives it end of file.
      const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    QTest::qWait(50);
  }
  // The join comes before read is returned: it makes the other thread's writes visible here, and
  // destroying a thread that is still joinable would end the program.
  reader.join();
  return read;
}
}  // namespace

class MqttTest : public QObject {
  Q_OBJECT

 private slots:
  void configurationRead_data();
  void configurationRead();
  void passwordFileReadableOnlyByOwnerAndGroup_data();
  void passwordFileReadableOnlyByOwnerAndGroup();
  void passwordIsTheFirstLineWhole_data();
  void passwordIsTheFirstLineWhole();
  void filesReadOnlyWhenOrdinaryAndSmall_data();
  void filesReadOnlyWhenOrdinaryAndSmall();
  void aFileNotUnderstoodIsNamedAtStart();
  void retainedStateWithEveryFieldAndEventsInOrder();
  void eventsInTheJournalsOrderAndStateStampedByItsCycle();
  void twoProgramsWithOneOvenIdEachSaySo();
  void aBrokerLostForLongRaisesAnAlarm();
  void killedProgramIsOfflineWithinTheKeepAlive();
  void orderlyCloseNamesTheZonesLeftPowered_data();
  void orderlyCloseNamesTheZonesLeftPowered();
  void presenceOfEveryVersionRead_data();
  void presenceOfEveryVersionRead();
  void brokerStoppedAndStartedAgain();
  void aBrokerThatAnswersLateIsReached_data();
  void aBrokerThatAnswersLateIsReached();
  void tlsWithTheBrokersCertificateAndAPassword();
  void unusableTlsNeverConnects_data();
  void unusableTlsNeverConnects();
};

// Rows with a problem leave ovenId empty and port 0, because the test returns before comparing
// them. Line numbers in the expected problems count from 1 and include the section line.
void MqttTest::configurationRead_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("problem");  // empty: understood
  QTest::addColumn<QString>("ovenId");
  QTest::addColumn<int>("port");
  QTest::newRow("as documented") << QByteArray("[mqtt]\nhost=broker.example      ; required\nport=8883 ; with cafile\noven_id=oven-07\n"
                                               "cafile=/etc/ssl/certs/ca.pem\n")
                                 << QString() << "oven-07" << 8883;
  // The test passes "pc oven/3" as the name to fall back on, so without oven_id the blank and the
  // slash become '-', giving "pc-oven-3". The port falls back to 1883, and blanks around '=' are
  // dropped.
  QTest::newRow("host only: defaults") << QByteArray("# lab broker\n[mqtt]\nhost = 10.0.0.5\n") << QString() << "pc-oven-3" << 1883;
  // This problem carries no line number, since a missing setting belongs to no line.
  QTest::newRow("no host") << QByteArray("[mqtt]\nport=1883\n") << "data/mqtt.ini not understood: host is missing" << QString() << 0;
  QTest::newRow("unknown setting") << QByteArray("[mqtt]\nhost=a\nhots=b\n") << "data/mqtt.ini not understood: line 3: unknown setting \"hots\"" << QString() << 0;
  QTest::newRow("before the section") << QByteArray("host=a\n[mqtt]\n") << "data/mqtt.ini not understood: line 1: a setting before the [mqtt] section" << QString() << 0;
  QTest::newRow("other section") << QByteArray("[broker]\nhost=a\n") << "data/mqtt.ini not understood: line 1: unknown section [broker]" << QString() << 0;
  QTest::newRow("port out of range") << QByteArray("[mqtt]\nhost=a\nport=70000\n") << "data/mqtt.ini not understood: line 3: port is not a number from 1 to 65535" << QString() << 0;
  // '#' is a wildcard and '/' separates levels in MQTT topics. The id becomes one level of
  // ruvalo/ovens/<id>/state, so either would change which topics it stands for.
  QTest::newRow("oven id with a wildcard") << QByteArray("[mqtt]\nhost=a\noven_id=ovens/#\n")
                                           << "data/mqtt.ini not understood: line 3: oven_id may hold letters, digits, '.', '_' and '-' only (at most 64)" << QString() << 0;
  QTest::newRow("not a setting") << QByteArray("[mqtt]\nhost=a\njust words\n") << "data/mqtt.ini not understood: line 3: not a setting (key=value)" << QString() << 0;
  QTest::newRow("password file without user") << QByteArray("[mqtt]\nhost=a\npassword_file=/x\n") << "data/mqtt.ini not understood: password_file without username" << QString() << 0;
}

void MqttTest::configurationRead() {
  QFETCH(QByteArray, text);
  QFETCH(QString, problem);
  QFETCH(QString, ovenId);
  QFETCH(int, port);
  QTemporaryDir dir;
  // kMqttConfigFile is looked up from the working directory, so each row moves into a fresh
  // directory and makes data there before writing the file.
  QDir::setCurrent(dir.path());
  QDir().mkdir(QStringLiteral("data"));
  QCOMPARE(ReadMqttConfig(kMqttConfigFile, QStringLiteral("pc oven/3")).config.has_value(), false);  // no file: off, no problem
  QVERIFY(ReadMqttConfig(kMqttConfigFile, QStringLiteral("pc")).problem.isEmpty());
  WriteFile(kMqttConfigFile, text);
  const MqttConfigRead read = ReadMqttConfig(kMqttConfigFile, QStringLiteral("pc oven/3"));
  QCOMPARE(read.problem, problem);
  // Checks that config and problem exclude each other once a file exists: understood means a
  // config and an empty problem, refused means a problem and no config.
  QCOMPARE(read.config.has_value(), problem.isEmpty());
  // Refused rows end here; going on would dereference an empty optional.
  if (!read.config) return;
  QCOMPARE(read.config->ovenId, ovenId);
  QCOMPARE(read.config->port, port);
  QCOMPARE(read.config->topic(QStringLiteral("state")), QStringLiteral("ruvalo/ovens/%1/state").arg(ovenId));
}

void MqttTest::passwordFileReadableOnlyByOwnerAndGroup_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("accepted");
  // The modes are octal. 0602 lets others write but not read and is refused as well, so the rule
  // covers more than the read bit.
  QTest::newRow("owner only") << 0600 << true;
  QTest::newRow("owner and group") << 0640 << true;
  QTest::newRow("everybody") << 0644 << false;
  QTest::newRow("others may write") << 0602 << false;
}

void MqttTest::passwordFileReadableOnlyByOwnerAndGroup() {
  QFETCH(int, mode);
  QFETCH(bool, accepted);
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secret"));
  WriteFile(secret, "s3cr3t-Pa55\n", mode);
  const QString ini = dir.filePath(QStringLiteral("mqtt.ini"));
  WriteFile(ini, QStringLiteral("[mqtt]\nhost=a\nusername=oven\npassword_file=%1\n").arg(secret).toUtf8());
  const MqttConfigRead read = ReadMqttConfig(ini, QStringLiteral("pc"));
  QCOMPARE(read.config.has_value(), accepted);
  // Checked for accepted and refused rows alike: no part of the password may turn up in a text
  // that goes to the user or the journal.
  QVERIFY(!read.problem.contains(QStringLiteral("s3cr3t")));
  if (accepted) {
    QCOMPARE(read.config->password, QStringLiteral("s3cr3t-Pa55"));
  } else {
    // The first arg() fills in both paths, the second prints the mode as three octal digits, so
    // 0644 appears as "644" and 0602 as "602".
    QCOMPARE(read.problem, QStringLiteral("%1 not understood: password_file %2 may be read by every user (mode %3); allow only its owner and group (chmod 640)")
                               .arg(ini, secret)
                               .arg(mode, 3, 8, QLatin1Char('0')));
  }
}

void MqttTest::passwordIsTheFirstLineWhole_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("password");
  // Only the line end is taken off: blanks and tabs at either end belong to the password, while CR
  // LF goes as a pair and whatever follows the first line is ignored.
  QTest::newRow("blanks kept") << QByteArray("  pass word \n") << "  pass word ";
  QTest::newRow("CR LF, a second line") << QByteArray("s3cr3t\r\nsecond line\r\n") << "s3cr3t";
  QTest::newRow("no line end") << QByteArray(" s3cr3t") << " s3cr3t";
  QTest::newRow("a tab at the end") << QByteArray("s3cr3t\t\n") << "s3cr3t\t";
}

void MqttTest::passwordIsTheFirstLineWhole() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, password);
  QTemporaryDir dir;
  const QString secret = dir.filePath(QStringLiteral("secret"));
  // Mode 0600 passes the permission check, so a failure in this test concerns the contents alone.
  WriteFile(secret, bytes, 0600);
  const QString ini = dir.filePath(QStringLiteral("mqtt.ini"));
  WriteFile(ini, QStringLiteral("[mqtt]\nhost=a\nusername=oven\npassword_file=%1\n").arg(secret).toUtf8());
  const MqttConfigRead read = ReadMqttConfig(ini, QStringLiteral("pc"));
  // Prints the reader's own reason on failure and stops before the empty config would be
  // dereferenced.
  QVERIFY2(read.config, qPrintable(read.problem));
  QCOMPARE(read.config->password, password);
}

// A named pipe in place of a file never holds up the start, a device is never read, a file
// larger than any such file is refused, and the password file is taken only as the file itself,
// of the program's user or root: each refused with the file named, publishing off.
void MqttTest::filesReadOnlyWhenOrdinaryAndSmall_data() {
  QTest::addColumn<QString>("which");  // "ini" or "password": the file put in the way
  QTest::addColumn<QString>("what");   // "pipe", "device", "large", "link", "foreign"
  QTest::addColumn<QString>("problem");  // %1: mqtt.ini, %2: the password file
  const QString password = QStringLiteral("%1 not understood: password_file %2");
  QTest::newRow("mqtt.ini a named pipe") << "ini" << "pipe" << "%1 is not a file";
  QTest::newRow("mqtt.ini a device") << "ini" << "device" << "%1 is not a file";
  // The two files have limits of their own: 65536 bytes for mqtt.ini and 4096 for the password
  // file.
  QTest::newRow("mqtt.ini too large") << "ini" << "large" << "%1 is larger than 65536 bytes";
  QTest::newRow("password a named pipe") << "password" << "pipe" << password + " is not a file";
  QTest::newRow("password a device") << "password" << "device" << password + " is not a file";  // /dev/zero itself
  QTest::newRow("password too large") << "password" << "large" << password + " is larger than 4096 bytes";
  QTest::newRow("password a symbolic link") << "password" << "link" << password + " is a symbolic link; name the file itself";
  QTest::newRow("password of another user") << "password" << "foreign"
                                            << password + " belongs to another user (uid 65534); it must belong to the user the program runs as, or to root";
}

void MqttTest::filesReadOnlyWhenOrdinaryAndSmall() {
  QFETCH(QString, which);
  QFETCH(QString, what);
  QFETCH(QString, problem);
  // Only root may give a file away, so this row is skipped for other users before anything is
  // created.
  if (what == QLatin1String("foreign") && ::geteuid() != 0) QSKIP("giving a file to another user needs root");
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("mqtt.ini"));
  const bool device = what == QLatin1String("device");
  // The password row names /dev/zero directly, since a link in the temporary directory would be
  // the case of the link row. mqtt.ini is reached through a link instead, which it may be.
  const QString secret = device && which != QLatin1String("ini") ? QStringLiteral("/dev/zero") : dir.filePath(QStringLiteral("secret"));
  const QString target = which == QLatin1String("ini") ? ini : secret;
  // When mqtt.ini itself is under test it is left out here, because mkfifo and link fail on a path
  // that already exists.
  if (which != QLatin1String("ini")) WriteFile(ini, QStringLiteral("[mqtt]\nhost=a\nusername=oven\npassword_file=%1\n").arg(secret).toUtf8());
  QStringList pipes;
  if (what == QLatin1String("pipe")) {
    QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    pipes << target;
  } else if (device && which == QLatin1String("ini")) {
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));  // mqtt.ini may be a link
  } else if (what == QLatin1String("large")) {
    // One comment line is 2 + 78 + 1 = 81 bytes, so 1000 of them and the 14 bytes before them make
    // 81014, above 65536. The settings are valid, which leaves the size as the only reason to
    // refuse. The password's 5000 bytes exceed 4096 in the same way.
    const QByteArray comment = "# " + QByteArray(78, 'x') + "\n";
    WriteFile(target, which == QLatin1String("ini") ? "[mqtt]\nhost=a\n" + comment.repeated(1000) : QByteArray(5000, 'p'), 0600);
  } else if (what == QLatin1String("link")) {
    // The link leads to a file with a permitted mode and a usable password, so the refusal can
    // only come from the link itself.
    WriteFile(dir.filePath(QStringLiteral("real")), "s3cr3t-Pa55\n", 0600);
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), target));
  } else if (what == QLatin1String("foreign")) {
    WriteFile(target, "s3cr3t-Pa55\n", 0600);
    QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
  }
  bool prompt = false;
  // For rows without a pipe the list is empty, and the call is simply a read with a time limit.
  const MqttConfigRead read = ReadReleasingPipes(ini, pipes, &prompt);
  QVERIFY2(prompt, "the read waited on a named pipe");
  QVERIFY(!read.config);
  // replace() is used rather than arg() because the mqtt.ini rows have no %2, and arg() would warn
  // about the missing marker.
  QCOMPARE(read.problem, QString(problem).replace(QLatin1String("%1"), ini).replace(QLatin1String("%2"), secret));
}

void MqttTest::aFileNotUnderstoodIsNamedAtStart() {
  OvenHarness h;
  h.writeSetup();
  h.writeDataFile(QStringLiteral("mqtt.ini"), {'h', 'o', 's', 't', '=', 'x', '\n'});
  // The start has to succeed although the file is refused: a mistake in mqtt.ini turns publishing
  // off, not the oven program.
  QVERIFY(h.start());
  QVERIFY(Publishing(h));
  // With no event recorded yet this gives an empty line, so the polling below compares against an
  // empty name instead of reading an empty optional.
  const auto latest = [] { return LatestConsequentialEvent().value_or(JournalLine{}); };
  QTRY_COMPARE_WITH_TIMEOUT(latest().event, QStringLiteral("Publishing problem"), 10000);
  // No publisher exists after a refusal, so code that uses publisher() must allow for null.
  QVERIFY(!Publishing(h)->publisher());
  QCOMPARE(latest().details, QStringLiteral("data/mqtt.ini not understood: line 1: a setting before the [mqtt] section; publishing is off"));
}

void MqttTest::retainedStateWithEveryFieldAndEventsInOrder() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  Received early(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(early.subscriber->subscribed(), 10000);
  OvenHarness h;
  h.writeSetup();
  const QByteArray ini = BrokerIni(broker.port(), QStringLiteral("oven-07"));
  h.writeDataFile(QStringLiteral("mqtt.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
  QVERIFY(h.start());
  QTRY_VERIFY_WITH_TIMEOUT(Publishing(h)->publisher(), 10000);  // once data/mqtt.ini has been read
  MqttPublisher* publisher = Publishing(h)->publisher();
  QTRY_VERIFY_WITH_TIMEOUT(publisher->connected(), 10000);
  h.runCycle();
  RecordEvent(EventKind::ZoneTripped, 2, 8, QStringLiteral("PS 8 read 3.05 V, set 3.00 +/- 0.05"));
  const JournalLine trip = LatestConsequentialEvent().value_or(JournalLine{});
  QCOMPARE(trip.event, QStringLiteral("Zone tripped"));
  QVERIFY(h.fireTimer(h.control<QTimer>(QStringLiteral("PublishingTimer"))));
  for (int i = 0; i < 300; ++i) RecordEvent(EventKind::SettingsChanged, 1 + i % 3, 0, QStringLiteral("change %1").arg(i));
  const auto settingsChanged = [&early] {
    const std::vector<QByteArray> events = early.payloads(QStringLiteral("ruvalo/ovens/oven-07/events"));
    return std::count_if(events.begin(), events.end(), [](const QByteArray& e) { return e.contains("\"Settings changed\""); });
  };
  QTRY_VERIFY_WITH_TIMEOUT(settingsChanged() >= 300, 20000);

  // Events: each as JSON, in the order recorded, from the run's first, recorded before
  // publishing started.
  const QJsonObject first = QJsonDocument::fromJson(early.payloads(QStringLiteral("ruvalo/ovens/oven-07/events")).front()).object();
  QCOMPARE(first.value(QStringLiteral("event")).toString(), QStringLiteral("Program started"));
  int next = 0;
  for (const QByteArray& payload : early.payloads(QStringLiteral("ruvalo/ovens/oven-07/events"))) {
    const QJsonObject event = QJsonDocument::fromJson(payload).object();
    if (event.value(QStringLiteral("event")).toString() != QStringLiteral("Settings changed")) continue;
    QCOMPARE(event.value(QStringLiteral("details")).toString(), QStringLiteral("change %1").arg(next));
    QCOMPARE(event.value(QStringLiteral("zone")).toInt(), 1 + next % 3);
    QVERIFY(QDateTime::fromString(event.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
    ++next;
  }
  QCOMPARE(next, 300);

  // A subscriber that comes later gets the retained state and presence.
  Received late(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(!late.last(QStringLiteral("ruvalo/ovens/oven-07/state")).isEmpty(), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(late.last(QStringLiteral("ruvalo/ovens/oven-07/online")), QByteArray("true"), 10000);
  const QJsonObject state = QJsonDocument::fromJson(late.last(QStringLiteral("ruvalo/ovens/oven-07/state"))).object();
  for (const char* key : {"zones", "oven", "vpp", "logging", "guarded", "latest_trip", "run", "updated"}) QVERIFY2(state.contains(QLatin1String(key)), key);
  QVERIFY(state.value(QStringLiteral("run")).isNull());  // no run in progress
  const QJsonObject latestTrip = state.value(QStringLiteral("latest_trip")).toObject();
  QCOMPARE(latestTrip.value(QStringLiteral("event")).toString(), trip.event);
  QCOMPARE(latestTrip.value(QStringLiteral("zone")).toInt(), trip.zone);
  QCOMPARE(latestTrip.value(QStringLiteral("supply")).toInt(), trip.supply);
  QCOMPARE(latestTrip.value(QStringLiteral("reason")).toString(), trip.details);
  QCOMPARE(QDateTime::fromString(latestTrip.value(QStringLiteral("time")).toString(), Qt::ISODate), trip.when);
  QVERIFY(QDateTime::fromString(state.value(QStringLiteral("updated")).toString(), Qt::ISODate).isValid());
  QVERIFY(state.value(QStringLiteral("updated")).toString().endsWith(QLatin1Char('Z')));
  const QJsonObject oven = state.value(QStringLiteral("oven")).toObject();
  for (const char* key : {"temperature", "set_temperature", "control", "over_temperature", "fault"}) QVERIFY2(oven.contains(QLatin1String(key)), key);
  const QJsonArray zones = state.value(QStringLiteral("zones")).toArray();
  QCOMPARE(zones.size(), 3);
  int supplies = 0;
  for (const QJsonValue& zone : zones) {
    for (const char* key : {"name", "state", "powered", "supplies"}) QVERIFY2(zone.toObject().contains(QLatin1String(key)), key);
    QCOMPARE(zone.toObject().value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
    QCOMPARE(zone.toObject().value(QStringLiteral("powered")).toBool(), false);
    for (const QJsonValue& supply : zone.toObject().value(QStringLiteral("supplies")).toArray()) {
      for (const char* key : {"ps", "name", "enabled", "set_v", "tolerance_v", "read_v", "read_a"})
        QVERIFY2(supply.toObject().contains(QLatin1String(key)), key);
      QVERIFY(supply.toObject().value(QStringLiteral("read_v")).isDouble());  // read in the cycle just run
      for (const char* key : {"read_v", "read_a"})
        QVERIFY2(InHundredths(supply.toObject().value(QLatin1String(key)).toDouble()), qPrintable(QJsonDocument(supply.toObject()).toJson()));
      ++supplies;
    }
  }
  QCOMPARE(supplies, 15);
}

// An event recorded on another thread (as supervision's are) and then one on the window's
// thread go out in that order, although the first reaches the window's thread later; a state
// sent again while no monitoring cycle has run keeps the clock of the last cycle.
void MqttTest::eventsInTheJournalsOrderAndStateStampedByItsCycle() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  Received watcher(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(watcher.subscriber->subscribed(), 10000);
  OvenHarness h;
  h.writeSetup();
  const QByteArray ini = BrokerIni(broker.port(), QStringLiteral("oven-order"));
  h.writeDataFile(QStringLiteral("mqtt.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
  QVERIFY(h.start());
  QTRY_VERIFY_WITH_TIMEOUT(Publishing(h)->publisher() && Publishing(h)->publisher()->connected(), 10000);
  std::thread([] { RecordEvent(EventKind::SettingsChanged, 1, 0, QStringLiteral("first, elsewhere")); }).join();
  RecordEvent(EventKind::SettingsChanged, 2, 0, QStringLiteral("second, here"));
  const QString events = QStringLiteral("ruvalo/ovens/oven-order/events");
  QStringList details;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        details.clear();
        for (const QByteArray& payload : watcher.payloads(events)) {
          const QJsonObject event = QJsonDocument::fromJson(payload).object();
          if (event.value(QStringLiteral("event")).toString() == QStringLiteral("Settings changed"))
            details << event.value(QStringLiteral("details")).toString();
        }
        return details.size() >= 2;
      }(),
      10000);
  QCOMPARE(details, (QStringList{QStringLiteral("first, elsewhere"), QStringLiteral("second, here")}));

  const QString state = QStringLiteral("ruvalo/ovens/oven-order/state");
  QTRY_VERIFY_WITH_TIMEOUT(!watcher.payloads(state).empty(), 10000);
  h.runCycle();
  const QDateTime measured = CurrentClock().Now();
  h.clock().Advance(30000);  // no cycle for 30 s: the state is sent again, as it was measured
  const std::size_t sent = watcher.payloads(state).size();
  QVERIFY(h.fireTimer(h.control<QTimer>(QStringLiteral("PublishingTimer"))));
  QTRY_VERIFY_WITH_TIMEOUT(watcher.payloads(state).size() > sent, 10000);
  const QJsonObject stamped = QJsonDocument::fromJson(watcher.last(state)).object();
  const QDateTime updated = QDateTime::fromString(stamped.value(QStringLiteral("updated")).toString(), Qt::ISODate);
  QVERIFY(updated.isValid());
  QVERIFY(stamped.value(QStringLiteral("status_number")).toDouble() >= 1);  // the status it was made from
  QVERIFY2(qAbs(updated.secsTo(measured)) <= 1, qPrintable(updated.toString(Qt::ISODate) + " " + measured.toString(Qt::ISODate)));
}

// Two programs given the same oven_id each report the other, once; a program started again
// after its last run does not take that run's session, left retained, for another program.
void MqttTest::twoProgramsWithOneOvenIdEachSaySo() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  const MqttConfig config = Loopback(broker.port(), QStringLiteral("oven-twice"));
  const QString conflict = QStringLiteral("another program publishes as oven_id \"oven-twice\"");
  {
    MqttPublisher earlierRun(config);
    QTRY_VERIFY_WITH_TIMEOUT(earlierRun.connected(), 10000);
    Reports quiet{earlierRun, {}};
    QTest::qWait(300);  // its own session comes back to it: no report
    QVERIFY2(!quiet.any(conflict), qPrintable(quiet.all.join('\n')));
  }
  MqttPublisher first(config);
  QTRY_VERIFY_WITH_TIMEOUT(first.connected(), 10000);
  Reports firstSaid{first, {}};
  QTest::qWait(500);  // the earlier run's retained session has come and been let be
  QVERIFY2(!firstSaid.any(conflict), qPrintable(firstSaid.all.join('\n')));

  MqttPublisher second(config);
  Reports secondSaid{second, {}};
  QTRY_VERIFY_WITH_TIMEOUT(firstSaid.any(conflict), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(secondSaid.any(conflict), 10000);
  QTest::qWait(500);
  firstSaid.any(conflict);
  secondSaid.any(conflict);
  QCOMPARE(firstSaid.all.filter(conflict).size(), 1);
  QCOMPARE(secondSaid.all.filter(conflict).size(), 1);
}

// A broker not reached for 30 s raises supervision's publishing-lost alarm (a reconnection
// within that time is no loss); reached again, the alarm clears.
void MqttTest::aBrokerLostForLongRaisesAnAlarm() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  OvenHarness h;
  h.writeSetup();
  const QByteArray ini = BrokerIni(broker.port(), QStringLiteral("oven-lost"));
  h.writeDataFile(QStringLiteral("mqtt.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
  QVERIFY(h.start());
  QTRY_VERIFY_WITH_TIMEOUT(Publishing(h)->publisher() && Publishing(h)->publisher()->connected(), 10000);
  QTimer* publishing = h.control<QTimer>(QStringLiteral("PublishingTimer"));
  const auto lost = [] {
    for (const Alarm& a : CurrentAlarms().alarms)
      if (a.kind == AlarmKind::PublishingLost && a.active) return true;
    return false;
  };
  QVERIFY(h.fireTimer(publishing));
  broker.stop();
  QTRY_VERIFY_WITH_TIMEOUT(!Publishing(h)->publisher()->connected(), 10000);
  h.clock().Advance(OvenPublishing::kLostAfterMs - 1000);
  QVERIFY(h.fireTimer(publishing));
  QVERIFY(!lost());
  h.clock().Advance(2000);
  QVERIFY(h.fireTimer(publishing));
  QVERIFY(lost());
  QVERIFY(broker.start());
  QTRY_VERIFY_WITH_TIMEOUT(Publishing(h)->publisher()->connected(), 30000);
  QVERIFY(h.fireTimer(publishing));
  QVERIFY(!lost());
}

void MqttTest::killedProgramIsOfflineWithinTheKeepAlive() {
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  Received watcher(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(watcher.subscriber->subscribed(), 10000);
  QProcess probe;
  probe.start(QStringLiteral(MQTT_PROBE), {QString::number(broker.port()), QStringLiteral("oven-kill")});
  QVERIFY(probe.waitForReadyRead(20000));
  QCOMPARE(probe.readAll(), QByteArray("ready\n"));
  const QString online = QStringLiteral("ruvalo/ovens/oven-kill/online");
  QTRY_COMPARE_WITH_TIMEOUT(watcher.last(online), OnlinePresence(), 10000);
  QElapsedTimer since;
  since.start();
  ::kill(pid_t(probe.processId()), SIGKILL);
  probe.waitForFinished(5000);
  QTRY_VERIFY_WITH_TIMEOUT(watcher.last(online) != OnlinePresence(), int(MqttPublisher::kKeepAliveS * 1500 + 2000));
  QVERIFY(since.elapsed() <= MqttPublisher::kKeepAliveS * 1500);
  QCOMPARE(watcher.last(online), QByteArray(R"({"ended":"lost","online":false})"));
  QCOMPARE(PresenceOf(watcher.last(online)), (Presence{false, Ending::Lost, {}}));
}

// The program's orderly end (its window closed, the close question answered "close anyway"):
// the events of the close and a last state as the oven is left go out, then the retained
// presence names the zones left powered; the broker sends no will.
void MqttTest::orderlyCloseNamesTheZonesLeftPowered_data() {
  QTest::addColumn<bool>("zoneRunning");
  QTest::addColumn<QByteArray>("presence");
  QTest::newRow("zone 1 left running") << true << QByteArray(R"({"ended":"orderly","left_on":[1],"online":false})");
  QTest::newRow("all off") << false << QByteArray(R"({"ended":"orderly","left_on":[],"online":false})");
}

void MqttTest::orderlyCloseNamesTheZonesLeftPowered() {
  QFETCH(bool, zoneRunning);
  QFETCH(QByteArray, presence);
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  Received watcher(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(watcher.subscriber->subscribed(), 10000);
  const QString topic = QStringLiteral("ruvalo/ovens/oven-close/%1");
  {
    OvenHarness h;
    WriteUsableSetup(h);
    const QByteArray ini = BrokerIni(broker.port(), QStringLiteral("oven-close"));
    h.writeDataFile(QStringLiteral("mqtt.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    QVERIFY(h.start());
    QTRY_VERIFY_WITH_TIMEOUT(Publishing(h)->publisher() && Publishing(h)->publisher()->connected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(topic.arg(QStringLiteral("online"))), OnlinePresence(), 10000);
    if (zoneRunning) {
      Controls.ZoneStartStopBtns[1]->click();
      QVERIFY(Sv().ZoneRunning[1]);
    }
    h.answerQuestions(Answer::Yes);  // close and leave it running
    QVERIFY(h.close());
  }  // the program's end, publishing's with it
  QTRY_COMPARE_WITH_TIMEOUT(watcher.last(topic.arg(QStringLiteral("online"))), presence, 10000);
  const QByteArray lastState = watcher.last(topic.arg(QStringLiteral("state")));
  const QJsonObject state = QJsonDocument::fromJson(lastState).object();
  const QJsonObject zone1 = state.value(QStringLiteral("zones")).toArray().at(0).toObject();
  QCOMPARE(zone1.value(QStringLiteral("powered")).toBool(), zoneRunning);
  QCOMPARE(zone1.value(QStringLiteral("state")).toString(), zoneRunning ? QStringLiteral("running") : QStringLiteral("stopped"));
  // In order: the close's event and the last state before the presence that ends the run.
  const auto isEnd = [&](const QByteArray& p) { return p == presence; };
  const auto isClosed = [](const QByteArray& p) { return QJsonDocument::fromJson(p).object().value(QStringLiteral("event")).toString() == QStringLiteral("Program closed"); };
  const auto isLastState = [&](const QByteArray& p) { return p == lastState; };
  const int end = watcher.indexOf(topic.arg(QStringLiteral("online")), isEnd);
  QVERIFY(watcher.indexOf(topic.arg(QStringLiteral("events")), isClosed) >= 0);
  QVERIFY(watcher.indexOf(topic.arg(QStringLiteral("events")), isClosed) < end);
  QVERIFY(watcher.indexOf(topic.arg(QStringLiteral("state")), isLastState) < end);
  // A subscriber that comes later reads the same end.
  Received late(broker.port());
  QTRY_COMPARE_WITH_TIMEOUT(late.last(topic.arg(QStringLiteral("online"))), presence, 10000);
}

// The presence as this version writes it and as earlier versions wrote it (a plain true or
// false), and what is not a presence at all.
void MqttTest::presenceOfEveryVersionRead_data() {
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<bool>("understood");
  QTest::addColumn<bool>("online");
  QTest::addColumn<int>("ended");  // -1: not said, else Ending
  QTest::addColumn<QList<int>>("leftOn");
  const int orderly = int(Ending::Orderly), lost = int(Ending::Lost);
  QTest::newRow("running") << OnlinePresence() << true << true << -1 << QList<int>{};
  QTest::newRow("orderly, zones left on") << OrderlyEndPresence({1, 3}) << true << false << orderly << QList<int>{1, 3};
  QTest::newRow("orderly, all off") << OrderlyEndPresence({}) << true << false << orderly << QList<int>{};
  QTest::newRow("the last will") << LostPresence() << true << false << lost << QList<int>{};
  QTest::newRow("earlier version: true") << QByteArray("true\n") << true << true << -1 << QList<int>{};
  QTest::newRow("earlier version: false") << QByteArray("false") << true << false << -1 << QList<int>{};
  QTest::newRow("running, with more said") << QByteArray(R"({"online":true,"session":"a1"})") << true << true << -1 << QList<int>{};
  QTest::newRow("an ending not known") << QByteArray(R"({"online":false,"ended":"moved"})") << true << false << -1 << QList<int>{};
  QTest::newRow("a zone that is none") << QByteArray(R"({"online":false,"ended":"orderly","left_on":[4]})") << false << false << -1 << QList<int>{};
  QTest::newRow("left_on not a list") << QByteArray(R"({"online":false,"ended":"orderly","left_on":"1"})") << false << false << -1 << QList<int>{};
  QTest::newRow("online not a boolean") << QByteArray(R"({"online":"yes"})") << false << false << -1 << QList<int>{};
  QTest::newRow("not JSON") << QByteArray("up") << false << false << -1 << QList<int>{};
}

void MqttTest::presenceOfEveryVersionRead() {
  QFETCH(QByteArray, payload);
  QFETCH(bool, understood);
  QFETCH(bool, online);
  QFETCH(int, ended);
  QFETCH(QList<int>, leftOn);
  const std::optional<Presence> presence = PresenceOf(payload);
  QCOMPARE(presence.has_value(), understood);
  if (!presence) return;
  QCOMPARE(presence->online, online);
  QCOMPARE(presence->ended.has_value() ? int(*presence->ended) : -1, ended);
  QCOMPARE(QList<int>(presence->leftOn.begin(), presence->leftOn.end()), leftOn);
}

// The broker goes away while the program publishes: publishing never waits, the loss beyond
// the queue is reported once, and once the broker is back the state and new events arrive.
void MqttTest::brokerStoppedAndStartedAgain() {
  // The queue of 1100 goes out once the broker is back: generous for a loaded machine and the
  // thread sanitizer's run, never waited for by a run that passes.
  constexpr int kBackTimeoutMs = 90000;
  REQUIRE_MOSQUITTO();
  TestBroker broker;
  QVERIFY(broker.start());
  MqttConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = broker.port();
  config.ovenId = QStringLiteral("oven-restart");
  MqttPublisher publisher(config);
  publisher.publishState(R"({"n":0})");
  // waiting() at 0 means that the first state has left, so the queue is empty before the outage
  // begins.
  QTRY_VERIFY_WITH_TIMEOUT(publisher.connected() && publisher.waiting() == 0, 10000);
  broker.stop();
  // The publisher must have noticed the loss, or the first events below might still be treated as
  // sendable instead of piling up.
  QTRY_VERIFY_WITH_TIMEOUT(!publisher.connected(), 10000);

  QElapsedTimer longest;
  qint64 worst = 0;
  // 200 events more than the queue holds, so it is certain to overflow while the broker is away.
  for (std::size_t i = 0; i < MqttPublisher::kQueueLimit + 200; ++i) {
    longest.start();
    publisher.publishEvent(QStringLiteral(R"({"n":%1})").arg(i).toUtf8());
    if (i % 100 == 0) publisher.publishState(QStringLiteral(R"({"n":%1})").arg(i).toUtf8());
    // Covers the event and, each hundredth time, the state as well; the slowest single round
    // counts, since an average would hide one long wait.
    worst = std::max(worst, longest.nsecsElapsed());
  }
  // The limit is 20 ms, written in nanoseconds.
  QVERIFY2(worst < 20'000'000, qPrintable(QString::number(worst)));  // never waits for the network
  // Messages already handed over for sending can be waiting besides the queued ones, hence the
  // allowance of kInFlight.
  QVERIFY(publisher.waiting() <= MqttPublisher::kQueueLimit + std::size_t(MqttPublisher::kInFlight));
  std::vector<QString> reports = publisher.takeReports();
  const auto losses = std::count_if(reports.begin(), reports.end(), [](const QString& r) { return r.contains(QStringLiteral("the oldest are dropped")); });
  // Many events were dropped, yet one report is expected: a report for each would flood the
  // journal during a long outage.
  QCOMPARE(losses, 1);

  // The publisher still holds the port from its config, so the broker has to come back on the same
  // one.
  QVERIFY(broker.start());
  Received watcher(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kBackTimeoutMs);
  // States were published at 0, 100, 200 and so on, and 1100 is the last such number below
  // kQueueLimit + 200. Changing the limit or the step changes this expectation.
  QTRY_COMPARE_WITH_TIMEOUT(watcher.last(QStringLiteral("ruvalo/ovens/oven-restart/state")), QByteArray(R"({"n":1100})"), kBackTimeoutMs);
  QTRY_VERIFY_WITH_TIMEOUT(watcher.subscriber->subscribed(), 10000);
  // The backlog has to be gone and the watcher subscribed before the next event, so that this
  // event is the last one on the topic.
  QTRY_VERIFY_WITH_TIMEOUT(publisher.waiting() == 0, kBackTimeoutMs);
  publisher.publishEvent(R"({"after":true})");
  QTRY_COMPARE_WITH_TIMEOUT(watcher.last(QStringLiteral("ruvalo/ovens/oven-restart/events")), QByteArray(R"({"after":true})"), 10000);
}

// A broker that is not there yet when the program starts (a broker on the same PC started
// after it, at boot), or a listener that answers nonsense first (an error after which
// libmosquitto gives its client up): the publisher and the fleet's subscriber both reach the
// broker once it answers, and the state goes out.
void MqttTest::aBrokerThatAnswersLateIsReached_data() {
  QTest::addColumn<bool>("nonsenseFirst");
  QTest::newRow("nothing listening yet") << false;
  QTest::newRow("nonsense first") << true;
}

void MqttTest::aBrokerThatAnswersLateIsReached() {
  constexpr int kReachedMs = 40000;  // the longest pause between attempts is 10 s
  REQUIRE_MOSQUITTO();
  QFETCH(bool, nonsenseFirst);
  // The port is known before the broker runs, which lets the publisher, the watcher and the
  // nonsense listener be given it beforehand.
  TestBroker broker;  // not started yet
  std::optional<LoopbackListener> nonsense;
  if (nonsenseFirst) nonsense.emplace(broker.port(), LoopbackListener::Mode::Nonsense);
  QVERIFY(!nonsense || nonsense->listening());
  MqttPublisher publisher(Loopback(broker.port(), QStringLiteral("oven-late")));
  // Published with nothing to connect to; the state must be kept until the broker answers, and it
  // is not published again.
  publisher.publishState(R"({"n":1})");
  Received watcher(broker.port());
  Reports reports{publisher, {}};
  if (nonsense) QTRY_VERIFY_WITH_TIMEOUT(nonsense->answered() >= 2, 20000);  // the publisher's and the watcher's
  else QTRY_VERIFY2_WITH_TIMEOUT(reports.any(QStringLiteral("cannot be reached")), qPrintable(reports.all.join('|')), 20000);
  // Closes the listener and frees the port, which the broker needs in order to start.
  nonsense.reset();
  QVERIFY(broker.start());
  QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), kReachedMs);
  QTRY_VERIFY_WITH_TIMEOUT(watcher.subscriber->subscribed(), kReachedMs);
  QTRY_COMPARE_WITH_TIMEOUT(watcher.last(QStringLiteral("ruvalo/ovens/oven-late/state")), QByteArray(R"({"n":1})"), kReachedMs);
  // Collects the reports that came since the last poll; the result is not needed.
  reports.any({});
  // At most one rather than exactly one, because the row with the nonsense listener does not wait
  // for this report and may have none.
  QVERIFY2(reports.all.filter(QStringLiteral("cannot be reached")).size() <= 1, qPrintable(reports.all.join('|')));  // once per outage
}

// TLS as asked for: a broker whose certificate the cafile holds, wanting a password (with
// blanks in it, sent whole): the publisher and a subscriber connect, and the state arrives.
void MqttTest::tlsWithTheBrokersCertificateAndAPassword() {
  REQUIRE_MOSQUITTO();
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  const QString passwd = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
  if (openssl.isEmpty() || passwd.isEmpty()) QSKIP("openssl or mosquitto_passwd is not installed");
  QTemporaryDir dir;
  const QString cert = dir.filePath(QStringLiteral("broker.pem"));
  const QString key = dir.filePath(QStringLiteral("broker.key"));
  const QString passwords = dir.filePath(QStringLiteral("passwords"));
  // The blanks at both ends would show up as a refused login if any step trimmed the password.
  const QString password = QStringLiteral(" s3cr3t Pa55 ");
  QCOMPARE(QProcess::execute(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")}),
           0);
  QCOMPARE(QProcess::execute(passwd, {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QStringLiteral("oven"), password}), 0);
  // mosquitto started by root reads its files as the user mosquitto
  for (const QString& path : {dir.path(), cert, key, passwords})
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ReadGroup | (path == dir.path() ? QFile::ExeOther | QFile::ExeGroup : QFile::Permissions()));
  TestBroker broker;
  // With anonymous access off, being connected shows that the username and the whole password
  // arrived.
  QVERIFY(broker.start(QStringLiteral("certfile %1\nkeyfile %2\npassword_file %3\nallow_anonymous false\n").arg(cert, key, passwords)));
  MqttConfig config = Loopback(broker.port(), QStringLiteral("oven-tls"));
  config.username = QStringLiteral("oven");
  config.password = password;
  config.cafile = cert;
  MqttPublisher publisher(config);
  publisher.publishState(R"({"tls":true})");
  QTRY_VERIFY_WITH_TIMEOUT(publisher.connected(), 20000);
  // mutex and state stand before watcher so that they outlive it: its callback writes to them by
  // reference.
  std::mutex mutex;
  QByteArray state;
  MqttSubscriber watcher(config, QStringLiteral("ruvalo/ovens/oven-tls/state"), [&](const QString&, const QByteArray& payload, bool) {
    std::lock_guard lock(mutex);
    state = payload;
  });
  // Copies the payload under the lock, as the polling below runs while the callback may be
  // writing.
  const auto received = [&] {
    std::lock_guard lock(mutex);
    return state;
  };
  QTRY_COMPARE_WITH_TIMEOUT(received(), QByteArray(R"({"tls":true})"), 20000);
}

// TLS asked for with a cafile that cannot be used: no connection at all (the listener sees
// none, so neither the username nor the password ever left), one report naming the file, and
// publishing off.
void MqttTest::unusableTlsNeverConnects_data() {
  QTest::addColumn<QByteArray>("contents");  // empty: no file
  QTest::addColumn<QString>("problem");      // %1: the cafile
  QTest::newRow("missing") << QByteArray() << "cafile %1 cannot be read: No such file or directory; publishing is off";
  QTest::newRow("not a certificate") << QByteArray("a note, not a certificate\n")
                                     << "cafile %1 cannot be used: it holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\"); publishing is off";
  // It has the PEM markers but no usable certificate between them, so looking for the markers
  // alone would not be enough to refuse it.
  QTest::newRow("a damaged certificate") << QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
                                         << "cafile %1 cannot be used: it holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\"); publishing is off";
}

void MqttTest::unusableTlsNeverConnects() {
  QFETCH(QByteArray, contents);
  QFETCH(QString, problem);
  QTemporaryDir dir;
  const QString cafile = dir.filePath(QStringLiteral("ca.pem"));
  // The row without contents writes nothing, so the path names a file that does not exist.
  if (!contents.isEmpty()) WriteFile(cafile, contents);
  // Port 0 lets the system choose a free one, which is then read back for the config.
  LoopbackListener listener(0, LoopbackListener::Mode::Silent);
  QVERIFY(listener.listening());
  MqttConfig config = Loopback(listener.port(), QStringLiteral("oven-tls"));
  config.username = QStringLiteral("oven");
  config.password = QStringLiteral("s3cr3t-Pa55");
  config.cafile = cafile;
  // Declared outside the block because the reports are needed after the publisher is gone.
  QStringList all;
  {
    MqttPublisher publisher(config);
    publisher.publishState(R"({"n":1})");
    publisher.publishEvent(R"({"e":1})");
    Reports reports{publisher, {}};
    // Ends on either outcome, so a connection that should not exist fails the test at once instead
    // of after 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(reports.any(QStringLiteral("cafile ") + cafile) || listener.connectionWaiting(), 10000);
    all = reports.all;
  }  // its threads have ended: a connection it made is waiting at the listener
  QVERIFY2(!listener.connectionWaiting(), "a connection without TLS");
  // Compares the whole list: one report in total, although both a state and an event were
  // published.
  QCOMPARE(all, QStringList{problem.arg(cafile)});
}

// Supplies main() and runs the private slots. The moc output is included below because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(MqttTest)
#include "test_mqtt.moc"
