// The setup record, its file and how it is shown on the panel.
#include "harness/FileSizeLimit.h"
#include "harness/Harness.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <limits>

namespace {
// Encodes the defaults straight from memory, with no harness, file or panel involved, so the
// result depends on FillSetupDefaults and EncodeSetup alone.
std::vector<uint8_t> DefaultImage() {
  TSetupRecord record;
  FillSetupDefaults(record);
  return EncodeSetup(record);
}

// The bytes are copied, so the slice may outlive the vector. The range is not checked here: from +
// count must lie within bytes, which is why callers compare the size first.
QByteArray Slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data() + from), static_cast<qsizetype>(count));
}

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, 256 neighbouring bytes all differ,
// so a field moved by a few bytes shows up in a comparison; only a shift by a multiple of 256
// would not. Size 0 gives an empty image.
std::vector<uint8_t> PatternImage(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}
}  // namespace

// Tests that start the program build their own OvenHarness and put the setup file in place before
// start(), because the load happens there. What was loaded is then read from Sv() and Controls,
// and what was saved from the file after close().
class SetupFileTest : public QObject {
  Q_OBJECT
 private slots:
  // Offsets are those of the file format, so a row changes only if old files may become
  // unreadable. The fields lie back to back: fifteen 8-byte tolerances from 376 end at 496,
  // fifteen 8-byte set voltages end at 616, then SetTemp takes 4 bytes up to the zone names at
  // 620.
  void defaultsHaveTheirByteImage_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("FullScale PS1") << 0 << QByteArray::fromHex("05000000");
    QTest::newRow("MaxVoltsTenths PS1") << 120 << QByteArray::fromHex("0a000000");
    QTest::newRow("Tolerance PS1") << 376 << QByteArray::fromHex("9a9999999999b93f");
    QTest::newRow("SetVolts PS1") << 496 << QByteArray::fromHex("cdcccccccccc0840");
    // A zone name fills 32 bytes, 6 characters and 26 zeros here, so three of them reach from 620
    // to 716, where the supply names begin.
    QTest::newRow("zone 1 name") << 620 << (QByteArray("Zone 1") + QByteArray(26, '\0'));
    QTest::newRow("PS1 name") << 716 << (QByteArray("PS 1") + QByteArray(4, '\0'));
    // Supply n's name is at 716 + (n - 1) * 8, which is 756 for PS6. Fifteen names end at 836, the
    // start of AmpsRange.
    QTest::newRow("PS6 name repeats PS 1") << 716 + 5 * 8 << (QByteArray("PS 1") + QByteArray(4, '\0'));
    // The last AmpsRange entry is at 892 and ends at 896, right where the unused stretch begins.
    QTest::newRow("AmpsRange PS15") << 836 + 14 * 4 << QByteArray::fromHex("01000000");
    QTest::newRow("PowerDelayMs") << 1920 << QByteArray::fromHex("a00f0000");
    QTest::newRow("unused 255") << 255 << QByteArray(1, '\0');
    QTest::newRow("SetTemp") << 616 << QByteArray(4, '\0');
    QTest::newRow("unused 896-1919") << 896 << QByteArray(1024, '\0');
    QTest::newRow("unused 1924-1927") << 1924 << QByteArray(4, '\0');
  }

  // First run: defaults, the notice, and the file the close writes.
  void defaultsHaveTheirByteImage() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    OvenHarness h;
    QVERIFY(h.start());
    QVERIFY(h.workDir().exists(QStringLiteral("data")));
    QVERIFY(h.close());
    const std::vector<uint8_t> file = h.readDataFile(QStringLiteral("kalvix.ini"));
    // Must come before the slice: a failed QCOMPARE leaves the test, so Slice never reads past the
    // end of a file that is too short.
    QCOMPARE(file.size(), TSetupRecord::kSize);
    QCOMPARE(Slice(file, static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes.size())), bytes);
  }

  void firstRunShowsNoticeAndDefaultPanel() {
    OvenHarness h;
    QVERIFY(h.start());
    QCOMPARE(h.boxes().size(), std::size_t(1));
    // The notice's own text first, then where the settings live and what to do next.
    QCOMPARE(h.boxes()[0].text, QStringLiteral("kalVix.ini was not found. Default values loaded. If this is your "
                                               "first time running this program then this is not an error.\n\n"
                                               "The settings are kept in %1.\n"
                                               "Next: set each supply's Max V in Settings > Power Supplies "
                                               "(the defaults refuse every start), then its set voltage and "
                                               "tolerance in its zone's row.")
                                    .arg(h.workDir().absoluteFilePath(QStringLiteral("data"))));
    QCOMPARE(h.boxes()[0].caption, QStringLiteral("INFO"));
    QCOMPARE(h.boxes()[0].icon, MessageIcon::None);
    // The control arrays are indexed by supply number, from 1 to 15, not from 0.
    for (int n = 1; n <= 15; ++n) {
      QCOMPARE(Controls.PsVoltageEdits[n]->text(), QStringLiteral("3.10"));
      QCOMPARE(Controls.PsSetDisplays[n]->text(), QStringLiteral("3.10"));
      QCOMPARE(Controls.PsToleranceEdits[n]->text(), QStringLiteral("0.10"));
      QVERIFY(Controls.PsEnableChecks[n]->isChecked());
      QCOMPARE(Controls.PsUpBoxes[n]->currentText(), QStringLiteral("1"));
      QCOMPARE(Controls.PsDownBoxes[n]->currentText(), QStringLiteral("1"));
      // Default names repeat after five supplies: n = 6 gives 5 % 5 + 1 = 1, so PS6 is labelled
      // "PS 1", and n = 15 gives "PS 5".
      QCOMPARE(Controls.PsLabels[n]->text(), QStringLiteral("PS %1").arg((n - 1) % 5 + 1));
    }
    for (int z = 1; z <= 3; ++z) QCOMPARE(Controls.ZoneGroupBoxes[z]->title(), QStringLiteral("Zone %1").arg(z));
    QCOMPARE(Controls.SetTempEdit->text(), QStringLiteral("0"));
  }

  void encodeDecodeRoundTripsEveryByte() {
    const std::vector<uint8_t> image = PatternImage(TSetupRecord::kSize);
    // Comparing encoded bytes rather than fields also covers the unused bytes, and pattern bytes
    // that land in a double must come through bit for bit.
    QCOMPARE(EncodeSetup(DecodeSetup(image)), image);
    QCOMPARE(EncodeSetup(DecodeSetup(DefaultImage())), DefaultImage());
  }

  // Whatever the file holds, unused bytes included, comes back at the next close.
  void loadedFileIsWrittenBackUnchanged_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name");
    QTest::newRow("exact record") << 1928 << QStringLiteral("kalvix.ini");
    QTest::newRow("longer file: first 1928 bytes") << 2000 << QStringLiteral("kalvix.ini");
    // The file must be found whatever the case of its name, and saved under the name it was found
    // with.
    QTest::newRow("name in another case") << 1928 << QStringLiteral("KalVix.INI");
  }

  void loadedFileIsWrittenBackUnchanged() {
    QFETCH(int, size);
    QFETCH(QString, name);
    OvenHarness h;
    std::vector<uint8_t> image = PatternImage(static_cast<std::size_t>(size));
    // Keep the fields the panel writes back valid, so the round trip is exact.
    TSetupRecord record = DecodeSetup(image);
    // Values the panel can show: enabled is 0 or 1, and both steps stay within 1 to 5. For n = 4
    // the up step is 5 and the down step 1; for n = 5 they are 1 and 5.
    for (int n = 1; n <= 15; ++n) {
      record.PsEnabled[n] = n % 2;
      record.UpOrder[n] = 1 + n % 5;
      record.DownOrder[n] = 5 - n % 5;
    }
    const std::vector<uint8_t> fixed = EncodeSetup(record);
    // Overwrites only the first 1928 bytes; in the 2000-byte row the last 72 keep their pattern.
    std::copy(fixed.begin(), fixed.end(), image.begin());
    h.writeDataFile(name, image);
    QVERIFY(h.start());
    QVERIFY(h.boxes().empty());
    QVERIFY(h.close());
    // A save under a fixed spelling would leave a second file beside "KalVix.INI".
    QCOMPARE(h.dataFilesBesideJournal().size(), 1);
    std::vector<uint8_t> saved = h.readDataFile(name);
    QCOMPARE(saved.size(), TSetupRecord::kSize);
    // The save writes one record and no more, so the 72 extra bytes of the longer file are not
    // expected back.
    image.resize(TSetupRecord::kSize);
    QCOMPARE(saved, image);
  }

  // Steps outside 1..5 (a damaged or foreign file) select no entry and stay in the file.
  void outOfRangeStepsSelectNoEntry_data() {
    QTest::addColumn<int32_t>("step");
    QTest::newRow("0") << int32_t{0};
    QTest::newRow("6") << int32_t{6};
    QTest::newRow("-1") << int32_t{-1};
    // The two extremes catch index arithmetic that overflows: step - 1 does not fit an int32_t at
    // the lowest value.
    QTest::newRow("lowest int") << std::numeric_limits<int32_t>::min();
    QTest::newRow("highest int") << std::numeric_limits<int32_t>::max();
  }

  void outOfRangeStepsSelectNoEntry() {
    QFETCH(int32_t, step);
    OvenHarness h;
    // The up and down steps are damaged on different supplies, so each box is checked on its own.
    h.writeSetup([step](TSetupRecord& r) {
      r.UpOrder[4] = step;
      r.DownOrder[9] = step;
    });
    const std::vector<uint8_t> image = h.readDataFile(QStringLiteral("kalvix.ini"));
    QVERIFY(h.start());
    // A combo box reports index -1 when no entry is selected.
    QCOMPARE(Controls.PsUpBoxes[4]->currentIndex(), -1);
    QCOMPARE(Controls.PsDownBoxes[9]->currentIndex(), -1);
    // The neighbour, whose step is still the default, keeps its first entry: only the damaged step
    // loses its selection.
    QCOMPARE(Controls.PsUpBoxes[5]->currentIndex(), 0);
    QVERIFY(h.close());
    // An empty selection must not be stored over the step at close, or the damaged value would be
    // lost without the operator choosing another.
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), image);
  }

  void shortFileFailsStartupAndIsKept_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("empty") << 0;  // decoded from no bytes at all (the sanitizers check the copy)
  }
  void shortFileFailsStartupAndIsKept() {
    QFETCH(int, size);
    OvenHarness h;
    const std::vector<uint8_t> image = PatternImage(static_cast<std::size_t>(size));
    h.writeDataFile(QStringLiteral("kalvix.ini"), image);
    QVERIFY(!h.start());
    QCOMPARE(h.boxes().size(), std::size_t(1));
    QCOMPARE(h.boxes()[0].text, QStringLiteral("Read beyond end of file."));
    QCOMPARE(h.boxes()[0].caption, QStringLiteral("Ruvalo Oven Controller"));
    QCOMPARE(h.boxes()[0].icon, MessageIcon::Error);
    // The bytes read, then zeros; no defaults.
    std::vector<uint8_t> expected = image;
    // For the 100-byte row this adds 1828 zeros; for the empty file the whole expected record is
    // zero.
    expected.resize(TSetupRecord::kSize, 0);
    QCOMPARE(EncodeSetup(Sv().Setup), expected);
    // The failed start must end before the boards are touched, since a record of partial settings
    // must not reach the supplies.
    QVERIFY(h.sim().trace().empty());
    QVERIFY(h.close());
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), image);  // never overwritten
  }

  // To the hundredth: the box holds what the next start stores (three significant digits
  // once turned a stored 12.34 into 12.30 and 1234.5 into 1230).
  void panelShowsHundredths_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("12.346") << 12.346 << QStringLiteral("12.35");
    QTest::newRow("0.1") << 0.1 << QStringLiteral("0.10");
    QTest::newRow("3.1") << 3.1 << QStringLiteral("3.10");
    QTest::newRow("12.34") << 12.34 << QStringLiteral("12.34");
    QTest::newRow("1234.5") << 1234.5 << QStringLiteral("1234.50");
    QTest::newRow("0") << 0.0 << QStringLiteral("0.00");
    // Rounding goes to the nearest hundredth on the negative side too: -1.256 becomes -1.26, not
    // -1.25.
    QTest::newRow("-1.256") << -1.256 << QStringLiteral("-1.26");
    QTest::newRow("123.456") << 123.456 << QStringLiteral("123.46");
    // Anything nearer to zero than half a hundredth shows as 0.00, although the record still holds
    // the exact value.
    QTest::newRow("0.004567") << 0.004567 << QStringLiteral("0.00");
  }

  void panelShowsHundredths() {
    QFETCH(double, value);
    QFETCH(QString, shown);
    QCOMPARE(FormatSetupNumber(value), shown);
  }

  void saveFailureKeepsWindowOpen() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    // The file is swapped for a folder only after start(), because the load needs the real file
    // and just the save is meant to fail.
    QFile::remove(h.workDir().filePath(QStringLiteral("data/kalvix.ini")));
    QVERIFY(h.workDir().mkpath(QStringLiteral("data/kalvix.ini")));  // a directory in the file's place
    QVERIFY(!h.close());
    QCOMPARE(h.boxes().back().text, QStringLiteral("File access denied."));
    // rmdir removes only an empty folder, so this also shows that the failed save left nothing
    // inside it.
    QVERIFY(h.workDir().rmdir(QStringLiteral("data/kalvix.ini")));
    QVERIFY(h.close());  // closing again tries again
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")).size(), TSetupRecord::kSize);
  }

  // A save that runs out of room is reported and the window stays open, and the file on the
  // disk is still the whole old record, so a crash now would not lose the next start's setup.
  void fullDiskKeepsWindowAndOldFile() {
    OvenHarness h;
    h.writeSetup([](TSetupRecord& r) { r.SetTemp = 55; });
    const std::vector<uint8_t> old = h.readDataFile(QStringLiteral("kalvix.ini"));
    QVERIFY(h.start());
    // Changed in memory so that old and new records differ; otherwise the comparison below could
    // not tell a kept file from a rewritten one.
    Sv().Setup.SetTemp = 66;
    {
      // 1000 bytes is less than the 1928 of a record, so the write stops partway. The limit lasts
      // until the end of this block, and the second close runs without it.
      const FileSizeLimit limit(1000);
      QVERIFY(!h.close());
    }
    QCOMPARE(h.boxes().back().text, QStringLiteral("Disk full."));
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), old);
    // Nothing half-written may stay in the folder beside the old file.
    QCOMPARE(h.dataFilesBesideJournal(),
             QStringList{QStringLiteral("kalvix.ini")});
    QVERIFY(h.close());
    QCOMPARE(DecodeSetup(h.readDataFile(QStringLiteral("kalvix.ini"))).SetTemp, 66);
  }

  // A link in the setup file's place is read through at the load and replaced at the save; the
  // file it pointed to is left as it was.
  void linkInPlaceIsReplaced() {
    OvenHarness h;
    h.writeSetup([](TSetupRecord& r) { r.SetTemp = 31; });
    const QString data = h.workDir().filePath(QStringLiteral("data"));
    QVERIFY(QFile::rename(data + QStringLiteral("/kalvix.ini"), h.workDir().filePath(QStringLiteral("elsewhere.ini"))));
    // The link's target is relative to the folder that holds the link, so "../elsewhere.ini" leads
    // from data back to the file just moved into the work folder.
    QVERIFY(QFile::link(QStringLiteral("../elsewhere.ini"), data + QStringLiteral("/kalvix.ini")));
    const std::vector<uint8_t> target = h.readDataFile(QStringLiteral("../elsewhere.ini"));
    QVERIFY(h.start());
    QCOMPARE(Sv().Setup.SetTemp, 31);
    Sv().Setup.SetTemp = 32;
    QVERIFY(h.close());
    // Were the save to write through the link, the entry would still be a link and the file
    // outside would hold 32 instead of 31.
    QVERIFY(!QFileInfo(data + QStringLiteral("/kalvix.ini")).isSymLink());
    QCOMPARE(h.readDataFile(QStringLiteral("kalvix.ini")), EncodeSetup(Sv().Setup));
    QCOMPARE(h.readDataFile(QStringLiteral("../elsewhere.ini")), target);
  }
};

// The panel is made of widgets, which need the application object that QTEST_MAIN creates;
// QTEST_GUILESS_MAIN would not be enough.
QTEST_MAIN(SetupFileTest)
#include "test_setup_file.moc"
#include "state/SupervisionState.h"
