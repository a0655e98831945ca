// The executables with a window answer --help and --version on a machine without a display;
// the simulator refuses options it cannot take, saying why, before it starts anything.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the built executables as child processes and judges them by exit code and by what they
// print. Each test method takes its rows from the matching _data method: the first group expects a
// normal end with code 0 and text on standard output, the other two expect code 2 and a reason on
// standard error. The rows hold a fragment of the expected text, so wording around it can change
// without breaking them.
class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void printOnlyOptionsNeedNoDisplay_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    for (const char* executable : {"oven-controller", "oven-controller-sim", "oven-fleet"}) {
      const QString name = QString::fromLatin1(executable);
      QTest::addRow("%s --help", executable) << name << "--help" << "Usage: " + name + " [options]";
      QTest::addRow("%s --help-all", executable) << name << "--help-all" << "Usage: " + name + " [options]";
      QTest::addRow("%s -h", executable) << name << "-h" << "--version";
      // The compiler joins the adjacent literals before the + is applied, so OVEN_VERSION has to
      // be a string literal.
      QTest::addRow("%s --version", executable) << name << "--version" << name + " " OVEN_VERSION "\n";
    }
    QTest::newRow("simulator options in its help") << "oven-controller-sim" << "--help" << "--output-board <kind>";
    QTest::newRow("the simulator's speed in its help") << "oven-controller-sim" << "--help" << "--speed <N>";
    QTest::newRow("the simulator's scenario in its help") << "oven-controller-sim" << "--help" << "--scenario <file>";
    QTest::newRow("the simulator's run at start-up in its help") << "oven-controller-sim" << "--help" << "--start-run <profile>";
    QTest::newRow("the fleet's file in its help") << "oven-fleet" << "--help" << "Usage: oven-fleet [options] [mqtt.ini]";
  }
  void printOnlyOptionsNeedNoDisplay() {
    QFETCH(QString, executable);
    QFETCH(QString, option);
    QFETCH(QString, printed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as offscreen, inherited from the test run, would let
    // a program that needs a display pass.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OVEN_EXECUTABLE_DIR "/") + executable, {option});
    // Also fails when the program cannot be started or is still running at the time limit, as one
    // that went on to its event loop would be.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(printed),
             process.readAllStandardError().constData());
  }

  void simulatorRefusesWhatItCannotTake_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    const QString speed = QStringLiteral("--speed must be 1 to 100");
    // 0 and 101 lie just outside the range. 4294967297 is 2^32 + 1, which would pass as 1 if it
    // were cut to 32 bits.
    for (const char* value : {"0", "101", "x", "-1", "", "1.5", "4294967297"})
      QTest::addRow("speed \"%s\"", value) << QStringList{"--speed", value} << speed;
    QTest::newRow("no scenario file") << QStringList{"--scenario", "missing.ini"} << "missing.ini";
    QTest::newRow("a scenario not understood")
        << QStringList{"--scenario", "bad.ini"} << "bad.ini not understood: line 3: a supply is PS1 to PS15";
  }
  void simulatorRefusesWhatItCannotTake() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QFile bad(folder.filePath(QStringLiteral("bad.ini")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("[fault]\nat = 30min\ndrift = PS16 +1\n");
    bad.close();
    QProcess process;
    // The bare file names in the rows resolve here: bad.ini exists, missing.ini does not.
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(OVEN_EXECUTABLE_DIR "/oven-controller-sim"), arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(error.contains(said), qPrintable(error));
    // The folder is new for each row, so a data entry in it could only come from this run.
    QVERIFY2(!QFile::exists(folder.filePath(QStringLiteral("data"))), "nothing started");
  }

  // A run at start-up needs both its profile and its name; either alone is refused before
  // anything starts.
  void aRunAtStartUpNeedsItsName_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a profile without a name") << QStringList{QStringLiteral("--start-run"), QStringLiteral("profiles/example.ini")};
    QTest::newRow("a name without a profile") << QStringList{QStringLiteral("--run-name"), QStringLiteral("Dry run")};
  }
  void aRunAtStartUpNeedsItsName() {
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(OVEN_EXECUTABLE_DIR "/oven-controller-sim"), arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 2);
    // endsWith requires this to be the last thing said, with nothing reported after the refusal.
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).endsWith(QStringLiteral("--start-run and --run-name go together\n")));
  }
};

// The test itself needs no window system either; it only starts processes.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
