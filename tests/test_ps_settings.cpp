/*
 * Starts the whole program on a simulated oven and drives its power supply settings dialog through
 * the real menu action, checking what is shown, what is refused and what reaches the setup record.
 * Data goes from a setup file tuned by the test, through Program's start, into the dialog's boxes,
 * and after Save into Sv().Setup, which the tests compare with values or with a copy taken
 * earlier. Because the dialog is modal, the actions on it are handed over as a function before the
 * menu is triggered, and results come back through captured variables. Refusals are read from the
 * harness's recorded message boxes.
 */
#include "ZoneFixture.h"
#include "harness/Harness.h"
#include "ui/WidgetKit.h"
#include "platform/ErrorHandler.h"
#include "dialogs/SupplySettingsDialog.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A started program on the simulated oven with a setup file tuned by adjust.
struct Program {
  // The setup file has to be written before start(), since the tests expect the started program to
  // hold the adjusted values. The result of the start is only stored here; a test that wants to
  // stop early on a failed start checks started itself.
  explicit Program(const std::function<void(TSetupRecord&)>& adjust = {}) {
    h.writeSetup(adjust);
    started = h.start();
  }
  QLineEdit* edit(const QString& name) { return h.control<QLineEdit>(name); }
  QComboBox* range(int n) { return h.control<QComboBox>(QStringLiteral("rangeBox%1").arg(n)); }
  QStringList messages() const {
    QStringList texts;
    // The cast is there because messages() is const while the harness is reached through a const
    // member; the texts are copied out in the order the boxes were recorded.
    for (const MessageBoxRecord& box : const_cast<OvenHarness&>(h).boxes()) texts << box.text;
    return texts;
  }

  OvenHarness h;
  bool started = false;
};

// Opens the dialog from the menu and runs act while it is up; a dialog that act leaves
// open is cancelled so the menu handler returns.
void WithSettingsOpen(const std::function<void(SupplySettingsDialog&)>& act) {
  // The callback is registered before the menu action is triggered, because trigger() comes back
  // only after the modal dialog has closed. A failed QVERIFY inside act returns from act alone, so
  // control still reaches the cancel below and the test does not hang on an open dialog.
  OvenHarness::whenModalShown([act](QWidget* dialog) {
    auto* form = qobject_cast<SupplySettingsDialog*>(dialog);
    // A modal window of another kind is left alone, so act runs on the settings dialog or not at
    // all.
    if (!form) return;
    act(*form);
    // A refused Save leaves the dialog up. Cancel then closes it without storing, so the next
    // opening starts from the record again.
    if (form->isVisible()) form->cancelBtn->click();
  });
  Controls.PowerSupplies1->trigger();
}

// Opens the dialog, types texts into named boxes, presses Save; true when it closed.
bool SaveWith(const std::vector<std::pair<QString, QString>>& typed, Program& p) {
  // Whether Save closed the dialog must be read inside the callback: once act returns,
  // WithSettingsOpen cancels a dialog still open, and a refused Save would look the same as an
  // accepted one.
  bool closed = false;
  WithSettingsOpen([&](SupplySettingsDialog& form) {
    // setText puts the text in as a whole, past the filter on typed keys, so texts such as "x" or
    // "$10" reach the checks made at Save. The boxes are filled in the order given, which need not
    // be the order of the checks.
    for (const auto& [name, text] : typed) p.edit(name)->setText(text);
    form.saveBtn->click();
    closed = !form.isVisible();
  });
  return closed;
}

}  // namespace

// Every test builds a started program of its own, and the expected numbers rest on its defaults:
// for each supply a maximum of 1 V and 5 A, minimum 0, full scale 5 and range code 1, with a delay
// of 4000 ms. A change to those defaults changes many expectations here, such as "no span" for a
// maximum of 0 or a minimum of 1.
class PsSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void dialogLayout() {
    Program p;
    QVERIFY(p.started);
    // The form is there as soon as the program has started, before the menu has opened it, so the
    // layout can be checked without a modal loop.
    SupplySettingsDialog& form = *SettingsForm;
    QCOMPARE(form.windowTitle(), QStringLiteral("PS Settings"));
    QCOMPARE(form.parent(), &p.h.mainWindow());
    QCOMPARE(p.h.control<QLabel>("group1LBL")->text(), QStringLiteral("Zone 1"));
    QCOMPARE(p.h.control<QLabel>("group2LBL")->text(), QStringLiteral("Zone 2"));
    QCOMPARE(p.h.control<QLabel>("Label25")->text(), QStringLiteral("Zone 3"));
    QCOMPARE(form.Memo1->toPlainText(),
             QStringLiteral("Max V is the maximum voltage the power supply can produce, or the voltage \n"
                            "that the power supply will generate at 5V. input.\n\n"
                            "Max Amps is the maximum amperage the power supply will output.\n\n"
                            "Amps Range is the output range the power supply will use to report it's \n"
                            "current amperage.\n"));
    // In a Qt dialog the Enter key presses a default or auto-default button; with both properties
    // off, Enter in a number box neither saves nor cancels.
    for (QPushButton* button : {form.saveBtn, form.cancelBtn}) {
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
    QCOMPARE(form.saveBtn->text(), QStringLiteral("&Save"));
    QCOMPARE(form.cancelBtn->text(), QStringLiteral("&Cancel"));
    // Supplies are numbered from 1 to kPsCount, and so are the arrays of boxes. The comparison
    // ties each array entry to the object name with the same number, which the other tests rely on
    // when they mix both ways of reaching a box.
    for (int n = 1; n <= kPsCount; ++n) {
      QCOMPARE(form.MaxVoltEdits[n], p.edit(QStringLiteral("maxvEdit%1").arg(n)));
      QCOMPARE(form.MaxAmpEdits[n], p.edit(QStringLiteral("maxaEdit%1").arg(n)));
      QCOMPARE(form.MinEdits[n], p.edit(QStringLiteral("minEdit%1").arg(n)));
      QCOMPARE(form.FullScaleEdits[n], p.edit(QStringLiteral("fsEdit%1").arg(n)));
      QCOMPARE(form.RangeBoxes[n], p.range(n));
      QCOMPARE(form.RangeBoxes[n]->count(), 3);
      QCOMPARE(form.RangeBoxes[n]->currentIndex(), -1);  // nothing selected before the first opening
      QVERIFY(form.RangeBoxes[n]->isEditable());
    }
    QCOMPARE(form.RangeBoxes[1]->itemText(0), QStringLiteral("0 - 100 mv"));
    QCOMPARE(form.RangeBoxes[1]->itemText(2), QStringLiteral("0 - 10 V"));
  }

  void defaultsShownAndStoredBackUnchanged() {
    Program p;
    // A copy by value, taken before the dialog opens, so that the comparison at the end covers the
    // whole record and not just the fields shown.
    const TSetupRecord before = Sv().Setup;
    bool closed = false;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      for (int n = 1; n <= kPsCount; ++n) {
        QCOMPARE(form.MaxVoltEdits[n]->text(), QStringLiteral("1"));
        QCOMPARE(form.MaxAmpEdits[n]->text(), QStringLiteral("5"));
        QCOMPARE(form.RangeBoxes[n]->currentText(), QStringLiteral("0 - 5 V"));
        QCOMPARE(form.MinEdits[n]->text(), QStringLiteral("0"));
        QCOMPARE(form.FullScaleEdits[n]->text(), QStringLiteral("5"));
        QVERIFY(form.MaxVoltEdits[n]->isVisible() && form.RangeBoxes[n]->isVisible());
        // The minimum and full scale boxes are filled although they are hidden, because Save reads
        // and checks them too; left empty, they would not store back the same record.
        QVERIFY(!form.MinEdits[n]->isVisible() && !form.FullScaleEdits[n]->isVisible());
      }
      QCOMPARE(form.delayEdit->text(), QStringLiteral("4000"));
      for (QLabel* label : form.findChildren<QLabel*>())
        if (label->text() == "Min" || label->text() == "Full Scale") QVERIFY(!label->isVisible());
      form.saveBtn->click();
      closed = !form.isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(p.messages(), QStringList{});
    QVERIFY(Sv().Setup == before);
  }

  // Volts are kept as whole tenths, and a value halfway between two tenths goes to the even one:
  // 1.25 V is 12.5 tenths and becomes 12, 1.75 V is 17.5 and becomes 18, 0.25 V is 2.5 and becomes
  // 2. The largest row gives 2147483647 tenths, the top of a signed 32-bit integer.
  void maxVoltsStoredInTenths_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("shownNext");
    QTest::newRow("12.5") << "12.5" << 125 << "12.5";
    QTest::newRow("1.25 ties to even below") << "1.25" << 12 << "1.2";
    QTest::newRow("1.75 ties to even above") << "1.75" << 18 << "1.8";
    QTest::newRow("0.25 ties to even") << "0.25" << 2 << "0.2";
    QTest::newRow("whole") << "24" << 240 << "24";
    QTest::newRow("tenth") << "0.3" << 3 << "0.3";
    QTest::newRow("exponent, blanks") << " 1e1 " << 100 << "10";
    QTest::newRow("largest") << "214748364.7" << 2147483647 << "214748364.7";
  }
  void maxVoltsStoredInTenths() {
    QFETCH(QString, typed);
    QFETCH(int, tenths);
    QFETCH(QString, shownNext);
    Program p;
    QVERIFY(SaveWith({{"maxvEdit7", typed}}, p));
    QCOMPARE(Sv().Setup.MaxVoltsTenths[7], tenths);
    // The neighbouring supply keeps its default of 10 tenths, which shows that the value went to
    // index 7 alone. The second opening then shows the stored value and not the typed text: "1.25"
    // comes back as "1.2".
    QCOMPARE(Sv().Setup.MaxVoltsTenths[6], 10);
    WithSettingsOpen([&](SupplySettingsDialog& form) { QCOMPARE(form.MaxVoltEdits[7]->text(), shownNext); });
  }

  void wholeNumberFieldsStored() {
    Program p;
    // Whole-number boxes take a sign, leading blanks and hexadecimal after "$" or "0x": "$10" is
    // stored as 16 and "0x1F4" as 256 + 240 + 4 = 500.
    QVERIFY(SaveWith({{"minEdit3", "-5"}, {"fsEdit3", "$10"}, {"maxaEdit3", "  12"}, {"delayEdit", "0x1F4"}}, p));
    QCOMPARE(Sv().Setup.MinVolts[3], -5);
    QCOMPARE(Sv().Setup.FullScale[3], 16);
    QCOMPARE(Sv().Setup.MaxAmps[3], 12);
    QCOMPARE(Sv().Setup.PowerDelayMs, 500u);
    QCOMPARE(p.messages(), QStringList{});
  }

  // One box of supply 7 is changed per row while the others keep their defaults, so a row yields
  // at most one message. The rows sit on both sides of the limits: minimum -1000 passes and -1001
  // does not, and maximum 214748364.8 V is 2147483648 tenths, one more than the field holds.
  void saveChecks_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty: accepted
    const QString maxV = QStringLiteral("Error in PS: 7 Maximum Voltage");
    const QString amps = QStringLiteral("Error in PS: 7 Max Amps");
    const QString min = QStringLiteral("Error in PS: 7 Minimum Voltage");
    const QString fs = QStringLiteral("Error in PS: 7 Full Scale");
    QTest::newRow("max V two points") << "maxvEdit7" << "1.2.3" << maxV;
    QTest::newRow("max V empty") << "maxvEdit7" << "" << maxV;
    QTest::newRow("max V equal to min: no span") << "maxvEdit7" << "0" << maxV;
    QTest::newRow("max V beyond 32-bit tenths") << "maxvEdit7" << "214748364.8" << maxV;
    QTest::newRow("max V overflowing double") << "maxvEdit7" << "1e999" << maxV;
    QTest::newRow("max V negative") << "maxvEdit7" << "-1" << maxV;
    QTest::newRow("max V slightly negative") << "maxvEdit7" << "-0.01" << maxV;
    QTest::newRow("max V negative, overflowing double") << "maxvEdit7" << "-1e999" << maxV;
    QTest::newRow("max V just above min") << "maxvEdit7" << "0.1" << "";
    QTest::newRow("max amps 0") << "maxaEdit7" << "0" << amps;
    QTest::newRow("max amps -3") << "maxaEdit7" << "-3" << amps;
    QTest::newRow("max amps 2.5") << "maxaEdit7" << "2.5" << amps;
    QTest::newRow("max amps 1") << "maxaEdit7" << "1" << "";
    QTest::newRow("min -1001") << "minEdit7" << "-1001" << min;
    QTest::newRow("min fraction") << "minEdit7" << "1.5" << min;
    QTest::newRow("min -1000") << "minEdit7" << "-1000" << "";
    // The minimum itself is in range here; what fails is the span, since it equals the maximum of
    // 1 V, and that is reported against the maximum voltage.
    QTest::newRow("min equal to max V: no span") << "minEdit7" << "1" << maxV;
    QTest::newRow("full scale 0") << "fsEdit7" << "0" << fs;
    QTest::newRow("full scale hex 1") << "fsEdit7" << "x1" << "";
  }
  void saveChecks() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Program p;
    const TSetupRecord before = Sv().Setup;
    const bool closed = SaveWith({{box, typed}}, p);
    QCOMPARE(closed, message.isEmpty());
    QCOMPARE(p.messages(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) {
      QCOMPARE(p.h.boxes().front().caption, QStringLiteral("Error"));
      QVERIFY(p.h.boxes().front().icon == MessageIcon::Error);
      // A refused Save must leave the whole record as it was, not just the field that was refused.
      QVERIFY(Sv().Setup == before);
    }
  }

  // Save does not stop at the first failure. The messages come by supply number, and within supply
  // 2 as minimum, maximum, then amps, although the boxes are filled here in another order.
  void everyFailedCheckReportedInOrder() {
    Program p;
    const bool closed = SaveWith({{"maxaEdit2", "0"}, {"minEdit2", "-1001"}, {"maxvEdit2", "x"},
                                  {"fsEdit1", "0"}, {"maxvEdit15", "1..2"}}, p);
    QVERIFY(!closed);
    QCOMPARE(p.messages(), (QStringList{"Error in PS: 1 Full Scale", "Error in PS: 2 Minimum Voltage",
                                        "Error in PS: 2 Maximum Voltage", "Error in PS: 2 Max Amps",
                                        "Error in PS: 15 Maximum Voltage"}));
  }

  // After a refused Save every refused box that can be seen is marked and the first one has
  // the focus; the texts stay as typed, and a mark goes when its box is edited.
  void refusedSaveMarksTheRefusedBoxes() {
    Program p;
    QVERIFY(p.started);
    QStringList marked;
    QWidget* focused = nullptr;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      p.edit("maxvEdit12")->setText("1..2");
      p.edit("maxaEdit3")->setText("0");
      p.edit("fsEdit5")->setText("0");  // hidden: named by its message only
      form.delayEdit->setText("x");
      form.saveBtn->click();
      QVERIFY(form.isVisible());
      // The marks are collected before the key press below removes one of them. They are sorted
      // after the dialog closes, so the comparison does not depend on the order in which
      // findChildren returns the boxes.
      for (QLineEdit* edit : form.findChildren<QLineEdit*>())
        if (IsMarkedRefused(edit)) marked << edit->objectName();
      // The first refused box is the first in order of checking, not of typing: supply 3 comes
      // before supply 12, though box 12 was filled first. The pointer is taken while the dialog is
      // up, before closing can move the focus.
      focused = form.focusWidget();
      QCOMPARE(p.edit("maxvEdit12")->text(), QStringLiteral("1..2"));
      QTest::keyClick(p.edit("maxaEdit3"), Qt::Key_5);
      QVERIFY(!IsMarkedRefused(p.edit("maxaEdit3")));
      QVERIFY(IsMarkedRefused(p.edit("maxvEdit12")));
    });
    marked.sort();
    QCOMPARE(marked, (QStringList{"delayEdit", "maxaEdit3", "maxvEdit12"}));
    QCOMPARE(focused, p.edit("maxaEdit3"));
    QCOMPARE(p.messages(), (QStringList{"Error in PS: 3 Max Amps", "Error in PS: 5 Full Scale", "Error in PS: 12 Maximum Voltage",
                                        QStringLiteral("Error in Power UP/Down Delay: 0 to %1 Milliseconds").arg(kMaxPowerDelayMs)}));
  }

  // A running zone's supplies keep their scale: their rows are read-only with a line saying
  // why, a Save keeps their limits, and the running zone does not trip on a reading read
  // through a new scale. The other zones' rows are stored as usual.
  void limitsOfARunningZoneAreNotChanged() {
    ZoneFixture f;
    QVERIFY(f.started);
    QVERIFY(f.startZone(1));
    f.h.runCycle();
    bool closed = false;
    QString note;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      note = form.lockedNote->isHidden() ? QString() : form.lockedNote->text();
      // Supplies 1, 3 and 5 belong to the running zone and supply 6 does not, so one opening shows
      // locked and open rows side by side.
      QVERIFY(form.MaxVoltEdits[1]->isReadOnly());
      QVERIFY(form.MaxAmpEdits[5]->isReadOnly());
      QVERIFY(!form.RangeBoxes[3]->isEnabled());
      QVERIFY(!form.MaxVoltEdits[6]->isReadOnly());
      // and look so: the window's colour behind them, an entry's behind the others
      QCOMPARE(form.MaxVoltEdits[1]->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
      QVERIFY(form.MaxVoltEdits[6]->palette().color(QPalette::Base) != form.palette().color(QPalette::Window));
      // Read-only stops the user's typing but not setText, so this puts a changed text into a
      // locked row. Supply 1 still has 100 tenths afterwards, while the same text in supply 6 is
      // stored as 500.
      form.MaxVoltEdits[1]->setText("50");  // as if typed: read-only boxes keep the stored value
      form.MaxVoltEdits[6]->setText("50");
      form.saveBtn->click();
      closed = !form.isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(note, LockedRowsNote({1}));
    QVERIFY(note.startsWith(QStringLiteral("The rows of Zone 1 are read-only while it is running, being switched or tripped")));
    QCOMPARE(Sv().Setup.MaxVoltsTenths[1], 100);
    QCOMPARE(Sv().Setup.MaxVoltsTenths[6], 500);
    // Further cycles after the Save give the supervision the chance to trip on a changed scale;
    // the zone must still run, with no fault and no message box.
    for (int cycle = 0; cycle < 3; ++cycle) f.h.runCycle();
    QVERIFY(Sv().ZoneRunning[1]);
    QVERIFY(!Sv().ZoneFault[1]);
    QVERIFY(f.h.boxes().empty());
    // Stopped, the zone's rows can be changed again.
    f.startStop(1)->click();
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      QVERIFY(!form.MaxVoltEdits[1]->isReadOnly());
      QCOMPARE(form.MaxVoltEdits[1]->palette().color(QPalette::Base), form.MaxVoltEdits[6]->palette().color(QPalette::Base));
      QVERIFY(form.lockedNote->isHidden());
    });
  }

  // Nothing is typed here: the zero comes from the setup file into a hidden box, and Save still
  // refuses it, so the message is the only sign of which value is wrong.
  void invalidHiddenValueInRecordBlocksSave() {
    Program p([](TSetupRecord& r) { r.FullScale[4] = 0; });
    QVERIFY(!SaveWith({}, p));
    QCOMPARE(p.messages(), QStringList{"Error in PS: 4 Full Scale"});
  }

  // The stored code is not the position in the list: item 0 is stored as 4, item 1 as 1 and item 2
  // as 0. A text that is no item, or a stored code with no item such as 7, leaves the code as it
  // was.
  void rangeBoxes_data() {
    QTest::addColumn<int>("storedCode");
    QTest::addColumn<int>("selectItem");  // -1: leave the box alone
    QTest::addColumn<QString>("typedText");
    QTest::addColumn<int>("codeAfter");
    QTest::newRow("100 mv stores 4") << 1 << 0 << "" << 4;
    QTest::newRow("10 V stores 0") << 1 << 2 << "" << 0;
    QTest::newRow("5 V stores 1") << 4 << 1 << "" << 1;
    QTest::newRow("typed non-item keeps code") << 0 << -1 << "0 - 20 V" << 0;
    QTest::newRow("unknown code kept") << 7 << -1 << "" << 7;
  }
  void rangeBoxes() {
    QFETCH(int, storedCode);
    QFETCH(int, selectItem);
    QFETCH(QString, typedText);
    QFETCH(int, codeAfter);
    Program p([&](TSetupRecord& r) { r.AmpsRange[9] = storedCode; });
    bool closed = false;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      QComboBox* box = form.RangeBoxes[9];
      if (storedCode == 7) QCOMPARE(box->currentIndex(), -1);  // left as it was: never selected
      if (selectItem >= 0) box->setCurrentIndex(selectItem);
      if (!typedText.isEmpty()) box->setEditText(typedText);
      form.saveBtn->click();
      closed = !form.isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(Sv().Setup.AmpsRange[9], codeAfter);
    // The neighbouring supply keeps the default code 1, so the change stayed at index 9.
    QCOMPARE(Sv().Setup.AmpsRange[8], 1);
  }

  void cancelStoresNothing() {
    Program p;
    const TSetupRecord before = Sv().Setup;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      form.MaxVoltEdits[1]->setText("30");
      form.MinEdits[2]->setText("3");
      form.RangeBoxes[3]->setCurrentIndex(0);
      form.delayEdit->setText("10");
      form.cancelBtn->click();
    });
    QVERIFY(Sv().Setup == before);
    // The form outlives its closing, so the abandoned texts could still be in its boxes; a new
    // opening must fill them from the record again.
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      QCOMPARE(form.MaxVoltEdits[1]->text(), QStringLiteral("1"));
      QCOMPARE(form.MinEdits[2]->text(), QStringLiteral("0"));
      QCOMPARE(form.RangeBoxes[3]->currentText(), QStringLiteral("0 - 5 V"));
      QCOMPARE(form.delayEdit->text(), QStringLiteral("4000"));
      form.MaxAmpEdits[1]->setText("9");
      form.close();  // the close box gives Cancel
    });
    QVERIFY(Sv().Setup == before);
  }

  // A delay is a settle time-out during which nothing else is supervised and a pause between
  // steps: anything but a whole number of milliseconds from 0 to the bound is refused at Save,
  // and nothing is stored then.
  void delayChecks_data() {
    // The type of a streamed value must match its column exactly in Qt Test, hence the u on the
    // literals; the bound needs the same unsigned type. Refused rows expect the default of 4000 to
    // remain.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint32_t>("stored");
    QTest::newRow("0") << "0" << true << 0u;
    QTest::newRow("the bound") << QString::number(kMaxPowerDelayMs) << true << kMaxPowerDelayMs;
    QTest::newRow("hex") << "0x1F4" << true << 500u;
    QTest::newRow("one above the bound") << QString::number(kMaxPowerDelayMs + 1) << false << 4000u;
    QTest::newRow("-1") << "-1" << false << 4000u;
    QTest::newRow("hex pattern of -1") << "$FFFFFFFF" << false << 4000u;
    QTest::newRow("largest 32-bit pattern") << "4294967295" << false << 4000u;
    QTest::newRow("empty") << "" << false << 4000u;
    QTest::newRow("fraction") << "1.5" << false << 4000u;
  }
  void delayChecks() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(uint32_t, stored);
    Program p;
    // A valid change to the amps goes along with the delay, so a refused delay also shows that
    // Save checks everything before it stores anything: the amps stay at 5 and do not become 9.
    const bool closed = SaveWith({{"maxaEdit7", "9"}, {"delayEdit", typed}}, p);
    QCOMPARE(closed, accepted);
    QCOMPARE(Sv().Setup.PowerDelayMs, stored);
    QCOMPARE(Sv().Setup.MaxAmps[7], accepted ? 9 : 5);  // nothing stored from a refused Save
    const QStringList refusal{QStringLiteral("Error in Power UP/Down Delay: 0 to 30000 Milliseconds")};
    QCOMPARE(p.messages(), accepted ? QStringList{} : refusal);
    if (!accepted) {
      QCOMPARE(p.h.boxes().front().caption, QStringLiteral("Error"));
      QVERIFY(p.h.boxes().front().icon == MessageIcon::Error);
    }
  }

  // A delay stored by a file written elsewhere is shown as stored and must be corrected.
  void storedAbsurdDelayMustBeCorrected() {
    // The record holds the delay as an unsigned 32-bit number, so all bits set must show as
    // 4294967295 and not as -1. Saving without a change is refused, and a delay in range then
    // makes the same record storable.
    Program p([](TSetupRecord& r) { r.PowerDelayMs = 0xFFFFFFFFu; });
    WithSettingsOpen([](SupplySettingsDialog& form) { QCOMPARE(form.delayEdit->text(), QStringLiteral("4294967295")); });
    QVERIFY(!SaveWith({}, p));
    QVERIFY(SaveWith({{"delayEdit", "2500"}}, p));
    QCOMPARE(Sv().Setup.PowerDelayMs, 2500u);
  }

  void keyFilterOnNumberBoxes() {
    Program p;
    WithSettingsOpen([&](SupplySettingsDialog& form) {
      for (QLineEdit* edit : {form.MaxVoltEdits[4], form.MaxAmpEdits[15], form.MinEdits[1], form.FullScaleEdits[8]}) {
        edit->clear();
        // Digits, the point and the minus sign get through and the rest is dropped, leaving
        // "1.-5"; Backspace works and takes off the 5. The filter looks at single keys only, so a
        // text that is no number, such as "1.-", can still be typed and is left for Save to
        // refuse.
        QTest::keyClicks(edit, "1a.-5 x$E");
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("1.-"));
        edit->clear();
        QTest::keyClicks(edit, "0,9");  // the comma is the decimal point
        QCOMPARE(edit->text(), QStringLiteral("0.9"));
      }
      // The delay box has no such filter: letters and the comma stay as typed, and a wrong text is
      // caught at Save.
      form.delayEdit->clear();
      QTest::keyClicks(form.delayEdit, "1a,x");
      QCOMPARE(form.delayEdit->text(), QStringLiteral("1a,x"));
    });
  }
};

// The tests open real widgets, so they need the application object with widget support that
// QTEST_MAIN creates.
QTEST_MAIN(PsSettingsTest)
#include "test_ps_settings.moc"
#include "state/SupervisionState.h"
