// The executables with a window answer --help and --version on a machine without a display.
#include <QProcess>
#include <QTest>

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
      QTest::addRow("%s --version", executable) << name << "--version" << name + " " OVEN_VERSION "\n";
    }
    QTest::newRow("simulator options in its help") << "oven-controller-sim" << "--help" << "--output-board <kind>";
    QTest::newRow("the simulator's run at start-up in its help") << "oven-controller-sim" << "--help" << "--start-run <profile>";
    QTest::newRow("the fleet's file in its help") << "oven-fleet" << "--help" << "Usage: oven-fleet [options] [mqtt.ini]";
  }
  void printOnlyOptionsNeedNoDisplay() {
    QFETCH(QString, executable);
    QFETCH(QString, option);
    QFETCH(QString, printed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OVEN_EXECUTABLE_DIR "/") + executable, {option});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(printed),
             process.readAllStandardError().constData());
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
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).endsWith(QStringLiteral("--start-run and --run-name go together\n")));
  }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
