// The burn-in run's dialogs and views: the profile editor refuses what the oven cannot follow
// with the field marked and saves nothing, saves a profile that reads back equal, lists a file
// it does not understand as refused; the Start Run dialog's request carries the choices and
// offers only stopped zones; the Run menu follows the run's phase; the run panel shows the run;
// the box for an interrupted run never resumes without the click.
#include "app/RunViews.h"
#include "dialogs/ProfileChart.h"
#include "dialogs/ProfileEditorDialog.h"
#include "dialogs/RunTexts.h"
#include "dialogs/StartRunDialog.h"
#include "app/StatusView.h"
#include "harness/Harness.h"
#include "oven/Oven.h"
#include "ui/WidgetKit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {
const QByteArray kExample =
    "[profile]\nname = Example\nrepeat = 1\nend = off\n\n[segment]\nramp = 60 at 5/min\n\n[segment]\nsoak = 60 for 2h\n"
    "holdback = 3\n\n[segment]\nstep = 25\n";

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// The editor's fields filled with the example, as the operator would type them.
void TypeExample(ProfileEditorDialog& editor) {
  editor.newProfile();
  editor.nameEdit->setText(QStringLiteral("Burn 60"));
  editor.fileEdit->setText(QStringLiteral("burn60"));
  editor.holdbackEdit->setText(QStringLiteral("2"));
  editor.repeatEdit->setText(QStringLiteral("3"));
  editor.endBox->setCurrentIndex(1);
  for (int i = 0; i < 3; ++i) editor.addSegment();
  editor.setSegmentRow(0, SegmentKind::Ramp, {"60", "2.5", "", ""});
  editor.setSegmentRow(1, SegmentKind::Soak, {"60", "", "1h 30min", "off"});
  editor.setSegmentRow(2, SegmentKind::Step, {"25", "", "", "4"});
}

RunStatus RunningStatus() {
  RunStatus run;
  run.phase = RunPhase::Running;
  run.name = QStringLiteral("Lot <b>17</b>");
  run.profile = QStringLiteral("Example");
  run.segment = 2;
  run.segments = 3;
  run.setPoint = 60;
  run.elapsedMs = (62 * 60 + 5) * 1000;
  run.remainingMs = (5 * 60 + 11) * 60000 + 30000;
  run.holdback = true;
  return run;
}

// A main window as the program builds it, for the run's views alone.
struct RunWindow {
  QMainWindow window;
  std::vector<RunCommand> sent;
  RunViews* views;
  RunWindow() {
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->addStretch();
    window.setCentralWidget(central);
    views = new RunViews(&window, [this](const RunCommand& c) { sent.push_back(c); });
  }
  QAction* item(const char* name) { return window.findChild<QAction*>(QLatin1String(name)); }
};
}  // namespace

Q_DECLARE_METATYPE(ProfileEditorDialog::Column)

class RunDialogsTest : public QObject {
  Q_OBJECT
  RecordingPresenter presenter_;
  QTemporaryDir dir_;
  QString folder_;

 private slots:
  void initTestCase() {
    SetMessagePresenter(&presenter_);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void init() {
    presenter_ = RecordingPresenter{};
    SetMessagePresenter(&presenter_);  // a harness of an earlier test put the default back
    folder_ = dir_.path() + QStringLiteral("/profiles-") + QString::fromLatin1(QTest::currentTestFunction()) +
              QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
    QVERIFY(QDir().mkpath(folder_));
    WriteFile(folder_ + QStringLiteral("/example.ini"), kExample);
  }
  void cleanupTestCase() { SetMessagePresenter(nullptr); }

  // ---- The profile editor ----

  void editorRefuses_data() {
    QTest::addColumn<QString>("box");  // the field marked: a box's name, or "" for a cell
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("problem");
    QTest::newRow("temperature above the oven's limit") << "" << 1 << int(ProfileEditorDialog::TemperatureColumn)
                                                        << QStringLiteral("segment 2, temperature: a set point is from 0 to %1 °C").arg(kMaxSetTemp);
    QTest::newRow("rate 0") << "" << 0 << int(ProfileEditorDialog::RateColumn) << "segment 1, rate: a ramp needs a rate above 0 °C/min";
    QTest::newRow("soak 0") << "" << 1 << int(ProfileEditorDialog::DurationColumn) << "a soak needs a duration above 0";
    QTest::newRow("rate not a number") << "" << 0 << int(ProfileEditorDialog::RateColumn) << "a rate is a number";
    QTest::newRow("segment holdback too wide") << "" << 2 << int(ProfileEditorDialog::HoldbackColumn) << "segment 3, holdback";
    QTest::newRow("repeat 0") << "repeatEdit" << -1 << -1 << "repeat: repeat is from 1 to 1000";
    QTest::newRow("empty name") << "nameEdit" << -1 << -1 << "name: a profile needs a name";
    QTest::newRow("file name with a slash") << "fileEdit" << -1 << -1 << "file: a file name holds";
    QTest::newRow("hidden file name") << "fileEdit" << -1 << -1 << "file: a file name starts with no dot";
  }
  // Save marks the refused field (a box framed red, a cell red and current, the focus there),
  // says why under the fields, and writes nothing.
  void editorRefuses() {
    QFETCH(QString, box);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, problem);
    ProfileEditorDialog editor(folder_);
    editor.show();
    TypeExample(editor);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag.startsWith(QLatin1String("temperature"))) editor.segmentTable->item(1, 1)->setText(QString::number(kMaxSetTemp + 1));
    if (tag == QLatin1String("rate 0")) editor.segmentTable->item(0, 2)->setText(QStringLiteral("0"));
    if (tag == QLatin1String("soak 0")) editor.segmentTable->item(1, 3)->setText(QStringLiteral("0s"));
    if (tag == QLatin1String("rate not a number")) editor.segmentTable->item(0, 2)->setText(QStringLiteral("fast"));
    if (tag == QLatin1String("segment holdback too wide")) editor.segmentTable->item(2, 4)->setText(QString::number(kMaxHoldback + 1));
    if (tag == QLatin1String("repeat 0")) editor.repeatEdit->setText(QStringLiteral("0"));
    if (tag == QLatin1String("empty name")) editor.nameEdit->clear();
    if (tag == QLatin1String("file name with a slash")) editor.fileEdit->setText(QStringLiteral("../burn60"));
    if (tag == QLatin1String("hidden file name")) editor.fileEdit->setText(QStringLiteral(".burn60"));
    const QStringList before = FilesIn(folder_);

    QVERIFY(!editor.save());
    QVERIFY2(editor.problemLabel->text().contains(problem), qPrintable(editor.problemLabel->text()));
    if (box.isEmpty()) {
      QVERIFY(editor.cellMarkedRefused(row, column));
      QCOMPARE(editor.segmentTable->currentRow(), row);
      QCOMPARE(editor.segmentTable->currentColumn(), column);
      QCOMPARE(editor.focusWidget(), editor.segmentTable);
    } else {
      auto* edit = editor.findChild<QLineEdit*>(box);
      QVERIFY(IsMarkedRefused(edit));
      QCOMPARE(editor.focusWidget(), edit);
    }
    QCOMPARE(FilesIn(folder_), before);
    QVERIFY(editor.hasUnsavedChanges());
    QVERIFY(!editor.chart->profile() || box == QLatin1String("nameEdit") || box == QLatin1String("fileEdit"));
  }

  // A saved profile reads back equal to what was typed; opened again it shows the same fields,
  // and the example's file opened and saved unchanged keeps its profile.
  void savedReadsBackEqual() {
    ProfileEditorDialog editor(folder_);
    TypeExample(editor);
    const std::optional<TempProfile> typed = editor.check();
    QVERIFY(typed);
    QVERIFY(editor.save());
    QVERIFY(!editor.hasUnsavedChanges());
    const ProfileRead read = ReadProfileFile(folder_ + QStringLiteral("/burn60.ini"));
    QVERIFY2(read.profile, qPrintable(read.problem));
    QCOMPARE(*read.profile, *typed);
    QCOMPARE(typed->segments[1].duration, std::chrono::seconds(5400));
    QCOMPARE(typed->segments[1].holdback, std::optional<int>(0));
    QCOMPARE(typed->segments[2].holdback, std::optional<int>(4));
    QCOMPARE(editor.profileList->count(), 2);
    QVERIFY(editor.profileList->currentItem()->text().contains(QStringLiteral("Burn 60")));

    ProfileEditorDialog again(folder_);
    QVERIFY(again.openProfile(0));  // burn60.ini sorts first
    QCOMPARE(again.nameEdit->text(), QStringLiteral("Burn 60"));
    QCOMPARE(again.check(), typed);
    QVERIFY(again.openProfile(1));
    const std::optional<TempProfile> example = again.check();
    QVERIFY(again.save());
    QCOMPARE(ReadProfileFile(folder_ + QStringLiteral("/example.ini")).profile, example);
    QVERIFY(presenter_.questions.empty());
  }

  // Up and down move a segment with its values; remove takes it out.
  void segmentsMove() {
    ProfileEditorDialog editor(folder_);
    QVERIFY(editor.openProfile(0));
    editor.segmentTable->setCurrentCell(2, 1);
    editor.moveSegment(-1);
    editor.segmentTable->setCurrentCell(0, 1);
    editor.removeSegment();
    const std::optional<TempProfile> moved = editor.check();
    QVERIFY(moved);
    QCOMPARE(moved->segments.size(), std::size_t(2));
    QCOMPARE(moved->segments[0].kind, SegmentKind::Step);
    QCOMPARE(moved->segments[1].kind, SegmentKind::Soak);
    QCOMPARE(moved->segments[1].holdback, std::optional<int>(3));
  }

  // A file not understood is listed as refused, with its line named; its fields cannot be
  // edited or saved. Leaving unsaved changes asks first, and No keeps them.
  void refusedFileAndUnsavedChanges() {
    WriteFile(folder_ + QStringLiteral("/broken.ini"), "[profile]\nname = B\n[segment]\nramp = 60 at fast\n");
    ProfileEditorDialog editor(folder_);
    QCOMPARE(editor.profileList->count(), 2);
    QCOMPARE(editor.profileList->item(0)->text(), QStringLiteral("broken.ini: not understood"));
    QVERIFY(editor.openProfile(0));
    QVERIFY2(editor.problemLabel->text().contains(QStringLiteral("line 4")), qPrintable(editor.problemLabel->text()));
    QVERIFY(!editor.nameEdit->isEnabled());
    QVERIFY(!editor.save());

    QVERIFY(editor.openProfile(1));
    editor.nameEdit->setText(QStringLiteral("Changed"));
    presenter_.onAsk = [](const MessageBoxRecord&) { return Answer::No; };
    QVERIFY(!editor.openProfile(0));
    QCOMPARE(editor.nameEdit->text(), QStringLiteral("Changed"));
    QCOMPARE(presenter_.questions.size(), std::size_t(1));
    presenter_.onAsk = [](const MessageBoxRecord&) { return Answer::Yes; };
    QVERIFY(editor.openProfile(0));
  }

  // Delete asks; only Yes deletes the file.
  void deleteAsks() {
    ProfileEditorDialog editor(folder_);
    QVERIFY(editor.openProfile(0));
    editor.deleteProfile();
    QVERIFY(QFile::exists(folder_ + QStringLiteral("/example.ini")));
    presenter_.onAsk = [](const MessageBoxRecord&) { return Answer::Yes; };
    QVERIFY(editor.openProfile(0));
    editor.deleteProfile();
    QVERIFY(!QFile::exists(folder_ + QStringLiteral("/example.ini")));
    QCOMPARE(editor.profileList->count(), 0);
  }

  // ---- The Start Run dialog ----

  // The request carries the profile as its file reads now, the name, the lots (a zone's name
  // where left empty) and the zones chosen; a zone not stopped is disabled with why and never
  // powered.
  void startRunRequest() {
    StartRunContext context;
    for (int z = 1; z <= kZoneCount; ++z) context.zones[z] = {QStringLiteral("Zone %1").arg(z), {}, true};
    context.zones[2].unavailable = QStringLiteral("running: stop it first");
    context.zones[3].suppliesEnabled = false;
    context.chamberTemp = 31;
    context.now = QDateTime(QDate(2026, 3, 1), QTime(8, 5));
    StartRunDialog dialog(context, folder_);
    QCOMPARE(dialog.runNameEdit->text(), QStringLiteral("Example 2026-03-01 08:05"));
    QVERIFY(!dialog.zoneChecks[2]->isEnabled());
    QCOMPARE(dialog.zoneWhyLabels[2]->text(), QStringLiteral("running: stop it first"));
    QVERIFY(dialog.zoneChecks[1]->isChecked());
    QVERIFY(!dialog.zoneChecks[3]->isChecked());  // no supply of it enabled
    QCOMPARE(dialog.chart->startTemp(), 31);
    QVERIFY2(dialog.totalLabel->text().contains(QStringLiteral("2 h 6 min from 31 °C")), qPrintable(dialog.totalLabel->text()));
    dialog.zoneChecks[3]->setChecked(true);
    dialog.lotEdits[1]->setText(QStringLiteral("Lot A-17"));
    dialog.lotEdits[3]->clear();
    dialog.runNameEdit->setText(QStringLiteral("  Night run  "));
    // An edit of the file since the list was read is what runs.
    WriteFile(folder_ + QStringLiteral("/example.ini"), QByteArray(kExample).replace("soak = 60 for 2h", "soak = 60 for 3h"));

    const std::optional<RunRequest> request = dialog.typedRequest();
    QVERIFY2(request, qPrintable(dialog.problemLabel->text()));
    QCOMPARE(request->name, QStringLiteral("Night run"));
    QCOMPARE(request->profileFile, folder_ + QStringLiteral("/example.ini"));
    QCOMPARE(request->profile.segments[1].duration, std::chrono::seconds(hours(3)));
    QCOMPARE(request->lots[1], QStringLiteral("Lot A-17"));
    QCOMPARE(request->lots[3], QStringLiteral("Zone 3"));
    QVERIFY(request->powered[1] && !request->powered[2] && request->powered[3]);
  }

  void startRunRefuses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("anyZone");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty name") << "   " << true << "A run needs a name.";
    QTest::newRow("too long name") << QString(kMaxRunName + 1, u'x') << true << "A run's name has at most 64 characters.";
    QTest::newRow("control character") << "a\tb" << true << "A run's name holds no control characters.";
    QTest::newRow("no zone") << "Run" << false << "Choose at least one zone for the run to power.";
  }
  void startRunRefuses() {
    QFETCH(QString, name);
    QFETCH(bool, anyZone);
    QFETCH(QString, problem);
    StartRunContext context;
    for (int z = 1; z <= kZoneCount; ++z) context.zones[z] = {QStringLiteral("Zone %1").arg(z), {}, anyZone};
    StartRunDialog dialog(context, folder_);
    dialog.show();
    dialog.runNameEdit->setText(name);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("startBtn")), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.request());
    QCOMPARE(dialog.problemLabel->text(), problem);
    if (anyZone) QVERIFY(IsMarkedRefused(dialog.runNameEdit));
  }

  // The default name stays within a run name's length whatever the profile's name.
  void defaultRunNameFits() {
    const QString name = StartRunDialog::DefaultRunName(QString(kMaxProfileName, u'p'), QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
    QCOMPARE(name.size(), kMaxRunName);
    QVERIFY(name.endsWith(QStringLiteral(" 2026-01-02 03:04")));
  }

  void zoneAvailability_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("stillPowered");
    QTest::addColumn<QString>("why");
    QTest::newRow("stopped") << int(ZoneState::Stopped) << false << "";
    QTest::newRow("running") << int(ZoneState::Running) << false << "running: stop it first";
    QTest::newRow("tripped") << int(ZoneState::Tripped) << false << "tripped: reset it first";
    QTest::newRow("still powered") << int(ZoneState::Tripped) << true << "tripped, still powered: see to it first";
    QTest::newRow("powering up") << int(ZoneState::PoweringUp) << false << "powering up: wait until it has stopped";
  }
  void zoneAvailability() {
    QFETCH(int, state);
    QFETCH(bool, stillPowered);
    QFETCH(QString, why);
    OvenStatus status;
    status.zones[2].state = static_cast<ZoneState>(state);
    status.zones[2].stillPowered = stillPowered;
    status.zones[2].name = QStringLiteral("Lot B");
    status.supplies[7].fitted = status.supplies[7].enabled = true;
    const StartRunContext context = StartRunContextOf(status, {});
    QCOMPARE(context.zones[2].unavailable, why);
    QCOMPARE(context.zones[2].name, QStringLiteral("Lot B"));
    QVERIFY(context.zones[2].suppliesEnabled);
    QVERIFY(!context.zones[1].suppliesEnabled);
  }

  // ---- The window's run views ----

  // The panel shows the run as published, the names as plain text; it is hidden without one.
  void runPanelShowsStatus() {
    RunWindow w;
    w.window.show();
    QVERIFY(!w.views->panel()->isVisible());
    OvenStatus status;
    status.run = RunningStatus();
    w.views->show(status);
    RunPanel* panel = w.views->panel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->nameLabel->text(), QStringLiteral("Lot <b>17</b>"));
    QCOMPARE(panel->nameLabel->textFormat(), Qt::PlainText);
    QCOMPARE(panel->profileLabel->text(), QStringLiteral("Profile: Example"));
    QCOMPARE(panel->segmentLabel->text(), QStringLiteral("segment 2 of 3"));
    QCOMPARE(panel->setPointLabel->text(), QStringLiteral("set point 60 °C"));
    QCOMPARE(panel->elapsedLabel->text(), QStringLiteral("elapsed 1 h 2 min"));
    QCOMPARE(panel->remainingLabel->text(), QStringLiteral("remaining 5 h 12 min"));
    QCOMPARE(panel->holdbackLabel->text(), kHoldbackWaitingText);
    QCOMPARE(panel->phaseLabel->text(), QStringLiteral("running"));
    status.run.holdback = false;
    status.run.phase = RunPhase::Paused;
    w.views->show(status);
    QVERIFY(panel->holdbackLabel->text().isEmpty());
    QCOMPARE(panel->phaseLabel->text(), QStringLiteral("paused"));
    status.run = RunStatus{};
    w.views->show(status);
    QVERIFY(!panel->isVisible());
  }

  void hoursMinutes_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << true << "0 min";
    QTest::newRow("30 s to come") << qint64(30000) << true << "1 min";
    QTest::newRow("30 s passed") << qint64(30000) << false << "0 min";
    QTest::newRow("an hour") << qint64(3600000) << false << "1 h";
    QTest::newRow("two days") << qint64(49LL * 3600000 + 60000) << false << "49 h 1 min";
    QTest::newRow("negative") << qint64(-5000) << true << "0 min";
  }
  void hoursMinutes() {
    QFETCH(qint64, ms);
    QFETCH(bool, up);
    QFETCH(QString, text);
    QCOMPARE(HoursMinutesText(milliseconds(ms), up ? MinuteRounding::Up : MinuteRounding::Down), text);
  }

  void runMenu_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("enabled");  // the run items enabled, in menu order
    QTest::newRow("none") << int(RunPhase::None) << "start";
    QTest::newRow("starting") << int(RunPhase::Starting) << "abort";
    QTest::newRow("running") << int(RunPhase::Running) << "pause abort";
    QTest::newRow("paused") << int(RunPhase::Paused) << "resume abort";
    QTest::newRow("ending") << int(RunPhase::Ending) << "";
  }
  // The items follow the published phase; Pause and Resume send their commands, Abort only
  // once the operator has said Yes.
  void runMenu() {
    QFETCH(int, phase);
    QFETCH(QString, enabled);
    RunWindow w;
    OvenStatus status;
    status.run = RunningStatus();
    status.run.phase = static_cast<RunPhase>(phase);
    w.views->show(status);
    QStringList on;
    for (const char* item : {"start", "pause", "resume", "abort"}) {
      const QString name = QString::fromLatin1(item);
      QAction* action = w.item(qPrintable(name.left(1).toUpper() + name.mid(1) + QStringLiteral("RunMenuItem")));
      QVERIFY(action);
      if (action->isEnabled()) on << name;
    }
    QCOMPARE(on.join(u' '), enabled);
    QVERIFY(w.item("ProfilesMenuItem")->isEnabled());
    if (status.run.phase == RunPhase::Running) {
      w.item("PauseRunMenuItem")->trigger();
      w.item("AbortRunMenuItem")->trigger();  // answered No
      QCOMPARE(w.sent.size(), std::size_t(1));
      QVERIFY(std::holds_alternative<command::PauseRun>(w.sent[0]));
      QVERIFY(presenter_.questions.back().text.contains(QStringLiteral("Lot <b>17</b>")));
      presenter_.onAsk = [](const MessageBoxRecord&) { return Answer::Yes; };
      w.item("AbortRunMenuItem")->trigger();
      QCOMPARE(w.sent.size(), std::size_t(2));
      QVERIFY(std::holds_alternative<command::AbortRun>(w.sent[1]));
    }
  }

  // The program's own window: the Run menu stands before View; with no run, Start Run and
  // Report are offered, and a report asked for before any run is recorded says so.
  void programWindowHasRunMenu() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    QStringList menus;
    for (QAction* a : h.mainWindow().menuBar()->actions()) menus << a->text();
    QCOMPARE(menus.join(u','), QStringLiteral("&File,Settings,&Logging,&Run,&View"));
    QVERIFY(h.mainWindow().findChild<RunPanel*>());
    QVERIFY(h.mainWindow().findChild<QAction*>(QStringLiteral("StartRunMenuItem"))->isEnabled());
    QVERIFY(!h.mainWindow().findChild<QAction*>(QStringLiteral("PauseRunMenuItem"))->isEnabled());
    QAction* report = h.mainWindow().findChild<QAction*>(QStringLiteral("RunReportMenuItem"));
    QVERIFY(report && report->isEnabled());
    report->trigger();
    QCOMPARE(h.boxes().size(), std::size_t(1));
    QCOMPARE(h.boxes()[0].text, QStringLiteral("No run has been recorded yet."));
  }

  // With a run shown, the main window still fits what a 1024 x 768 screen leaves it, and the
  // run panel is drawn whole.
  void windowFitsWithRunPanel() {
    OvenHarness h;
    h.writeSetup();
    QVERIFY(h.start());
    OvenStatus status = ShownStatus();
    status.run = RunningStatus();
    h.mainWindow().findChild<RunViews*>()->show(status);
    const QSize usable(1016, 700);
    const QSize hint = h.mainWindow().sizeHint().expandedTo(h.mainWindow().minimumSizeHint());
    QVERIFY2(hint.width() <= usable.width() && hint.height() <= usable.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(hint.width()).arg(hint.height())));
    h.mainWindow().resize(usable);
    h.mainWindow().show();
    QCoreApplication::processEvents();
    auto* panel = h.mainWindow().findChild<RunPanel*>();
    QVERIFY(panel->isVisible());
    const QRect inWindow(panel->mapTo(&h.mainWindow(), QPoint(0, 0)), panel->size());
    QVERIFY(QRect(QPoint(0, 0), usable).contains(inWindow));
    QVERIFY(panel->holdbackLabel->width() >= panel->holdbackLabel->sizeHint().width());
  }

  // ---- The interrupted run ----

  void interruptedRunBox_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("resumes");
    QTest::newRow("Resume") << int(Answer::Yes) << true;
    QTest::newRow("End run") << int(Answer::No) << false;
    QTest::newRow("closed") << int(Answer::Third) << false;
  }
  // The box comes once the window is shown, says which run and where it stood, names its
  // answers "Resume" and "End run", and only Resume resumes.
  void interruptedRunBox() {
    QFETCH(int, answer);
    QFETCH(bool, resumes);
    presenter_.onAsk = [answer](const MessageBoxRecord&) { return static_cast<Answer>(answer); };
    RunWindow w;
    const InterruptedRunSummary run{QStringLiteral("Night run"), QStringLiteral("Example"), 2, 3, 75 * 60000,
                                    QDateTime(QDate(2026, 3, 1), QTime(3, 10))};
    w.views->offerInterruptedRun(run);
    QCoreApplication::processEvents();
    QVERIFY(presenter_.questions.empty());  // not before the window is up
    w.window.show();
    QTRY_COMPARE_WITH_TIMEOUT(presenter_.questions.size(), std::size_t(1), 5000);
    const QString text = presenter_.questions[0].text;
    for (const QString& part : {QStringLiteral("Run: Night run"), QStringLiteral("Profile: Example"),
                                QStringLiteral("At segment 2 of 3, run time 1 h 15 min")})
      QVERIFY2(text.contains(part), qPrintable(text));
    QCOMPARE(w.sent.size(), std::size_t(1));
    QCOMPARE(std::holds_alternative<command::ResumeInterruptedRun>(w.sent[0]), resumes);
    QCOMPARE(std::holds_alternative<command::EndInterruptedRun>(w.sent[0]), !resumes);
  }
};

QTEST_MAIN(RunDialogsTest)
#include "test_run_dialogs.moc"
