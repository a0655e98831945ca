// The zones' supply rows: numbering by output board, the set-up check before a start with
// its messages in order, the key filter of the number boxes, and the enable box and step
// lists that write the setup record at once.
#include "ZoneFixture.h"
#include "app/PanelEntries.h"
#include "setup/NumberText.h"
#include "supervision/OvenCommand.h"
#include "supervision/StatusPublisher.h"
#include "ui/WidgetKit.h"
#include "zones/SupplyRows.h"
#include "zones/Zones.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <limits>

using Range = std::pair<int, int>;

class TestZonePanel : public QObject {
  Q_OBJECT
  OwnedState state_;  // the state the tests without a program use

 private slots:
  void zoneRangesFollowTheOutputBoard_data();
  void zoneRangesFollowTheOutputBoard();
  void validationMessagesInOrder_data();
  void validationMessagesInOrder();
  void validationGoesSupplyBySupply();
  void refusedStartMarksTheRefusedBoxes();
  void validationOfARunningZoneSaysNothing();
  void defaultRecordRefusesEverySupply();
  void refusalSaysWhatAndWhere_data();
  void refusalSaysWhatAndWhere();
  void refusedSetUpWritesNoOutput();
  void startTakesTheRowsAsClicked();
  void startClickedDuringItsBoxStartsOnce();
  void keyFilterDropsOtherCharacters_data();
  void keyFilterDropsOtherCharacters();
  void keyFilterKeepsEditingKeys();
  void pasteOfOtherCharactersIsRefused();
  void enableBoxWritesTheRecord();
  void stepListsWriteOnlyOnUserSelection();
};

void TestZonePanel::zoneRangesFollowTheOutputBoard_data() {
  QTest::addColumn<bool>("dac16");
  QTest::addColumn<int>("zone");
  QTest::addColumn<Range>("range");
  QTest::newRow("16: zone 1") << true << 1 << Range{1, 5};
  QTest::newRow("16: zone 2") << true << 2 << Range{6, 10};
  QTest::newRow("16: zone 3") << true << 3 << Range{11, 15};
  QTest::newRow("8: zone 1") << false << 1 << Range{1, 4};
  QTest::newRow("8: zone 2") << false << 2 << Range{6, 8};
  QTest::newRow("8: zone 3") << false << 3 << Range{11, 12};
  QTest::newRow("16: zone 0") << true << 0 << Range{-1, -1};
  QTest::newRow("8: zone 4") << false << 4 << Range{-1, -1};
}

void TestZonePanel::zoneRangesFollowTheOutputBoard() {
  QFETCH(bool, dac16);
  QFETCH(int, zone);
  QFETCH(Range, range);
  Sv().Boards.Dac16 = dac16;
  QCOMPARE(ZonePsRange(zone), range);
  std::vector<int> expected;
  for (int n = range.first; n >= 1 && n <= range.second; ++n) expected.push_back(n);
  QCOMPARE(ZoneSupplies(zone), expected);
  Sv().Boards.Dac16 = false;
}

namespace {
const QString kFormat = QStringLiteral("Error in PS set point format");
const QString kToleranceFormat = QStringLiteral("Error in PS Tolerance format");
const QString kRange = QStringLiteral("PS set Voltage out of range");
const QString kNegative = QStringLiteral("PS tolerance is negative.");
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Types each character as a key press carrying it as text (any character, not only Latin-1).
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// Each box's text; of a box of refused entries, its first lines (the messages).
QStringList Texts(const std::vector<MessageBoxRecord>& boxes) {
  QStringList texts;
  for (const MessageBoxRecord& b : boxes) texts << b.text.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
  return texts;
}

// The detail lines of the box of refused entries.
QStringList Details(const MessageBoxRecord& box) {
  return box.text.section(QStringLiteral("\n\n"), 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A start's check of the zone's rows, without the start: read as the window sends them,
// taken by supervision, the refusals shown and marked as the window shows them and the status
// published. True when the entries let the zone start.
bool CheckEntries(int zone) {
  const std::vector<EntryRefusal> refused = TakeZoneEntries(zone, ReadZoneEntries(zone));
  MarkRefusedEntries(refused);
  ShowReplyMessages({zone, refused, {}});
  PublishStatus();
  return EntriesAllowStart(refused);
}
}  // namespace

// PS 1 of zone 1 with Max V 12.0; the other supplies are valid.
void TestZonePanel::validationMessagesInOrder_data() {
  QTest::addColumn<double>("storedVolts");
  QTest::addColumn<double>("storedTolerance");
  QTest::addColumn<QString>("voltsText");
  QTest::addColumn<QString>("toleranceText");
  QTest::addColumn<QStringList>("messages");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<double>("volts");
  QTest::addColumn<double>("tolerance");
  QTest::addColumn<QString>("display");

  QTest::newRow("valid") << 1.0 << 0.2 << "3.1" << "0.5" << QStringList{} << true << 3.1 << 0.5 << "3.10";
  QTest::newRow("exactly max") << 1.0 << 0.2 << "12" << "0" << QStringList{} << true << 12.0 << 0.0 << "12.00";
  QTest::newRow("zero volts") << 1.0 << 0.2 << "0" << "0.1" << QStringList{} << true << 0.0 << 0.1 << "0.00";
  QTest::newRow("above max") << 1.0 << 0.2 << "12.01" << "0.1" << QStringList{kRange} << false << 12.01 << 0.1
                             << "12.01";
  QTest::newRow("negative volts") << 1.0 << 0.2 << "-1" << "0.1" << QStringList{kRange} << false << -1.0 << 0.1
                                  << "-1.00";
  QTest::newRow("empty volts keep previous") << 1.0 << 0.2 << "" << "0.1" << QStringList{kFormat} << false << 1.0
                                             << 0.1 << "1.00";
  QTest::newRow("empty tolerance only informs") << 1.0 << 0.2 << "2" << "" << QStringList{kToleranceFormat} << true
                                                << 2.0 << 0.2 << "2.00";
  QTest::newRow("negative tolerance") << 1.0 << 0.2 << "2" << "-0.1" << QStringList{kNegative} << false << 2.0
                                      << -0.1 << "2.00";
  QTest::newRow("previous values judged after failed conversions")
      << 20.0 << -1.0 << "1..2" << "-" << QStringList{kFormat, kToleranceFormat, kRange, kNegative} << false << 20.0
      << -1.0 << "20.00";
  QTest::newRow("comma as decimal point") << 1.0 << 0.2 << "0,9" << "0,05" << QStringList{} << true << 0.9 << 0.05
                                          << "0.90";
  QTest::newRow("comma and point together") << 1.0 << 0.2 << "1,000.5" << "0.1" << QStringList{kFormat} << false
                                            << 1.0 << 0.1 << "1.00";
  // A damaged setup file may hold values that are not numbers; they must not start a zone
  // whose supervision could then never trip.
  QTest::newRow("stored tolerance not a number") << 1.0 << kNaN << "2" << "" << QStringList{kToleranceFormat, kNegative}
                                                 << false << 2.0 << kNaN << "2.00";
  QTest::newRow("stored volts not a number") << kNaN << 0.2 << "" << "0.1" << QStringList{kFormat, kRange} << false
                                             << kNaN << 0.1 << "nan";
}

void TestZonePanel::validationMessagesInOrder() {
  QFETCH(double, storedVolts);
  QFETCH(double, storedTolerance);
  QFETCH(QString, voltsText);
  QFETCH(QString, toleranceText);
  QFETCH(QStringList, messages);
  QFETCH(bool, ok);
  QFETCH(double, volts);
  QFETCH(double, tolerance);
  QFETCH(QString, display);

  ZoneFixture f([&](TSetupRecord& r) {
    r.MaxVoltsTenths[1] = 120;
    r.SetVolts[1] = storedVolts;
    r.Tolerance[1] = storedTolerance;
  });
  QVERIFY(f.started);
  if (!std::isnan(storedVolts)) QCOMPARE(Sv().Setup.SetVolts[1], storedVolts);
  Controls.PsVoltageEdits[1]->setText(voltsText);
  Controls.PsToleranceEdits[1]->setText(toleranceText);
  if (std::isnan(storedVolts)) Controls.PsSetDisplays[1]->setText(QStringLiteral("nan"));
  f.h.boxes().clear();

  QCOMPARE(CheckEntries(1), ok);
  QCOMPARE(Texts(f.h.boxes()), messages);
  for (const MessageBoxRecord& b : f.h.boxes()) {
    QCOMPARE(b.caption, QStringLiteral("Error"));
    QCOMPARE(b.icon, MessageIcon::Error);
  }
  if (std::isnan(volts)) QVERIFY(std::isnan(Sv().Setup.SetVolts[1]));
  else QCOMPARE(Sv().Setup.SetVolts[1], volts);
  if (std::isnan(tolerance)) QVERIFY(std::isnan(Sv().Setup.Tolerance[1]));
  else QCOMPARE(Sv().Setup.Tolerance[1], tolerance);
  QCOMPARE(Controls.PsSetDisplays[1]->text(), display);
}

void TestZonePanel::validationGoesSupplyBySupply() {
  ZoneFixture f([](TSetupRecord& r) { r.PsEnabled[7] = 0; });
  Controls.PsVoltageEdits[6]->setText(QStringLiteral("x"));
  Controls.PsToleranceEdits[7]->setText(QStringLiteral("-2"));  // disabled: still checked
  Controls.PsVoltageEdits[9]->setText(QStringLiteral("11"));
  Controls.PsVoltageEdits[1]->setText(QStringLiteral("x"));  // another zone: not looked at
  f.h.boxes().clear();
  QVERIFY(!CheckEntries(2));
  QCOMPARE(Texts(f.h.boxes()), (QStringList{kFormat, kNegative, kRange}));
  QCOMPARE(Sv().Setup.SetVolts[9], 11.0);  // stored although the zone does not start
}

// After a refused Start every refused box is marked and the first has the focus; the texts
// stay, and a box's mark goes when it is edited.
void TestZonePanel::refusedStartMarksTheRefusedBoxes() {
  ZoneFixture f([](TSetupRecord& r) { r.PsEnabled[7] = 0; });
  f.h.mainWindow().show();
  Controls.PsVoltageEdits[6]->setText(QStringLiteral("x"));
  Controls.PsToleranceEdits[7]->setText(QStringLiteral("-2"));
  Controls.PsVoltageEdits[9]->setText(QStringLiteral("11"));
  Controls.PsVoltageEdits[1]->setText(QStringLiteral("x"));  // another zone
  bool markedWhenShown = false;
  f.h.messages().onShow = [&](const MessageBoxRecord&) { markedWhenShown = IsMarkedRefused(Controls.PsVoltageEdits[9]); };
  f.startStop(2)->click();
  QVERIFY(!Sv().ZoneRunning[2]);
  QVERIFY(markedWhenShown);  // the fields are marked before the box that tells why
  QStringList marked;
  for (QLineEdit* edit : f.h.mainWindow().findChildren<QLineEdit*>())
    if (IsMarkedRefused(edit)) marked << edit->objectName();
  marked.sort();
  QCOMPARE(marked, (QStringList{"PS6VoltageEdit", "PS7Tolerance", "PS9VoltageEdit"}));
  QCOMPARE(f.h.mainWindow().focusWidget(), Controls.PsVoltageEdits[6]);
  QCOMPARE(Controls.PsVoltageEdits[6]->text(), QStringLiteral("x"));
  QTest::keyClick(Controls.PsVoltageEdits[9], Qt::Key_Backspace);
  QVERIFY(!IsMarkedRefused(Controls.PsVoltageEdits[9]));
  QVERIFY(IsMarkedRefused(Controls.PsVoltageEdits[6]));
}

// A start of a running zone (sent by another view, or as the panel stood) takes nothing.
void TestZonePanel::validationOfARunningZoneSaysNothing() {
  ZoneFixture f;
  QVERIFY(f.startZone(3));
  Controls.PsVoltageEdits[11]->setText(QStringLiteral("x"));
  Controls.PsVoltageEdits[12]->setText(QStringLiteral("4"));
  f.h.boxes().clear();
  SendCommand(command::ZoneStart{3, ReadZoneEntries(3)});
  QVERIFY(f.h.boxes().empty());
  QCOMPARE(Sv().Setup.SetVolts[11], 3.0);
  QCOMPARE(Sv().Setup.SetVolts[12], 3.0);
  QVERIFY(Sv().ZoneRunning[3]);
}

// The fresh install's record (Max V 1.0, set 3.10 V): one box names every refused supply,
// its value, its limit and where to change it.
void TestZonePanel::defaultRecordRefusesEverySupply() {
  OvenHarness h;
  h.writeSetup();
  QVERIFY(h.start());
  QVERIFY(!CheckEntries(1));
  QCOMPARE(h.boxes().size(), std::size_t{1});
  QCOMPARE(Texts(h.boxes()), QStringList{kRange});
  QStringList details;
  for (int ps = 1; ps <= 5; ++ps)
    details << QStringLiteral("Zone 1 PS%1: 3.10 V is above Max V 1.0 V (Settings > Power Supplies)").arg(ps);
  QCOMPARE(Details(h.boxes()[0]), details);
}

// PS 1 of zone 1 with Max V 12.0, a stored tolerance of 0.2 V: the line each refusal adds.
void TestZonePanel::refusalSaysWhatAndWhere_data() {
  QTest::addColumn<QString>("voltsText");
  QTest::addColumn<QString>("toleranceText");
  QTest::addColumn<QStringList>("details");
  const QString panel = QStringLiteral(" (the zone's row in the panel)");
  const QString settings = QStringLiteral(" (Settings > Power Supplies)");
  QTest::newRow("above max") << "12.5" << "0.1" << QStringList{"Zone 1 PS1: 12.50 V is above Max V 12.0 V" + settings};
  QTest::newRow("more decimals than two") << "12.005" << "0.1"
                                          << QStringList{"Zone 1 PS1: 12.005 V is above Max V 12.0 V" + settings};
  QTest::newRow("below 0") << "-1" << "0.1" << QStringList{"Zone 1 PS1: -1.00 V is below 0 V" + panel};
  QTest::newRow("volts typed not a number") << "x" << "0.1" << QStringList{"Zone 1 PS1: the set voltage typed is not a number" + panel};
  QTest::newRow("tolerance typed not a number")
      << "2" << "" << QStringList{"Zone 1 PS1: the tolerance typed is not a number; the start keeps 0.20 V" + panel};
  QTest::newRow("negative tolerance") << "2" << "-0.1" << QStringList{"Zone 1 PS1: tolerance -0.10 V is negative" + panel};
  QTest::newRow("tolerance above max") << "2" << "13" << QStringList{"Zone 1 PS1: tolerance 13.00 V is above Max V 12.0 V" + settings};
}

void TestZonePanel::refusalSaysWhatAndWhere() {
  QFETCH(QString, voltsText);
  QFETCH(QString, toleranceText);
  QFETCH(QStringList, details);
  ZoneFixture f([](TSetupRecord& r) {
    r.MaxVoltsTenths[1] = 120;
    r.Tolerance[1] = 0.2;
  });
  QVERIFY(f.started);
  Controls.PsVoltageEdits[1]->setText(voltsText);
  Controls.PsToleranceEdits[1]->setText(toleranceText);
  f.h.boxes().clear();
  CheckEntries(1);
  QCOMPARE(f.h.boxes().size(), std::size_t{1});
  QCOMPARE(Details(f.h.boxes()[0]), details);
}

void TestZonePanel::refusedSetUpWritesNoOutput() {
  ZoneFixture f;
  Controls.PsVoltageEdits[2]->setText(QString());
  f.mark();
  f.startStop(1)->click();
  QVERIFY(f.setPointWrites().empty());
  QVERIFY(!Sv().ZoneRunning[1]);
  QCOMPARE(f.startStop(1)->text(), QStringLiteral("Start"));
  QCOMPARE(Texts(f.h.boxes()), QStringList{kFormat});
}

// A start takes each row as it was at the click, its enable box with its set voltage and
// tolerance; an enable box unticked while the zone ran applies at this start.
void TestZonePanel::startTakesTheRowsAsClicked() {
  ZoneFixture f;
  QVERIFY(f.startZone(1));
  Controls.PsEnableChecks[2]->click();
  QCOMPARE(Sv().Setup.PsEnabled[2], uint8_t(1));  // the running zone keeps it
  f.startStop(1)->click();
  QVERIFY(!Sv().ZoneRunning[1]);
  Controls.PsVoltageEdits[3]->setText(QStringLiteral("2.5"));
  Controls.PsToleranceEdits[3]->setText(QStringLiteral("0,4"));
  QVERIFY(f.startZone(1));
  QCOMPARE(Sv().Setup.PsEnabled[2], uint8_t(0));
  QCOMPARE(Sv().Setup.SetVolts[3], 2.5);
  QCOMPARE(Sv().Setup.Tolerance[3], 0.4);
  QCOMPARE(f.output(2), 0.0);
  QVERIFY(std::abs(f.output(3) - 2.5) < 0.01);
  QCOMPARE(Controls.PsSetDisplays[3]->text(), FormatFixed2(2.5));
  QVERIFY(f.h.boxes().empty());
}

// The boxes of entries that only inform let events through before the start goes on: a second
// Start clicked while one is up starts the zone, and the first start then stands back.
void TestZonePanel::startClickedDuringItsBoxStartsOnce() {
  ZoneFixture f;
  Controls.PsToleranceEdits[2]->setText(QString());
  bool clicked = false;
  f.h.messages().onShow = [&](const MessageBoxRecord&) {
    if (std::exchange(clicked, true)) return;
    f.startStop(1)->click();
  };
  f.startStop(1)->click();
  f.h.messages().onShow = {};
  QVERIFY(clicked);
  QVERIFY(Sv().ZoneRunning[1]);
  QCOMPARE(CountEvents(EventKind::ZoneStartRequested, 1), 1);
  QCOMPARE(CountEvents(EventKind::ZoneStarted, 1), 1);
}

void TestZonePanel::keyFilterDropsOtherCharacters_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("digits, sign and point") << "-12.50" << "-12.50";
  QTest::newRow("letters dropped") << "1a2e3 x" << "123";
  QTest::newRow("comma typed as the decimal point") << "0,9" << "0.9";
  QTest::newRow("comma mid-number") << "12,5x" << "12.5";
  QTest::newRow("other symbols dropped") << "+1/2*3=" << "123";
  QTest::newRow("non-ASCII digits dropped") << QStringLiteral("4\u0661\u00bd5") << "45";
}

void TestZonePanel::keyFilterDropsOtherCharacters() {
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  ZoneFixture f;
  for (QLineEdit* edit : {Controls.PsVoltageEdits[4], Controls.PsToleranceEdits[13]}) {
    edit->clear();
    Type(edit, typed);
    QCOMPARE(edit->text(), shown);
  }
}

void TestZonePanel::keyFilterKeepsEditingKeys() {
  ZoneFixture f;
  QLineEdit* edit = Controls.PsVoltageEdits[2];
  edit->setText(QStringLiteral("3.10"));
  edit->setCursorPosition(4);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QCOMPARE(edit->text(), QStringLiteral("3.1"));
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClicks(edit, QStringLiteral("2"));
  QCOMPARE(edit->text(), QStringLiteral("32.1"));
  QTest::keyClick(edit, Qt::Key_Delete);
  QCOMPARE(edit->text(), QStringLiteral("321"));
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);  // select all
  QTest::keyClicks(edit, QStringLiteral("7"));
  QCOMPARE(edit->text(), QStringLiteral("7"));

  QChar key(QLatin1Char('q'));
  EditKeyPress(edit, key);
  QVERIFY(key.isNull());
  QChar backspace(8);
  EditKeyPress(edit, backspace);
  QCOMPARE(backspace.unicode(), char16_t(8));
}

void TestZonePanel::pasteOfOtherCharactersIsRefused() {
  ZoneFixture f;
  QLineEdit* edit = Controls.PsToleranceEdits[8];
  edit->setText(QStringLiteral("0."));
  edit->end(false);
  QApplication::clipboard()->setText(QStringLiteral("5x"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit->text(), QStringLiteral("0."));
  QApplication::clipboard()->setText(QStringLiteral("25"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(edit->text(), QStringLiteral("0.25"));
  QVERIFY(!edit->acceptDrops());
  QVERIFY(NumberBoxAccepts(QStringLiteral("-0.5")));
  QVERIFY(!NumberBoxAccepts(QStringLiteral("1\n2")));
  QVERIFY(!NumberBoxAccepts(QStringLiteral("1\b")));
}

void TestZonePanel::enableBoxWritesTheRecord() {
  // A record holding 2 is written back as 1 when it is applied to the panel.
  ZoneFixture f([](TSetupRecord& r) {
    r.PsEnabled[3] = 2;
    r.PsEnabled[4] = 0;
  });
  QCOMPARE(Sv().Setup.PsEnabled[3], uint8_t(1));
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(0));
  Controls.PsEnableChecks[3]->click();
  QCOMPARE(Sv().Setup.PsEnabled[3], uint8_t(0));
  Controls.PsEnableChecks[4]->setChecked(true);
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(1));

  // Rows taken out of use by the 8-channel board keep their zeros.
  ZoneFixture eight({}, SimConfig{.outputChannels = 8});
  for (int n : {5, 9, 10, 13, 14, 15}) QCOMPARE(Sv().Setup.PsEnabled[n], uint8_t(0));
  QCOMPARE(Sv().Setup.PsEnabled[4], uint8_t(1));
}

void TestZonePanel::stepListsWriteOnlyOnUserSelection() {
  ZoneFixture f;
  QComboBox* up = Controls.PsUpBoxes[7];
  QComboBox* down = Controls.PsDownBoxes[12];
  up->setCurrentIndex(3);
  QCOMPARE(Sv().Setup.UpOrder[7], 1);
  up->setFocus();
  QTest::keyClick(up, Qt::Key_Down);
  QCOMPARE(up->currentIndex(), 4);
  QCOMPARE(Sv().Setup.UpOrder[7], 5);
  QTest::keyClick(down, Qt::Key_Down);
  QTest::keyClick(down, Qt::Key_Down);
  QCOMPARE(Sv().Setup.DownOrder[12], 3);
  QCOMPARE(Sv().Setup.UpOrder[12], 1);
}

QTEST_MAIN(TestZonePanel)
#include "test_zone_panel.moc"
#include "state/SupervisionState.h"
