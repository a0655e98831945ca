// oven-guard as a process beside a stand-in program on a fake board tree (regular files for
// the boards' resource files): a program killed outright leaves the oven in its safe state
// within a bounded time, and the guard records that; an orderly close leaves every output as it was; a guard that cannot
// open the boards keeps the program from starting.
#include "FakeBoardTree.h"
#include "guard/Guard.h"
#include "io/Boards.h"
#include "io/PciSysfs.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <cerrno>
#include <cstdlib>

namespace {
const QString kIn = QLatin1String(FakeBoardTree::kInputSlot);
const QString kOut = QLatin1String(FakeBoardTree::kOutputSlot);
constexpr int kBoundMs = 10000;  // bound on every wait for a child process

// Every output register, as the resource files hold them.
struct Outputs {
  QByteArray dac;       // output board registers, channels 0..15 as words
  QByteArray adcOut;    // input board offsets 12..15: PS11 and PS12
  uint8_t portA = 0;
  bool operator==(const Outputs&) const = default;
};

struct GuardedOven {
  FakeBoardTree tree;
  QTemporaryDir work;
  QProcess program;
  qint64 guardPid = 0;
  QByteArray said;

  GuardedOven() {
    tree.addOven();
    // Distinct calibration zero bytes, so a calibrated zero is told from a plain 0.
    QByteArray calibration(pci::kPortsPerRegion, '\0');
    for (int channel = 0; channel < 16; ++channel) calibration[2 * channel] = static_cast<char>(3 + channel);
    tree.setPortBytes(kOut, sysfs::kCalibrationBar, 0, calibration);
    TSetupRecord record;
    FillSetupDefaults(record);
    for (int n = 1; n <= kPsCount; ++n) record.MaxVoltsTenths[n] = 100;
    const std::vector<uint8_t> bytes = EncodeSetup(record);
    QDir(work.path()).mkpath(QStringLiteral("data"));
    QFile setup(work.filePath(QStringLiteral("data/kalvix.ini")));
    setup.open(QIODevice::WriteOnly);
    setup.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // Starts the program; true once it runs with its guard.
  bool start(const QString& guardDevices = {}) {
    QStringList args = {QStringLiteral(OVEN_GUARD), tree.devicesDir(), tree.lockdownFile()};
    if (!guardDevices.isEmpty()) args << guardDevices;
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(GUARDED_PROGRAM), args);
    QElapsedTimer since;
    since.start();
    while (!said.contains("running ") || !said.endsWith('\n')) {
      if (since.elapsed() > kBoundMs || !program.waitForReadyRead(kBoundMs)) {
        said += program.readAll();
        return false;
      }
      said += program.readAll();
    }
    guardPid = said.mid(said.indexOf("running ") + 8).trimmed().toLongLong();
    return guardPid > 0;
  }

  Outputs outputs() const {
    const QByteArray in = tree.read(kIn, QStringLiteral("resource%1").arg(sysfs::kBaseBar));
    return {tree.read(kOut, QStringLiteral("resource%1").arg(sysfs::kBaseBar)).left(32), in.mid(adc::kAnalogOut0, 4),
            static_cast<uint8_t>(in.at(adc::kPortA))};
  }

  // The safe state: every supply's channel at its calibrated zero, channel 0 (the oven) at the
  // Off value, PS11 and PS12 at 0, V++ off and the alarm asserted, the other bits as they
  // were. Channels 8 and 9 carry no supply (PS11 and PS12 are on the input board).
  Outputs safe(const Outputs& before) const {
    Outputs s = before;
    for (int channel = 0; channel < 16; ++channel) {
      if (channel == 8 || channel == 9) continue;
      s.dac[2 * channel] = static_cast<char>(3 + channel);
      s.dac[2 * channel + 1] = 0;
    }
    s.adcOut = QByteArray(4, '\0');
    s.portA = static_cast<uint8_t>((before.portA | VppLine) & ~AlarmLine);
    return s;
  }

  bool guardEnded() const { return kill(static_cast<pid_t>(guardPid), 0) != 0 && errno == ESRCH; }
  QString guardLog() const {
    QFile log(work.filePath(kGuardLogPath));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
  QString journalPath() const { return work.filePath(kJournalFile); }
  std::vector<JournalLine> journal() const { return ReadJournal(journalPath(), kRecentEventLimit); }
};
}  // namespace

class GuardProcessTest : public QObject {
  Q_OBJECT
 private slots:
  // The record goes to the program's event journal; a program killed before it had started
  // its journal (here: the file taken away) leaves the record in a line of its own instead.
  void killedProgramLeavesTheSafeState_data() {
    QTest::addColumn<bool>("journalExists");
    QTest::newRow("journal") << true;
    QTest::newRow("no journal") << false;
  }
  void killedProgramLeavesTheSafeState() {
    QFETCH(bool, journalExists);
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const std::vector<JournalLine> journalBefore = oven.journal();
    QVERIFY(!journalBefore.empty());
    if (!journalExists) QVERIFY(QFile::remove(oven.journalPath()));
    const Outputs on = oven.outputs();
    const Outputs safe = oven.safe(on);
    QVERIFY(on.portA & AlarmLine);
    QVERIFY(!(on.portA & VppLine));
    QVERIFY(on != safe);

    QElapsedTimer sinceKill;
    kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
    sinceKill.start();
    while (oven.outputs() != safe && sinceKill.elapsed() < kBoundMs) usleep(500);
    const qint64 toSafe = sinceKill.elapsed();
    const Outputs after = oven.outputs();
    QCOMPARE(after.dac.toHex(' '), safe.dac.toHex(' '));
    QCOMPARE(after.adcOut.toHex(' '), safe.adcOut.toHex(' '));
    QCOMPARE(after.portA, safe.portA);
    qInfo("kill to safe state: %lld ms", static_cast<long long>(toSafe));

    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
    QCOMPARE(oven.outputs(), safe);
    const QString expected = QStringLiteral("Guard set the safe state: program ended without an orderly close: "
                                            "every supply set to 0 V, oven set point Off, V++ off, alarm on");
    if (!journalExists) {
      QVERIFY(!QFile::exists(oven.journalPath()));
      QCOMPARE(oven.guardLog().count(QLatin1Char('\n')), 1);
      QVERIFY2(oven.guardLog().endsWith(expected + QLatin1Char('\n')), qPrintable(oven.guardLog()));
      return;
    }
    QVERIFY(!QFile::exists(oven.work.filePath(kGuardLogPath)));
    const std::vector<JournalLine> journal = oven.journal();
    QCOMPARE(journal.size(), journalBefore.size() + 1);
    QCOMPARE(journal.back().event + QStringLiteral(": ") + journal.back().details, expected);
    QVERIFY(std::abs(journal.back().when.secsTo(QDateTime::currentDateTime())) < 60);
  }

  void orderlyCloseLeavesTheOutputs() {
    GuardedOven oven;
    QVERIFY2(oven.start(), oven.said.constData());
    const Outputs on = oven.outputs();
    oven.program.write("close\n");
    QVERIFY(oven.program.waitForFinished(kBoundMs));
    QCOMPARE(oven.program.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(oven.guardEnded(), kBoundMs);
    QCOMPARE(oven.outputs(), on);
    QVERIFY(oven.guardLog().isEmpty());
    for (const JournalLine& line : oven.journal()) QVERIFY(!line.event.startsWith(QStringLiteral("Guard")));
  }

  // The guard finds no boards where it looks: the program says so and ends before any port.
  void guardThatCannotOpenTheBoardsStopsTheProgram() {
    GuardedOven oven;
    QTemporaryDir empty;
    const Outputs before = oven.outputs();
    QVERIFY(!oven.start(empty.path()));
    QVERIFY(oven.program.state() == QProcess::NotRunning || oven.program.waitForFinished(kBoundMs));
    oven.said += oven.program.readAll();
    QCOMPARE(oven.program.exitCode(), 1);
    QVERIFY2(oven.said.contains("box: The guard process could not take over: PCI-A12-16A not found!"),
             oven.said.constData());
    QVERIFY(oven.said.contains("does not run without it"));
    QCOMPARE(oven.outputs(), before);
  }
};

QTEST_MAIN(GuardProcessTest)
#include "test_guard_process.moc"
