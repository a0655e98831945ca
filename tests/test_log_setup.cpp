// The log setup file data/log.ini: its record layout, loading when the log dialog is created
// and "Save Settings".
#include "harness/FileSizeLimit.h"
#include "harness/Harness.h"
#include "logging/LogSetupRecord.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/ErrorHandler.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

void PutText(std::vector<uint8_t>& image, std::size_t at, const QByteArray& text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

QByteArray TextAt(const std::vector<uint8_t>& image, std::size_t at, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(image.data() + at), static_cast<qsizetype>(size));
}

// Starts the program with data/log.ini holding image (no file when image is empty).
bool StartWithLogFile(OvenHarness& h, const std::vector<uint8_t>& image) {
  h.writeSetup();
  if (!image.empty()) h.writeDataFile(QStringLiteral("log.ini"), image);
  return h.start();
}

void ClickSave() { QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("saveBtn")), Qt::LeftButton); }

std::size_t Entry(int ps, int row) { return static_cast<std::size_t>(LogRowIndex(ps, row)); }

}  // namespace

class LogSetupTest : public QObject {
  Q_OBJECT
 private slots:
  void rowOffsets_data() {
    QTest::addColumn<int>("ps");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("customerAt");
    QTest::addColumn<int>("jobAt");
    QTest::addColumn<int>("flagAt");
    QTest::newRow("PS1 a") << 1 << 1 << 128 << 3008 << 5888;
    QTest::newRow("PS2 b") << 2 << 2 << 384 << 3264 << 5892;
    QTest::newRow("PS15 c") << 15 << 3 << 2944 << 5824 << 5932;
  }
  // The dialog's row n, r is saved to and loaded from its entry's bytes, and nothing else.
  void rowOffsets() {
    QFETCH(int, ps);
    QFETCH(int, row);
    QFETCH(int, customerAt);
    QFETCH(int, jobAt);
    QFETCH(int, flagAt);
    const QString id = QStringLiteral("%1%2").arg(ps).arg(QChar(u'a' + row - 1));
    std::vector<uint8_t> saved;
    {
      OvenHarness h;
      QVERIFY(StartWithLogFile(h, {}));
      h.control<QLineEdit>(QStringLiteral("ps%1CustomerEdit").arg(id))->setText(QStringLiteral("Cust"));
      h.control<QLineEdit>(QStringLiteral("ps%1JobEdit").arg(id))->setText(QStringLiteral("J-9"));
      h.control<QCheckBox>(QStringLiteral("log%1Check").arg(id))->setChecked(true);
      h.control<QLineEdit>(QStringLiteral("fNameEdit"))->setText(QStringLiteral("/tmp/a.csv"));
      ClickSave();
      QVERIFY(h.boxes().empty());
      saved = h.readDataFile(QStringLiteral("log.ini"));
    }
    QCOMPARE(saved.size(), std::size_t{5933});
    std::vector<uint8_t> expected(5933, 0);
    PutText(expected, 0, "/tmp/a.csv");
    PutText(expected, static_cast<std::size_t>(customerAt), "Cust");
    PutText(expected, static_cast<std::size_t>(jobAt), "J-9");
    expected[static_cast<std::size_t>(flagAt)] = 1;
    QCOMPARE(saved, expected);

    OvenHarness again;
    QVERIFY(StartWithLogFile(again, expected));
    QCOMPARE(logForm->CustomerEdits[Entry(ps, row)]->text(), QStringLiteral("Cust"));
    QCOMPARE(logForm->JobEdits[Entry(ps, row)]->text(), QStringLiteral("J-9"));
    QCOMPARE(logForm->fNameEdit->text(), QStringLiteral("/tmp/a.csv"));
    int ticked = 0;
    for (QCheckBox* check : logForm->LogChecks) ticked += check->isChecked() ? 1 : 0;
    QCOMPARE(ticked, 1);
    QVERIFY(logForm->LogChecks[Entry(ps, row)]->isChecked());
  }

  void noFileKeepsDesignedState() {
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, {}));
    for (int k = 0; k < kLogRowCount; ++k) {
      QVERIFY(logForm->CustomerEdits[static_cast<std::size_t>(k)]->text().isEmpty());
      QVERIFY(logForm->JobEdits[static_cast<std::size_t>(k)]->text().isEmpty());
      QVERIFY(!logForm->LogChecks[static_cast<std::size_t>(k)]->isChecked());
    }
    QVERIFY(logForm->fNameEdit->text().isEmpty());
    QCOMPARE(logForm->UpDown1->value(), 1);
    QVERIFY(h.boxes().empty());
    QVERIFY(h.readDataFile(QStringLiteral("log.ini")).empty());
  }

  // Texts that fill their field but for the NUL survive save and load; the boxes take no
  // more, so what is saved is what was typed. Windows-1252 characters count one byte each.
  void fullLengthTextsSurvive() {
    const QString customer = QStringLiteral("M\u00fcller \u20ac") + QString(63 - 8, u'c');
    const QString job = QString(63, u'j');
    const QString file = QStringLiteral("/") + QString(126, u'f');
    std::vector<uint8_t> saved;
    {
      OvenHarness h;
      QVERIFY(StartWithLogFile(h, {}));
      QLineEdit* customerBox = logForm->CustomerEdits[Entry(3, 2)];
      customerBox->setText(customer.left(62));
      QTest::keyClicks(customerBox, QStringLiteral("cxyz"));
      QCOMPARE(customerBox->text(), customer);
      logForm->JobEdits[Entry(3, 2)]->setText(job + QStringLiteral("overflow"));
      QCOMPARE(logForm->JobEdits[Entry(3, 2)]->text(), job);
      logForm->fNameEdit->setText(file + QStringLiteral("gg"));
      QCOMPARE(logForm->fNameEdit->text(), file);
      ClickSave();
      saved = h.readDataFile(QStringLiteral("log.ini"));
    }
    QCOMPARE(saved.size(), std::size_t{5933});
    QCOMPARE(saved[127], uint8_t{0});
    QCOMPARE(saved[log_layout::CustomerAt(LogRowIndex(3, 2)) + 63], uint8_t{0});
    QCOMPARE(saved[log_layout::CustomerAt(LogRowIndex(3, 2)) + 7], uint8_t{0x80});  // the euro sign
    OvenHarness again;
    QVERIFY(StartWithLogFile(again, saved));
    QCOMPARE(logForm->CustomerEdits[Entry(3, 2)]->text(), customer);
    QCOMPARE(logForm->JobEdits[Entry(3, 2)]->text(), job);
    QCOMPARE(logForm->fNameEdit->text(), file);
  }

  // A field without NUL decodes to all its bytes; the box shows what it can hold, and saving
  // stores that with a NUL inside the field.
  void fieldWithoutNul() {
    std::vector<uint8_t> image(5933, 0);
    PutText(image, log_layout::JobNumberAt(0), QByteArray(64, 'x'));
    QCOMPARE(DecodeLogSetup(image).JobNumbers[0].size(), std::size_t{64});
    QCOMPARE(LogFieldText(DecodeLogSetup(image).JobNumbers[0]), QString(64, u'x'));
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, image));
    QCOMPARE(logForm->JobEdits[0]->text(), QString(63, u'x'));
    ClickSave();
    const std::vector<uint8_t> saved = h.readDataFile(QStringLiteral("log.ini"));
    QCOMPARE(TextAt(saved, log_layout::JobNumberAt(0), 64), QByteArray(63, 'x') + QByteArray(1, '\0'));
  }

  // Any non-zero flag is ticked and saved back as 1; stale bytes behind a NUL are cleared.
  void flagsAndStaleBytes() {
    std::vector<uint8_t> image(5933, 0);
    image[log_layout::RowLoggedAt(LogRowIndex(4, 1))] = 2;
    image[log_layout::RowLoggedAt(LogRowIndex(4, 2))] = 0xFF;
    PutText(image, log_layout::CustomerAt(LogRowIndex(4, 1)), QByteArray("Ab\0old tail", 11));
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, image));
    QVERIFY(logForm->LogChecks[Entry(4, 1)]->isChecked());
    QVERIFY(logForm->LogChecks[Entry(4, 2)]->isChecked());
    QVERIFY(!logForm->LogChecks[Entry(4, 3)]->isChecked());
    QCOMPARE(logForm->CustomerEdits[Entry(4, 1)]->text(), QStringLiteral("Ab"));
    ClickSave();
    const std::vector<uint8_t> saved = h.readDataFile(QStringLiteral("log.ini"));
    QCOMPARE(saved[log_layout::RowLoggedAt(LogRowIndex(4, 1))], uint8_t{1});
    QCOMPARE(saved[log_layout::RowLoggedAt(LogRowIndex(4, 2))], uint8_t{1});
    QCOMPARE(TextAt(saved, log_layout::CustomerAt(LogRowIndex(4, 1)), 64), QByteArray("Ab") + QByteArray(62, '\0'));
  }

  // Bytes after the first record are ignored; the next save writes exactly one record.
  void longerFileLoads() {
    std::vector<uint8_t> image(5933 + 100, 0xEE);
    std::fill(image.begin(), image.begin() + 5933, uint8_t{0});
    PutText(image, 0, "log.csv");
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, image));
    QVERIFY(h.boxes().empty());
    QCOMPARE(logForm->fNameEdit->text(), QStringLiteral("log.csv"));
    ClickSave();
    const std::vector<uint8_t> saved = h.readDataFile(QStringLiteral("log.ini"));
    QCOMPARE(saved, std::vector<uint8_t>(image.begin(), image.begin() + 5933));
  }

  // A short file is reported; nothing of it reaches the dialog and the program starts.
  void shortFileReported() {
    std::vector<uint8_t> image(5932, 0);
    PutText(image, 0, "partial.csv");
    PutText(image, log_layout::CustomerAt(0), "Partial");
    image[log_layout::RowLoggedAt(0)] = 1;
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, image));
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text, QStringLiteral("Read beyond end of file."));
    QCOMPARE(h.boxes()[0].caption, kApplicationTitle);
    QCOMPARE(h.boxes()[0].icon, MessageIcon::Error);
    QVERIFY(logForm->fNameEdit->text().isEmpty());
    QVERIFY(logForm->CustomerEdits[0]->text().isEmpty());
    QVERIFY(!logForm->LogChecks[0]->isChecked());
    QCOMPARE(Sv().LogSetup, TLogSetupRecord{});
  }

  void saveFailures_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("text");
    QTest::newRow("no data directory") << "nodir" << "Invalid filename.";
    QTest::newRow("directory in the way") << "dir" << "File access denied.";
  }
  // A failing save is reported and the dialog stays open with its contents.
  void saveFailures() {
    QFETCH(QString, obstacle);
    QFETCH(QString, text);
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, {}));
    if (obstacle == QStringLiteral("nodir")) QVERIFY(h.workDir().rename(QStringLiteral("data"), QStringLiteral("moved")));
    else QVERIFY(h.workDir().mkpath(QStringLiteral("data/log.ini")));
    logForm->CustomerEdits[0]->setText(QStringLiteral("Kept"));
    bool openAfterSave = false;
    OvenHarness::whenModalShown([&](QWidget* dialog) {
      ClickSave();
      openAfterSave = dialog->isVisible();
      QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    QCOMPARE(logForm->exec(), int(QDialog::Rejected));
    QVERIFY(openAfterSave);
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text, text);
    QCOMPARE(h.boxes()[0].icon, MessageIcon::Error);
    QCOMPARE(logForm->CustomerEdits[0]->text(), QStringLiteral("Kept"));
    QVERIFY(!h.workDir().exists(QStringLiteral("data")) || !QFileInfo(h.workDir().filePath(QStringLiteral("data/log.ini"))).isFile());
  }

  void nameInAnyCase_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("LOG.INI") << "LOG.INI";
    QTest::newRow("Log.Ini") << "Log.Ini";
  }
  // A log setup file whose name differs only in letter case is the same file: it is loaded,
  // and "Save Settings" writes over it rather than beside it.
  void nameInAnyCase() {
    QFETCH(QString, name);
    std::vector<uint8_t> image(5933, 0);
    PutText(image, 0, "cased.csv");
    OvenHarness h;
    h.writeSetup();
    h.writeDataFile(name, image);
    QVERIFY(h.start());
    QCOMPARE(logForm->fNameEdit->text(), QStringLiteral("cased.csv"));
    logForm->fNameEdit->setText(QStringLiteral("saved.csv"));
    logForm->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
    QVERIFY(h.boxes().empty());
    QCOMPARE(h.dataFilesBesideJournal(),
             QStringList({name, QStringLiteral("kalvix.ini")}));
    QCOMPARE(TextAt(h.readDataFile(name), 0, 10), QByteArray("saved.csv\0", 10));
  }

  // A save that runs out of room is reported and leaves the old file whole, so the next start
  // still loads the old settings rather than reporting a short file.
  void fullDiskKeepsOldFile() {
    std::vector<uint8_t> image(5933, 0);
    PutText(image, 0, "old.csv");
    OvenHarness h;
    QVERIFY(StartWithLogFile(h, image));
    logForm->fNameEdit->setText(QStringLiteral("new.csv"));
    {
      const FileSizeLimit limit(4096);
      logForm->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
    }
    QCOMPARE(h.boxes().size(), std::size_t{1});
    QCOMPARE(h.boxes()[0].text, QStringLiteral("Disk full."));
    QCOMPARE(h.readDataFile(QStringLiteral("log.ini")), image);
    QCOMPARE(h.dataFilesBesideJournal().size(), 2);
  }
};

QTEST_MAIN(LogSetupTest)
#include "test_log_setup.moc"
#include "state/SupervisionState.h"
