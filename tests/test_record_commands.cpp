// The menus' changes as commands carrying whole records: supervision applies each to the records
// in force (a live zone keeps its supplies' limits), saves the file, journals the change and
// publishes its status; the log ticks write from the records in force, never from a dialog.
#include "ZoneFixture.h"
#include "journal/Journal.h"
#include "logging/DataLog.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/CodePage.h"
#include "dialogs/NamesDialog.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

namespace {
const OvenStatus& Status() { return LastPublishedStatus(); }

template <std::size_t N>
std::array<uint8_t, N> Field(const char* text) {
  std::array<uint8_t, N> field{};
  StoreFixedText(field, QString::fromLatin1(text));
  return field;
}

// The details of the journal's "Settings changed" lines recorded while it lives.
class SettingsJournal {
 public:
  SettingsJournal()
      : id_(AddJournalListener([this](const JournalLine& line) {
          if (line.event == QStringLiteral("Settings changed")) details << line.details;
        })) {}
  ~SettingsJournal() { RemoveJournalListener(id_); }
  QStringList details;

 private:
  int id_;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

class TestRecordCommands : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The settings dialog's record: the limits of a stopped zone and the step delay are taken,
  // saved and journalled; a running or tripped zone keeps its scale (its readings stay in
  // tolerance at the next cycle); nothing else of the record is taken.
  void settingsKeepLiveZonesScale_data() {
    QTest::addColumn<QString>("zone1");
    QTest::newRow("stopped") << "stopped";
    QTest::newRow("running") << "running";
    QTest::newRow("tripped") << "tripped";
  }
  void settingsKeepLiveZonesScale() {
    QFETCH(QString, zone1);
    ZoneFixture f;
    QVERIFY(f.started);
    if (zone1 != QStringLiteral("stopped")) QVERIFY(f.startZone(1));
    if (zone1 == QStringLiteral("tripped")) {
      f.h.sim().plant().setSupplyDrift(3, 1.0);
      f.h.runCycle();
      QCOMPARE(Status().zones[1].state, ZoneState::Tripped);
    }
    const TSetupRecord before = Sv().Setup;
    TSetupRecord asked = Sv().Setup;
    for (int n : {1, 6}) {
      asked.MaxVoltsTenths[n] = 200;
      asked.MaxAmps[n] = 9;
      asked.AmpsRange[n] = 4;
    }
    asked.PowerDelayMs = 1234;
    asked.SetVolts[6] = 7.5;            // no field of the settings dialog
    asked.PsNames[6] = Field<8>("other");
    const uint64_t published = Status().number;
    SettingsJournal journal;
    SendCommand(command::ApplySetup{asked});

    const bool live = zone1 != QStringLiteral("stopped");
    QCOMPARE(Sv().Setup.MaxVoltsTenths[1], live ? before.MaxVoltsTenths[1] : 200);
    QCOMPARE(Sv().Setup.AmpsRange[1], live ? before.AmpsRange[1] : 4);
    QCOMPARE(Sv().Setup.MaxVoltsTenths[6], 200);
    QCOMPARE(Sv().Setup.MaxAmps[6], 9);
    QCOMPARE(Sv().Setup.PowerDelayMs, 1234u);
    QCOMPARE(Sv().Setup.SetVolts[6], before.SetVolts[6]);
    QCOMPARE(Sv().Setup.PsNames[6], before.PsNames[6]);
    QVERIFY(DecodeSetup(f.h.readDataFile(QStringLiteral("kalvix.ini"))) == Sv().Setup);
    QCOMPARE(journal.details.size(), 1);
    QVERIFY(journal.details[0].contains(QStringLiteral("PS 6 max volts 10.0 -> 20.0")));
    QVERIFY(journal.details[0].contains(QStringLiteral("power delay ms")));
    QCOMPARE(journal.details[0].contains(QStringLiteral("PS 1 max volts")), !live);
    QVERIFY(Status().number > published);
    if (zone1 == QStringLiteral("running")) {
      f.h.runCycle();
      QCOMPARE(Status().zones[1].state, ZoneState::Running);
    }
  }

  // The names dialog's OK: the names are applied, saved, journalled and published, and the
  // panel shows them from the status.
  void namesCommandJournalledAndPublished() {
    ZoneFixture f;
    QVERIFY(f.started);
    NamesRecord names{Sv().Setup.ZoneNames, Sv().Setup.PsNames};
    names.zones[2] = Field<32>("Lot B");
    names.supplies[7] = Field<8>("VPP");
    const uint64_t published = Status().number;
    SettingsJournal journal;
    SendCommand(command::ApplyNames{names});
    QCOMPARE(journal.details,
             QStringList{QStringLiteral("PS 7 name \"PS 2\" -> \"VPP\"; Zone 2 name \"Zone 2\" -> \"Lot B\"")});
    QVERIFY(Status().number > published);
    QCOMPARE(Status().zones[2].name, QStringLiteral("Lot B"));
    QCOMPARE(Status().supplies[7].name, QStringLiteral("VPP"));
    QCOMPARE(Controls.ZoneGroupBoxes[2]->title(), QStringLiteral("Lot B"));
    QCOMPARE(Controls.PsLabels[7]->text(), QStringLiteral("VPP"));
    const TSetupRecord saved = DecodeSetup(f.h.readDataFile(QStringLiteral("kalvix.ini")));
    QCOMPARE(saved.ZoneNames[2], names.zones[2]);
    QCOMPARE(saved.PsNames[7], names.supplies[7]);
    SendCommand(command::ApplyNames{names});  // the same names again: nothing to journal
    QCOMPARE(journal.details.size(), 1);
  }

  // A log tick writes the names and log rows in force: names typed into the names dialog and
  // cancelled, and log dialog boxes changed after the start, change no line.
  void tickWritesTheRecordsInForce() {
    ZoneFixture f;
    QVERIFY(f.started);
    NamesRecord names{Sv().Setup.ZoneNames, Sv().Setup.PsNames};
    names.supplies[2] = Field<8>("Core");
    SendCommand(command::ApplyNames{names});
    OvenHarness::whenModalShown([](QWidget*) {
      nameForm->PsNameEdits[2]->setText(QStringLiteral("typed"));
      nameForm->ZoneNameEdits[1]->setText(QStringLiteral("typed too"));
      nameForm->cancelBtn->click();
    });
    Controls.Names1->trigger();
    QCOMPARE(nameForm->PsNameEdits[2]->text(), QStringLiteral("typed"));
    const std::size_t row = static_cast<std::size_t>(LogRowIndex(2, 1));
    logForm->CustomerEdits[row]->setText(QStringLiteral("Lab A"));
    logForm->LogChecks[row]->setChecked(true);
    QVERIFY(f.startZone(1));
    const QString path = f.h.workDir().filePath(QStringLiteral("run.csv"));
    ZoneFixture::startLogging(path, 1);
    QVERIFY(Status().logging);
    logForm->CustomerEdits[row]->setText(QStringLiteral("Lab B"));
    logForm->LogChecks[row]->setChecked(false);
    QVERIFY(f.h.fireTimer(Sv().Timers.logTimer));
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    QCOMPARE(lines.size(), 4);  // header, the start's line, the tick's line
    for (int i : {1, 2}) QVERIFY2(lines[i].contains("\"Zone 1\", \"Core\", \"Lab A\""), lines[i].constData());
  }

  // "Save Settings" sends the boxes as the log setup: applied, saved and journalled at each
  // Save; a second start while logging changes nothing.
  void logSetupSavedAndSecondStartRefused() {
    ZoneFixture f;
    QVERIFY(f.started);
    SettingsJournal journal;
    OvenHarness::whenModalShown([](QWidget*) {
      logForm->JobEdits[0]->setText(QStringLiteral("J-1"));
      logForm->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
      logForm->JobEdits[0]->setText(QStringLiteral("J-2"));
      logForm->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
      logForm->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    Controls.settings2->trigger();
    QCOMPARE(journal.details, (QStringList{QStringLiteral("PS 1a job \"\" -> \"J-1\""),
                                           QStringLiteral("PS 1a job \"J-1\" -> \"J-2\"")}));
    QCOMPARE(LogFieldText(Sv().LogSetup.JobNumbers[0]), QStringLiteral("J-2"));
    QVERIFY(DecodeLogSetup(f.h.readDataFile(QStringLiteral("log.ini"))) == Sv().LogSetup);

    const QString first = f.h.workDir().filePath(QStringLiteral("first.csv"));
    ZoneFixture::startLogging(first, 1);
    QVERIFY(Status().logging);
    DataLogSettings second{f.h.workDir().filePath(QStringLiteral("second.csv")), {}, 7};
    SendCommand(command::StartLogging{second});
    QCOMPARE(Status().logFile, first);
    QCOMPARE(DataLogInForce().minutes, 1);
    QVERIFY(!QFile::exists(second.file));
    SendCommand(command::StopLogging{});
    QVERIFY(!Status().logging);
  }

  // A supply row's enable box and step lists send their change: the steps are taken at once,
  // the enable only while the zone is stopped (a running zone takes it at its next start);
  // the status is published after each.
  void supplyRowCommands_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("taken");
    QTest::newRow("enable, stopped") << "enable" << false << true;
    QTest::newRow("enable, running") << "enable" << true << false;
    QTest::newRow("up, running") << "up" << true << true;
    QTest::newRow("down, stopped") << "down" << false << true;
  }
  void supplyRowCommands() {
    QFETCH(QString, control);
    QFETCH(bool, running);
    QFETCH(bool, taken);
    ZoneFixture f;
    QVERIFY(f.started);
    if (running) QVERIFY(f.startZone(1));
    const TSetupRecord before = Sv().Setup;
    const uint64_t published = Status().number;
    if (control == QStringLiteral("enable")) {
      Controls.PsEnableChecks[3]->setChecked(false);
      QCOMPARE(Sv().Setup.PsEnabled[3], uint8_t(taken ? 0 : 1));
      QCOMPARE(Status().supplies[3].enabled, !taken);
    } else {
      QComboBox* box = control == QStringLiteral("up") ? Controls.PsUpBoxes[3] : Controls.PsDownBoxes[3];
      box->setCurrentIndex(3);
      emit box->activated(3);
      const PsArray<int32_t>& steps = control == QStringLiteral("up") ? Sv().Setup.UpOrder : Sv().Setup.DownOrder;
      QCOMPARE(steps[3], 4);
    }
    QVERIFY(Status().number > published);
    TSetupRecord others = Sv().Setup;  // nothing else of the record changed
    others.PsEnabled[3] = before.PsEnabled[3];
    others.UpOrder[3] = before.UpOrder[3];
    others.DownOrder[3] = before.DownOrder[3];
    QVERIFY(others == before);
  }
};

QTEST_MAIN(TestRecordCommands)
#include "test_record_commands.moc"
#include "state/SupervisionState.h"
