// The log settings dialog "Log Form": layout, the interval up-down and its panels, the "+" and
// "-" buttons, the file chooser and the dialog's results.
#include "harness/Harness.h"
#include "dialogs/LogSettingsDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {
// Finds a button by its Qt object name, at any depth below the form. findChild gives null for an
// unknown name, so the name must match exactly.
QPushButton* Button(const char* name) { return logForm->findChild<QPushButton*>(QLatin1String(name)); }
void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
// Types a name into the chooser's name box, as the operator would.
void TypeName(QFileDialog* chooser, const QString& name) {
  // Qt's own file dialog gives its name box this object name. setText replaces the whole text but
  // does not close the dialog, so the caller still has to invoke accept.
  chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
}
// Days, hours and minutes as one string, so a single comparison covers all three panels: 32767
// minutes give "22 18 7", as 22 * 1440 + 18 * 60 + 7 = 32767.
QString Panels() {
  return QStringLiteral("%1 %2 %3").arg(logForm->dayPanel->text(), logForm->hourPanel->text(), logForm->minPanel->text());
}
}  // namespace

// Qt Test calls init and cleanup around each test function and around each row of its data table,
// so every case runs against a newly started harness. The tests act on the global logForm and read
// its widgets back.
class LogDialogTest : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  std::unique_ptr<OvenHarness> h_;

 private slots:
  void initTestCase() {
    // The expected texts with a thousands comma, such as "1,440", depend on this default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("HOME", home_.path().toLocal8Bit());
    // This home has a logs folder as well, so fileChooser can tell it from the one beside data.
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("logs")));
  }
  void init() {
    h_ = std::make_unique<OvenHarness>();
    h_->writeSetup();
    QVERIFY(h_->start());
  }
  void cleanup() { h_.reset(); }

  // Each rectangle is x, y, width and height within the widget's own parent. Some overlap by a
  // pixel on purpose of the layout: the interval box ends at 96 + 57 = 153 and the up-down starts
  // at 152.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("file box") << "fNameEdit" << QRect(368, 8, 201, 21);
    QTest::newRow("chooser button") << "saveButton" << QRect(576, 8, 25, 25);
    QTest::newRow("interval group") << "GroupBox3" << QRect(352, 448, 249, 161);
    QTest::newRow("interval box") << "IntervalEdit" << QRect(96, 48, 57, 21);
    QTest::newRow("up-down") << "UpDown1" << QRect(152, 48, 17, 21);
    QTest::newRow("plus") << "dayUpBtn" << QRect(152, 32, 17, 17);
    QTest::newRow("minus") << "dayDnBtn" << QRect(152, 68, 17, 17);
    QTest::newRow("days") << "dayPanel" << QRect(56, 120, 41, 17);
    QTest::newRow("hours") << "hourPanel" << QRect(104, 120, 41, 17);
    QTest::newRow("minutes") << "minPanel" << QRect(152, 120, 41, 17);
    QTest::newRow("save") << "saveBtn" << QRect(272, 616, 75, 25);
    QTest::newRow("start") << "startButton" << QRect(432, 616, 75, 25);
    QTest::newRow("cancel") << "cancelButton" << QRect(592, 616, 75, 25);
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QWidget* widget = logForm->findChild<QWidget*>(name);
    // QVERIFY2 leaves the function on failure, so a missing widget is reported by name instead of
    // being dereferenced on the next line.
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
  }

  // All 45 rows: named after their supply 1..15 and letter, in the row tables at their entry,
  // in the column of their zone and the line of their supply and letter.
  void logRows() {
    // Left edge of each zone's column, picked by (n - 1) / 5: supplies 1 to 5, 6 to 10 and 11 to
    // 15. The gaps differ (320 and 328), hence a table and not a formula.
    const int columnX[] = {16, 336, 664};
    for (int n = 1; n <= 15; ++n) {
      for (int r = 1; r <= 3; ++r) {
        // The sum u'a' + r - 1 is an int; without the QChar around it, arg would print a number
        // such as 97 instead of the letter.
        const QString id = QStringLiteral("%1%2").arg(n).arg(QChar(u'a' + r - 1));
        const auto k = static_cast<std::size_t>(LogRowIndex(n, r));
        const int x = columnX[(n - 1) / 5];
        // A supply takes three lines of 24, which is the step of 72 to the next supply. Row c of
        // supply 7 is at x 336 and y 72 + 72 * 1 + 24 * 2 = 192.
        const int y = 72 + 72 * ((n - 1) % 5) + 24 * (r - 1);
        QCOMPARE(logForm->CustomerEdits[k]->objectName(), QStringLiteral("ps%1CustomerEdit").arg(id));
        QCOMPARE(logForm->JobEdits[k]->objectName(), QStringLiteral("ps%1JobEdit").arg(id));
        QCOMPARE(logForm->LogChecks[k]->objectName(), QStringLiteral("log%1Check").arg(id));
        QCOMPARE(logForm->CustomerEdits[k]->geometry(), QRect(x + 40, y, 121, 21));
        QCOMPARE(logForm->JobEdits[k]->geometry(), QRect(x + 176, y, 121, 21));
        QCOMPARE(logForm->LogChecks[k]->geometry(), QRect(x + 304, y, 17, 17));
        QVERIFY(logForm->LogChecks[k]->text().isEmpty());
      }
    }
    QCOMPARE(logForm->windowTitle(), QStringLiteral("Log Form"));
  }

  void panels_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("panels");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1") << 1 << "0 0 1" << "1";
    QTest::newRow("59") << 59 << "0 0 59" << "59";
    QTest::newRow("61") << 61 << "0 1 1" << "61";
    QTest::newRow("1440") << 1440 << "1 0 0" << "1,440";
    QTest::newRow("32767") << 32767 << "22 18 7" << "32,767";
  }
  void panels() {
    QFETCH(int, minutes);
    QFETCH(QString, panels);
    QFETCH(QString, shown);
    // A spin box signals only a real change of value. The form starts at 1, so the row for 1 goes
    // through 2 first; otherwise the panels would be compared without having been updated.
    logForm->UpDown1->setValue(minutes == 1 ? 2 : 1);  // a change to the value under test
    logForm->UpDown1->setValue(minutes);
    QCOMPARE(Panels(), panels);
    QCOMPARE(logForm->IntervalEdit->text(), shown);
  }

  // Sets nothing first, so it depends on init having given it a fresh form.
  void designedInterval() {
    QCOMPARE(logForm->UpDown1->value(), 1);
    QCOMPARE(logForm->IntervalEdit->text(), QStringLiteral("1"));
    QCOMPARE(Panels(), QStringLiteral("0 0 1"));
  }

  // The arrow keys step by one and wrap at both ends; the panels show where it wrapped to.
  void arrowsWrap() {
    logForm->UpDown1->setValue(32767);
    QTest::keyClick(logForm->UpDown1, Qt::Key_Up);
    QCOMPARE(logForm->UpDown1->value(), 1);
    QCOMPARE(Panels(), QStringLiteral("0 0 1"));
    QTest::keyClick(logForm->UpDown1, Qt::Key_Down);
    QCOMPARE(logForm->UpDown1->value(), 32767);
    QCOMPARE(Panels(), QStringLiteral("22 18 7"));
    QCOMPARE(logForm->IntervalEdit->text(), QStringLiteral("32,767"));
    // One more step down, away from the end, is an ordinary step again: 32767 to 32766.
    QTest::keyClick(logForm->UpDown1, Qt::Key_Down);
    QCOMPARE(logForm->UpDown1->value(), 32766);
  }

  void arrowKeysInIntervalBox_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("panels");
    QTest::newRow("up") << 59 << int(Qt::Key_Up) << 60 << "0 1 0";
    QTest::newRow("down") << 60 << int(Qt::Key_Down) << 59 << "0 0 59";
    QTest::newRow("up at the largest wraps") << 32767 << int(Qt::Key_Up) << 1 << "0 0 1";
    QTest::newRow("down at the smallest wraps") << 1 << int(Qt::Key_Down) << 32767 << "22 18 7";
  }
  // The arrow keys in the interval box change the interval as the up-down's arrows do.
  void arrowKeysInIntervalBox() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    QFETCH(QString, panels);
    logForm->UpDown1->setValue(from);
    logForm->UpDown1->stepBy(key == Qt::Key_Up ? 1 : -1);  // what a click on the arrow does
    QCOMPARE(logForm->UpDown1->value(), to);
    // Back to the same start, so the key is measured by itself; without this the "up" row would go
    // from 60 to 61.
    logForm->UpDown1->setValue(from);
    QTest::keyClick(logForm->IntervalEdit, Qt::Key(key));
    QCOMPARE(logForm->UpDown1->value(), to);
    QCOMPARE(logForm->IntervalEdit->text(), QLocale().toString(to));
    QCOMPARE(Panels(), panels);
  }

  // Neither box can be typed into.
  void intervalNotTyped() {
    // With 5 in the box, an accepted 9 would give 59, 95 or 9. All of these are in range, so an
    // unchanged 5 means that the key itself was refused.
    logForm->UpDown1->setValue(5);
    QTest::keyClicks(logForm->IntervalEdit, QStringLiteral("9"));
    QTest::keyClicks(logForm->UpDown1, QStringLiteral("9"));
    QCOMPARE(logForm->UpDown1->value(), 5);
    QCOMPARE(logForm->IntervalEdit->text(), QStringLiteral("5"));
  }

  void hourButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("panels");
    // The rows lie on both sides of each limit: 32707 + 60 reaches 32767 exactly while 32766 + 60
    // is cut to it, and 61 - 60 reaches 1 exactly while 30 - 60 is raised to it.
    QTest::newRow("+ at 1") << "dayUpBtn" << 1 << 61 << "0 1 1";
    QTest::newRow("+ at 32700") << "dayUpBtn" << 32700 << 32760 << "22 18 0";
    QTest::newRow("+ at 32707") << "dayUpBtn" << 32707 << 32767 << "22 18 7";
    QTest::newRow("+ at 32766") << "dayUpBtn" << 32766 << 32767 << "22 18 7";
    QTest::newRow("+ at 32767") << "dayUpBtn" << 32767 << 32767 << "22 18 7";
    QTest::newRow("- at 121") << "dayDnBtn" << 121 << 61 << "0 1 1";
    QTest::newRow("- at 61") << "dayDnBtn" << 61 << 1 << "0 0 1";
    QTest::newRow("- at 30") << "dayDnBtn" << 30 << 1 << "0 0 1";
    QTest::newRow("- at 1") << "dayDnBtn" << 1 << 1 << "0 0 1";
    QTest::newRow("- at 32767") << "dayDnBtn" << 32767 << 32707 << "22 17 7";
  }
  // "+" adds an hour up to the largest interval; "-" takes one off down to the smallest;
  // neither wraps, and the interval box and panels follow.
  void hourButtons() {
    QFETCH(QString, button);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, panels);
    logForm->UpDown1->setValue(from);
    Click(qPrintable(button));
    QCOMPARE(logForm->UpDown1->value(), to);
    QCOMPARE(Panels(), panels);
    QCOMPARE(logForm->IntervalEdit->text(), QLocale().toString(to));
  }

  // The chooser starts in the logs folder with the CSV filter; a name typed without extension
  // gets ".csv"; an existing file is taken without a question; Cancel changes nothing.
  void fileChooser() {
    // Opening a file for writing does not create its folder, so the folder has to exist before
    // old.csv is made.
    QVERIFY(QDir().mkpath(LogsFolder()));
    QCOMPARE(LogsFolder(), h_->workDir().absoluteFilePath(QStringLiteral("logs")));  // beside data
    QFile existing(QDir(LogsFolder()).filePath(QStringLiteral("old.csv")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    logForm->fNameEdit->setText(QStringLiteral("typed.csv"));
    QFileDialog* chooser = logForm->SaveDialog1;
    QCOMPARE(chooser->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(chooser->nameFilters(), QStringList{QStringLiteral("CSV Files (*.csv)")});
    QCOMPARE(chooser->defaultSuffix(), QStringLiteral("csv"));
    QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptSave);
    // Without this option, accepting old.csv below would bring up a question about replacing it.
    QVERIFY(chooser->testOption(QFileDialog::DontConfirmOverwrite));

    // Opens the chooser, lets answer act on it and returns the folder it opened in. The answer is
    // registered before the click, because the click does not return until the modal dialog has
    // closed.
    const auto choose = [&](const std::function<void(QFileDialog*)>& answer) {
      QString startDir;
      OvenHarness::whenModalShown([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files != chooser) {  // fails below: no start folder
          dialog->close();
          return;
        }
        // Read before answer runs, since accepting a file may change the dialog's folder.
        startDir = files->directory().absolutePath();
        answer(files);
      });
      Click("saveButton");
      return startDir;
    };
    QCOMPARE(choose([](QFileDialog* d) { d->reject(); }), LogsFolder());
    QCOMPARE(logForm->fNameEdit->text(), QStringLiteral("typed.csv"));

    choose([](QFileDialog* d) {
      TypeName(d, QStringLiteral("run1"));
      // accept is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(d, "accept");
    });
    QCOMPARE(logForm->fNameEdit->text(), QDir(LogsFolder()).filePath(QStringLiteral("run1.csv")));

    choose([](QFileDialog* d) {
      TypeName(d, QStringLiteral("old.csv"));
      QMetaObject::invokeMethod(d, "accept");
    });
    QCOMPARE(logForm->fNameEdit->text(), QDir(LogsFolder()).filePath(QStringLiteral("old.csv")));
    QVERIFY(h_->boxes().empty());
  }

  // "Start Logging" gives OK, "Cancel" and the close box Cancel; the boxes keep their texts.
  void results_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("Start Logging") << "startButton" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "cancelButton" << int(QDialog::Rejected);
    // The empty name stands for closing the window; results then calls close instead of clicking a
    // button.
    QTest::newRow("close box") << "" << int(QDialog::Rejected);
  }
  void results() {
    QFETCH(QString, how);
    QFETCH(int, result);
    OvenHarness::whenModalShown([&](QWidget* dialog) {
      QTest::keyClicks(logForm->CustomerEdits[4], QStringLiteral("Lab B"));
      logForm->LogChecks[4]->setChecked(true);
      if (how.isEmpty()) dialog->close();
      else Click(qPrintable(how));
    });
    QCOMPARE(logForm->exec(), result);
    QVERIFY(!logForm->isVisible());
    // Stays false if the dialog never appears, so the check after exec fails then too. A QVERIFY
    // inside the lambda would only leave the lambda.
    bool keptTexts = false;
    OvenHarness::whenModalShown([&](QWidget*) {
      keptTexts = logForm->CustomerEdits[4]->text() == QStringLiteral("Lab B") && logForm->LogChecks[4]->isChecked();
      Click("cancelButton");
    });
    logForm->exec();
    QVERIFY(keptTexts);
    // This holds for "Start Logging" too: exec is called directly here, and the dialog by itself
    // writes no log.ini.
    QVERIFY(h_->readDataFile(QStringLiteral("log.ini")).empty());  // nothing saved by closing
  }
};

// Supplies main with a QApplication. The moc include after it is needed because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(LogDialogTest)
#include "test_log_dialog.moc"
