// Names on the main window: whatever their length or contents, the reading and set-point
// boxes keep their size and place, the names are drawn as plain text and elided to their
// room, and an empty name keeps the layout as it is.
#include "harness/Harness.h"
#include "ui/DialogMessagePresenter.h"
#include "platform/MessagePresenter.h"
#include "dialogs/NamesDialog.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QLabel>
#include <QHelpEvent>
#include <QTest>
#include <cstring>
#include <map>

namespace {

// A name field filled with text, NUL-terminated when shorter.
template <std::size_t N>
void Put(std::array<uint8_t, N>& field, const QByteArray& text) {
  field.fill(0);
  std::memcpy(field.data(), text.constData(), std::min<std::size_t>(N, static_cast<std::size_t>(text.size())));
}

// Where every box and name of the main window stands, in the main window's coordinates.
std::map<QString, QRect> Layout(QWidget& window) {
  std::map<QString, QRect> places;
  const auto place = [&](QWidget* w) { places[w->objectName()] = QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
  for (int n = 1; n <= kPsCount; ++n)
    for (QWidget* w : std::initializer_list<QWidget*>{Controls.PsSetDisplays[n], Controls.PsVoltDisplays[n],
                                                      Controls.PsAmpDisplays[n], Controls.PsVoltageEdits[n],
                                                      Controls.PsToleranceEdits[n], Controls.PsLabels[n]})
      place(w);
  for (int z = 1; z <= kZoneCount; ++z) {
    place(Controls.ZoneGroupBoxes[z]);
    places[QStringLiteral("contents of zone %1").arg(z)] = Controls.ZoneGroupBoxes[z]->contentsRect();
  }
  place(Controls.SetTempEdit);
  place(Controls.ActualTempEdit);
  return places;
}

std::map<QString, QRect> ShownLayout(OvenHarness& h) {
  h.mainWindow().resize(1024, 780);
  h.mainWindow().show();
  QApplication::processEvents();
  return Layout(h.mainWindow());
}

// The layout with the default names, the reference every other set of names must keep.
const std::map<QString, QRect>& DefaultLayout() {
  static const std::map<QString, QRect> layout = [] {
    OvenHarness h;
    h.writeSetup();
    if (!h.start()) qFatal("start-up failed");
    return ShownLayout(h);
  }();
  return layout;
}

}  // namespace

class NameDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  // With the default names a reading as wide as any the boxes show fits its box.
  void readingsFitTheirBoxes() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    ShownLayout(h);
    for (int n = 1; n <= kPsCount; ++n) {
      for (QLineEdit* box : {Controls.PsSetDisplays[n], Controls.PsVoltDisplays[n], Controls.PsAmpDisplays[n]}) {
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        const int room = box->width() - 2 * frame - 4;  // the edit's own text margins
        QVERIFY2(box->fontMetrics().horizontalAdvance(QStringLiteral("-12.00")) <= room, qPrintable(box->objectName()));
      }
    }
  }

  void names_data() {
    QTest::addColumn<QByteArray>("zoneName");
    QTest::addColumn<QByteArray>("psName");
    QTest::addColumn<bool>("viaDialog");  // typed into the names dialog, else read from the file
    const QByteArray widestZone(32, 'W'), widestPs(8, 'W');
    QTest::newRow("widest names from the file") << widestZone << widestPs << false;
    QTest::newRow("widest names typed") << widestZone << widestPs << true;
    QTest::newRow("digits") << QByteArray(32, '0') << QByteArray("12345678") << true;
    QTest::newRow("empty names from the file") << QByteArray() << QByteArray() << false;
    QTest::newRow("empty names typed") << QByteArray() << QByteArray() << true;
    QTest::newRow("markup") << QByteArray("<b>Zone</b> &amp; <i>x") << QByteArray("<b>Main") << true;
    QTest::newRow("ampersand and line break") << QByteArray("R&D\nline") << QByteArray("A&B\tC") << false;
  }
  // Every zone and supply named alike: no box moves or changes size, no frame or label moves,
  // and each name is drawn as plain text, whole when it fits and elided when not.
  void names() {
    QFETCH(QByteArray, zoneName);
    QFETCH(QByteArray, psName);
    QFETCH(bool, viaDialog);
    const std::map<QString, QRect>& reference = DefaultLayout();
    OvenHarness h;
    h.writeSetup([&](TSetupRecord& r) {
      if (viaDialog) return;
      for (int z = 1; z <= kZoneCount; ++z) Put(r.ZoneNames[z], zoneName);
      for (int n = 1; n <= kPsCount; ++n) Put(r.PsNames[n], psName);
    });
    QVERIFY(h.start());
    if (viaDialog) {
      OvenHarness::whenModalShown([&](QWidget*) {
        for (int z = 1; z <= kZoneCount; ++z) nameForm->ZoneNameEdits[z]->setText(QString::fromLatin1(zoneName));
        for (int n = 1; n <= kPsCount; ++n) nameForm->PsNameEdits[n]->setText(QString::fromLatin1(psName));
        nameForm->okBtn->click();
      });
      Controls.Names1->trigger();
    }
    const std::map<QString, QRect> layout = ShownLayout(h);
    for (const auto& [name, place] : reference) QCOMPARE(layout.at(name), place);

    for (int n = 1; n <= kPsCount; ++n) {
      auto* label = dynamic_cast<NameLabel*>(Controls.PsLabels[n]);
      QVERIFY(label);
      QCOMPARE(label->text(), QString::fromLatin1(psName));
      QCOMPARE(label->textFormat(), Qt::PlainText);
      CheckShown(label->ShownText(), label->text(), label->fontMetrics(), label->contentsRect().width());
    }
    for (int z = 1; z <= kZoneCount; ++z) {
      auto* box = dynamic_cast<NameGroupBox*>(Controls.ZoneGroupBoxes[z]);
      QVERIFY(box);
      QCOMPARE(box->title(), QString::fromLatin1(zoneName));
      CheckShown(box->ShownTitle(), box->title(), box->fontMetrics(), box->width());
    }
  }

  void toolTipShowsWholeNameAsTyped_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("markup") << QByteArray("<b>") + QByteArray(25, 'W') + QByteArray("</b>");
    QTest::newRow("entity") << QByteArray("&lt;") + QByteArray(28, 'W');
  }
  // An elided name's tool tip shows the whole name as typed, never as markup.
  void toolTipShowsWholeNameAsTyped() {
    QFETCH(QByteArray, name);
    OvenHarness h;
    h.writeSetup([&](TSetupRecord& r) { Put(r.ZoneNames[1], name); });
    QVERIFY(h.start());
    ShownLayout(h);
    auto* box = static_cast<NameGroupBox*>(Controls.ZoneGroupBoxes[1]);
    QVERIFY(box->ShownTitle() != box->title());  // elided
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &help);
    QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) tip = qobject_cast<QLabel*>(top);
    QVERIFY(tip);
    QTextDocument shown;
    shown.setHtml(tip->text());
    QCOMPARE(shown.toPlainText(), QString::fromLatin1(name));
  }

  // The program's message boxes show their texts, which may hold names and paths, as plain
  // text.
  void messageBoxesArePlainText() {
    DialogMessagePresenter dialogs;
    SetMessagePresenter(&dialogs);
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    OvenHarness::whenModalShown([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      format = box->textFormat();
      shown = box->text();
      box->accept();
    });
    ShowMessage(QStringLiteral("Zone <b>Main</b> switched off"), QStringLiteral("Error"), MessageIcon::Error);
    SetMessagePresenter(nullptr);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, QStringLiteral("Zone <b>Main</b> switched off"));
  }

 private:
  // shown is whole (control characters as blanks) when that fits room, else an elided
  // start of it; either way it fits.
  static void CheckShown(const QString& shown, QString whole, const QFontMetrics& metrics, int room) {
    for (QChar& c : whole)
      if (c.category() == QChar::Other_Control) c = u' ';
    QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(shown));
    if (shown == whole) return;
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(whole.startsWith(shown.chopped(1)), qPrintable(shown));
  }
};

QTEST_MAIN(NameDisplayTest)
#include "test_name_display.moc"
