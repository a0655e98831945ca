#include "harness/Harness.h"
#include "dialogs/NamesDialog.h"
#include "setup/SetupRecord.h"
#include "dialogs/SupplySettingsDialog.h"
#include "ui/MainControls.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

// The keyboard in the power-supply settings and names dialogs: Enter never ends them,
// Escape gives Cancel, and their help texts cannot be edited.
class DialogKeysTest : public QObject {
  Q_OBJECT

  static QAction* MenuItem(const QString& dialog) {
    return dialog == QLatin1String("SettingsForm") ? Controls.PowerSupplies1 : Controls.Names1;
  }

 private slots:
  void keys_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("box");  // a box edited before the keys
    QTest::newRow("settings") << "SettingsForm" << "maxaEdit7";
    QTest::newRow("names, zone") << "nameForm" << "zone2NameEdit";
    QTest::newRow("names, supply") << "nameForm" << "ps7NameEdit";
  }
  // Enter in a box or on the dialog leaves it open; Escape closes it, as Cancel does:
  // nothing is stored and the main window keeps its captions.
  void keys() {
    QFETCH(QString, dialog);
    QFETCH(QString, box);
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    const TSetupRecord before = Sv().Setup;
    bool openAfterEnter = false;
    bool closedByEscape = false;
    OvenHarness::whenModalShown([&](QWidget* shown) {
      if (shown->objectName() != dialog) return;
      auto* edit = h.control<QLineEdit>(box, shown);
      edit->setFocus();
      edit->setText(QStringLiteral("9"));
      QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClick(edit, Qt::Key_Enter);
      QTest::keyClick(shown, Qt::Key_Return);
      openAfterEnter = shown->isVisible();
      QTest::keyClick(edit, Qt::Key_Escape);
      closedByEscape = !shown->isVisible();
      if (shown->isVisible()) static_cast<QDialog*>(shown)->reject();
    });
    MenuItem(dialog)->trigger();
    QVERIFY(openAfterEnter);
    QVERIFY(closedByEscape);
    QVERIFY(Sv().Setup == before);
    QCOMPARE(Controls.ZoneGroupBoxes[2]->title(), QStringLiteral("Zone 2"));
    QCOMPARE(Controls.PsLabels[7]->text(), QStringLiteral("PS 2"));
  }

  void helpTextReadOnly_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings") << "SettingsForm";
    QTest::newRow("names") << "nameForm";
  }
  // Typing, pasting or deleting in the help text changes nothing.
  void helpTextReadOnly() {
    QFETCH(QString, dialog);
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    QString before, after;
    OvenHarness::whenModalShown([&](QWidget* shown) {
      auto* memo = h.control<QPlainTextEdit>(QStringLiteral("Memo1"), shown);
      before = memo->toPlainText();
      memo->setFocus();
      QTest::keyClicks(memo, QStringLiteral("typed"));
      QTest::keyClick(memo, Qt::Key_Backspace);
      QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(memo, Qt::Key_Delete);
      QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
      after = memo->toPlainText();
      static_cast<QDialog*>(shown)->reject();
    });
    MenuItem(dialog)->trigger();
    QVERIFY(!before.isEmpty());
    QCOMPARE(after, before);
  }
};

QTEST_MAIN(DialogKeysTest)
#include "test_dialog_keys.moc"
#include "state/SupervisionState.h"
