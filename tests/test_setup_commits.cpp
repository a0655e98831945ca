// The setup file is written whenever the operator commits a change, not only at close: a
// crash or a power cut after a commit loses nothing of it.
#include "ZoneFixture.h"
#include "state/SupervisionState.h"
#include "dialogs/NamesDialog.h"
#include "dialogs/SupplySettingsDialog.h"

#include <QGroupBox>
#include <QTest>

namespace {

// Runs act while the next modal dialog of type D is up, then presses ok or cancel.
template <typename D>
void WithDialog(QAction* menu, const std::function<void(D&)>& act, bool ok) {
  OvenHarness::whenModalShown([act, ok](QWidget* dialog) {
    auto* form = qobject_cast<D*>(dialog);
    if (!form) return;
    act(*form);
    QPushButton* button = form->template findChild<QPushButton*>(
        ok ? (std::is_same_v<D, NamesDialog> ? QStringLiteral("okBtn") : QStringLiteral("saveBtn"))
           : QStringLiteral("cancelBtn"));
    button->click();
  });
  menu->trigger();
}

// One operator action of the table: what it does, and whether it commits.
void Act(const QString& action, bool commit) {
  if (action == QStringLiteral("settings dialog")) {
    WithDialog<SupplySettingsDialog>(
        Controls.PowerSupplies1, [](SupplySettingsDialog& form) { form.delayEdit->setText(QStringLiteral("2500")); }, commit);
  } else if (action == QStringLiteral("names dialog")) {
    WithDialog<NamesDialog>(
        Controls.Names1, [](NamesDialog& form) { form.ZoneNameEdits[1]->setText(QStringLiteral("Bay A")); }, commit);
  } else if (action == QStringLiteral("zone start")) {
    Controls.PsVoltageEdits[1]->setText(commit ? QStringLiteral("2.50") : QStringLiteral("25.00"));  // 25 V: refused
    Controls.ZoneStartStopBtns[1]->click();
  } else if (action == QStringLiteral("temperature control on")) {
    Controls.SetTempEdit->setText(commit ? QStringLiteral("45") : QStringLiteral("450"));  // 450: refused
    Controls.TempOnOffBtn->click();
  }
}

// What the action leaves in the program when it commits.
bool Committed(const QString& action) {
  if (action == QStringLiteral("settings dialog")) return Sv().Setup.PowerDelayMs == 2500;
  if (action == QStringLiteral("names dialog")) return Controls.ZoneGroupBoxes[1]->title() == QStringLiteral("Bay A");
  if (action == QStringLiteral("zone start")) return Sv().ZoneRunning[1] && Sv().Setup.SetVolts[1] == 2.5;
  return Sv().TempControlOn && Sv().Setup.SetTemp == 45;
}

QString SetupPath(OvenHarness& h) { return h.workDir().filePath(QStringLiteral("data/kalvix.ini")); }

}  // namespace

class SetupCommitsTest : public QObject {
  Q_OBJECT

  static void Actions() {
    QTest::addColumn<QString>("action");
    for (const char* action : {"settings dialog", "names dialog", "zone start", "temperature control on"})
      QTest::newRow(action) << QString::fromLatin1(action);
  }

 private slots:
  void commitWritesTheRecord_data() { Actions(); }
  // A committed change is on the disk at once, exactly as the record in memory.
  void commitWritesTheRecord() {
    QFETCH(QString, action);
    ZoneFixture f;
    QVERIFY(f.started);
    Act(action, true);
    QVERIFY(Committed(action));
    QVERIFY(f.h.boxes().empty());
    QCOMPARE(f.h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Sv().Setup));
  }

  void noCommitWritesNothing_data() { Actions(); }
  // A dialog cancelled, a zone start or a set temperature refused by its checks commits
  // nothing: the file stays as it was.
  void noCommitWritesNothing() {
    QFETCH(QString, action);
    ZoneFixture f;
    QVERIFY(f.started);
    const std::vector<uint8_t> before = f.h.readDataFile(QStringLiteral("kalvix.ini"));
    f.h.boxes().clear();
    Act(action, false);
    QVERIFY(!Committed(action));
    QVERIFY(f.h.readDataFile(QStringLiteral("kalvix.ini")) == before);
  }

  void failedSaveIsShownAndTheActionHolds_data() { Actions(); }
  // A commit that cannot be written says why, as a failed save at close does, and what the
  // operator did still takes effect; the close then tries again.
  void failedSaveIsShownAndTheActionHolds() {
    QFETCH(QString, action);
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(QFile::remove(SetupPath(f.h)));
    QVERIFY(f.h.workDir().mkpath(QStringLiteral("data/kalvix.ini")));  // a folder in the file's place
    Act(action, true);
    QVERIFY(Committed(action));
    QCOMPARE(f.h.boxes().size(), std::size_t{1});
    QCOMPARE(f.h.boxes()[0].text, QStringLiteral("File access denied."));
    QCOMPARE(f.h.boxes()[0].icon, MessageIcon::Error);
    QVERIFY(f.h.workDir().rmdir(QStringLiteral("data/kalvix.ini")));
    f.h.answerQuestions(Answer::Yes);  // a zone or temperature control may be on
    QVERIFY(f.h.close());
    QCOMPARE(f.h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Sv().Setup));
  }
};

QTEST_MAIN(SetupCommitsTest)
#include "test_setup_commits.moc"
