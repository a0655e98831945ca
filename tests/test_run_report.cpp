// A burn-in run's report from its records: the time-to-failure of a trip at a known run time
// in the HTML and in the PDF's text, "survived" for the supplies that never tripped, the
// readings' min, mean and max, operator texts shown as typed, a run in progress, names that
// would make unsafe or clashing file names, and oven-report on a copy of a data folder.
#include "history/RunRecords.h"
#include "report/RunReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Every stamp in the test records is this base plus a run time in milliseconds, so the results do
// not depend on the machine's clock.
constexpr int64_t kStart = 1'700'000'000'000;
constexpr int64_t kMinute = 60'000;
// 724 minutes and 31 seconds, or 43,471,000 ms. The odd seconds matter: a report that rounded to
// the nearest minute would show 12 h 05 min, so the expected text holds only if seconds are
// dropped.
constexpr int64_t kTripRunMs = (12 * 60 + 4) * kMinute + 31'000;  // "12 h 04 min"
// Holds both a tag and an entity that is already escaped. Text passed through raw and text escaped
// only in part both differ from the escaped form that the HTML check expects.
const QString kOperatorText = QStringLiteral("<b>&amp;</b>");
// PS3's row in the table of failures, in the HTML and as the PDF's text reads.
const QString kPs3Failure = QStringLiteral("<td>PS3</td><td>Supply 3</td><td>1</td><td>12 h 04 min</td><td>out of tolerance</td><td>4.21 V</td>");
// The columns are parted by \s+ because pdftotext pads them with a varying number of spaces.
const QRegularExpression kPs3FailureText(QStringLiteral("PS3\\s+Supply 3\\s+1\\s+12 h 04 min\\s+out of tolerance\\s+4\\.21 V"));

// The definition shared by the recorded runs. Only zone 1 is powered, while each supply number
// gets a name, so a report that listed unpowered supplies would upset the row counts checked
// below.
RunDefinition Definition(const QString& name) {
  RunDefinition run;
  run.name = name;
  run.profileFile = QStringLiteral("profiles/day.ini");
  run.profile.name = QStringLiteral("Day at 60");
  // This is the 3 °C that the report quotes as the band on either side of the set point.
  run.profile.holdback = 3;
  run.profile.segments = {{SegmentKind::Ramp, 60, 5, {}, {}}, {SegmentKind::Soak, 60, 0, std::chrono::hours(24), {}}};
  run.profileText = QString::fromUtf8(ProfileFileText(run.profile));
  run.powered[1] = true;
  run.lots[1] = kOperatorText;
  run.zoneNames[1] = QStringLiteral("Zone one");
  for (int ps = 1; ps <= kPsCount; ++ps) run.supplyNames[ps] = QStringLiteral("Supply %1").arg(ps);
  run.startTemp = 25;
  run.startedMs = kStart;
  return run;
}

// Zone 1's five supplies at 5 V (4.90 / 5.00 / 5.10 V, 0.50 / 0.60 / 0.70 A); PS3 trips at
// kTripRunMs; a chamber that falls out of its band for a minute.
void Record(const QString& db, const QString& name, bool ended) {
  RunRecorder recorder;
  recorder.Open(db);
  recorder.Begin(Definition(name));
  recorder.Event({kStart, 0, QStringLiteral("start"), 0, 0, QStringLiteral("Run started by ") + kOperatorText});
  // Both ends are included, so 20 minutes at one sample per 10 s give 121 samples. The held ones
  // run from 10:00 to 10:50, which makes 6, or one minute.
  for (int64_t ms = 0; ms <= 20 * kMinute; ms += 10'000) {
    const bool held = ms >= 10 * kMinute && ms < 11 * kMinute;
    // The set point climbs 1 degree per 12 s from 25 and reaches 60 after 7 minutes. The chamber
    // follows 1 to 2 degrees behind, inside the band of 3, except while held, when 58 - 8 = 50 is
    // 10 degrees off.
    recorder.Temp({ms, kStart + ms, int(std::min<int64_t>(60, 25 + ms / 12'000)), int(std::min<int64_t>(58, 24 + ms / 12'000)) - (held ? 8 : 0), held});
  }
  recorder.Trip({1, 3, kStart + kTripRunMs, kTripRunMs, QStringLiteral("out of tolerance"), QStringLiteral("4.21 V")});
  recorder.Event({kStart + kTripRunMs, kTripRunMs, QStringLiteral("trip"), 1, 3, QStringLiteral("PS3 tripped")});
  std::vector<RunSupplyRow> supplies;
  // The means are not stored but follow from the sums: 5000 / 1000 readings is 5.00 V and 600 /
  // 1000 is 0.60 A. All five supplies get the same figures, so the report's rows differ only in
  // name and outcome.
  for (int ps = 1; ps <= 5; ++ps) supplies.push_back({ps, 1, kTripRunMs, 1000, 4.9, 5.1, 5000, 0.5, 0.7, 600});
  recorder.Supplies(supplies);
  recorder.Progress({QStringLiteral("running"), kTripRunMs + kMinute, kTripRunMs, 60'000, 2, kStart + kTripRunMs + kMinute});
  // Without this call the run has no end, and the report shows it as in progress.
  if (ended) recorder.End(kStart + kTripRunMs + 2 * kMinute, kRunCompleted);
  // The callers read the database right after this returns, so the rows have to be written out
  // first.
  QVERIFY(recorder.Flush(10000));
  QVERIFY(!recorder.TakeProblem());
}

// A file that cannot be opened gives an empty string, so a caller's contains() check fails instead
// of needing its own test for the file.
QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The PDF's text as pdftotext reads it; none when pdftotext is not installed.
std::optional<QString> PdfText(const QString& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return std::nullopt;
  QProcess process;
  // -layout keeps the cells of a table row on one line, which the row patterns rely on; the final
  // "-" sends the text to standard output.
  process.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
  // A tool that is installed but fails, or needs more than 30 s, gives an empty string and not
  // nullopt. The caller's checks then fail instead of being skipped.
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// What one run of oven-report left behind. An exit code of -1 means that it did not end normally
// or in time, and matches none of the codes the tests expect.
struct Ran {
  int exitCode = -1;
  QString out, err;
};
// Runs the built program as a separate process, so its argument handling, exit code and both
// output streams are tested as a user meets them. OVEN_REPORT is its path, set by the build.
Ran OvenReport(const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // it needs no display of its own
  environment.remove(QStringLiteral("DISPLAY"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(OVEN_REPORT), arguments);
  if (!process.waitForFinished(60000)) return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardOutput()),
          QString::fromLocal8Bit(process.readAllStandardError())};
}

// Copies the files directly in the folder and no subfolders. That is enough to take the database
// together with the WAL that lies beside it under its own name.
void CopyFolder(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden)) QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}
}  // namespace

// A test that needs a database records it into a temporary folder of its own, so no rows or files
// carry over from one test or data row to the next.
class RunReportTest : public QObject {
  Q_OBJECT
 private slots:
  void durations_data();
  void durations();
  void theTimeToFailureIsInBothFiles();
  void aRunInProgressIsReportedSoFar();
  void hostileNamesMakeSafeFiles_data();
  void hostileNamesMakeSafeFiles();
  void namesThatMapToOneFileKeepTheirOwn();
  void ovenReportOnACopiedDataFolder();
  void ovenReportTellsWhatIsWrong();
};

void RunReportTest::durations_data() {
  QTest::addColumn<qint64>("ms");
  QTest::addColumn<QString>("text");
  QTest::newRow("none") << qint64(0) << QStringLiteral("0 h 00 min");
  // One millisecond short of a minute still counts as none: minutes are cut off, not rounded.
  QTest::newRow("under a minute") << qint64(59'999) << QStringLiteral("0 h 00 min");
  QTest::newRow("12 h 04 min 31 s") << qint64(kTripRunMs) << QStringLiteral("12 h 04 min");
  // Hours run on past 24 and are not turned into days.
  QTest::newRow("past a day") << qint64((50 * 60 + 59) * kMinute) << QStringLiteral("50 h 59 min");
  QTest::newRow("negative (a clock set back)") << qint64(-5 * kMinute) << QStringLiteral("0 h 00 min");
}

void RunReportTest::durations() {
  QFETCH(qint64, ms);
  QFETCH(QString, text);
  QCOMPARE(ReportDuration(ms), text);
}

void RunReportTest::theTimeToFailureIsInBothFiles() {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("data/history.sqlite"));
  // Only data/ is made here. reports/ is left missing, so WriteRunReport has to create it.
  QDir().mkpath(dir.filePath(QStringLiteral("data")));
  Record(db, QStringLiteral("Lot 7"), true);
  const RunReportWritten written = WriteRunReport(db, QStringLiteral("Lot 7"), dir.filePath(QStringLiteral("reports")));
  QVERIFY2(written.problem.isEmpty(), qPrintable(written.problem));
  const QString html = ReadText(dir.filePath(QStringLiteral("reports/Lot 7.html")));
  const QString pdf = dir.filePath(QStringLiteral("reports/Lot 7.pdf"));
  // The order is part of what is checked: the HTML comes first, and other tests take
  // files.value(0) as the HTML.
  QCOMPARE(written.files, (QStringList{dir.filePath(QStringLiteral("reports/Lot 7.html")), pdf}));

  // The HTML: one file, the chart in it; the operator's texts escaped, never markup.
  QVERIFY(html.contains(QStringLiteral("<img src=\"data:image/png;base64,iVBOR")));
  QVERIFY(html.contains(kPs3Failure));
  // In the table of supplies PS3 shows the same time twice, first as its run time and then as its
  // time to failure.
  QVERIFY(html.contains(QStringLiteral("<td>PS3</td><td>Supply 3</td><td>12 h 04 min</td><td>12 h 04 min</td>")));
  // PS1, PS2, PS4 and PS5. The count covers the whole page, so using this word in a heading or
  // note of the report would break it.
  QCOMPARE(html.count(QStringLiteral("survived")), 4);
  QCOMPARE(html.count(QStringLiteral("<td>4.90 / 5.00 / 5.10</td><td>0.50 / 0.60 / 0.70</td>")), 5);
  // The text escaped exactly once: the ampersand of the typed &amp; becomes &amp; itself, which
  // leaves &amp;amp; in the source and &amp; on the screen.
  QVERIFY(html.contains(QStringLiteral("&lt;b&gt;&amp;amp;&lt;/b&gt;")));
  QVERIFY(!html.contains(kOperatorText));
  QVERIFY(html.contains(QStringLiteral("Time outside the holdback band (3 °C either side of the set point): 0 h 01 min; 6 of 121 samples held.")));

  const std::optional<QString> text = PdfText(pdf);
  // The HTML checks have already run at this point, so a machine without the tool leaves only the
  // PDF unchecked.
  if (!text) QSKIP("pdftotext (Debian package poppler-utils) is not installed: the PDF's text cannot be read back");
  QVERIFY2(text->contains(kPs3FailureText), qPrintable(*text));
  QCOMPARE(text->count(QStringLiteral("survived")), 4);
  // One pattern covers all five rows, as the outcome column may hold either "survived" or the
  // failure time. The line break at the end makes the current readings the last column.
  QCOMPARE(text->count(QRegularExpression(QStringLiteral("PS\\d\\s+Supply \\d\\s+12 h 04 min\\s+(survived|12 h 04 min)\\s+"
                                                         "4\\.90 / 5\\.00 / 5\\.10\\s+0\\.50 / 0\\.60 / 0\\.70\\n"))), 5);
  QVERIFY(text->contains(kOperatorText));  // shown as typed
  QVERIFY(text->contains(QStringLiteral("Run report: Lot 7")));
}

void RunReportTest::aRunInProgressIsReportedSoFar() {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("history.sqlite"));
  Record(db, QStringLiteral("running"), false);
  const RunReportWritten written = WriteRunReport(db, QStringLiteral("running"), dir.filePath(QStringLiteral("reports")));
  QVERIFY2(written.problem.isEmpty(), qPrintable(written.problem));
  const QString html = ReadText(written.files.value(0));
  QVERIFY(html.contains(QStringLiteral("<th align=\"left\">End</th><td>in progress</td>")));
  // A trip is reported as soon as it is recorded; it does not wait for the run to end.
  QVERIFY(html.contains(kPs3Failure));
}

// Each row pairs a run name with what should be left of it in the file name. Separators and
// control characters become "_", dots at the front and dots or spaces at the end go, and a name
// with nothing left becomes "run". So "../x" loses its dots and turns into "_x".
void RunReportTest::hostileNamesMakeSafeFiles_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("readable");  // the file name's part before the hash
  QTest::newRow("up a level") << QStringLiteral("../x") << QStringLiteral("_x");
  QTest::newRow("a folder") << QStringLiteral("a/b") << QStringLiteral("a_b");
  QTest::newRow("hidden") << QStringLiteral(".hidden") << QStringLiteral("hidden");
  QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("run");
  QTest::newRow("a backslash and a line break") << QStringLiteral("a\\b\nc") << QStringLiteral("a_b_c");
  // U+202E makes the text after it display from right to left, so this name would look as if it
  // ended in "exe.jpg".
  QTest::newRow("a bidirectional override") << QStringLiteral("x\u202Egpj.exe") << QStringLiteral("x_gpj.exe");
  QTest::newRow("trailing dot and space") << QStringLiteral("lot 7. ") << QStringLiteral("lot 7");
  // 300 characters are cut to 120, which leaves room for the hash and the extension within common
  // file name limits.
  QTest::newRow("long") << QString(300, QLatin1Char('n')) << QString(120, QLatin1Char('n'));
}

void RunReportTest::hostileNamesMakeSafeFiles() {
  QFETCH(QString, name);
  QFETCH(QString, readable);
  const QString file = ReportFileName(name);
  // A changed name must end in a hyphen and eight hex digits. The readable part is escaped because
  // a dot in it, as in "x_gpj.exe", would otherwise match any character.
  QVERIFY2(QRegularExpression(QStringLiteral("^%1-[0-9a-f]{8}$").arg(QRegularExpression::escape(readable))).match(file).hasMatch(), qPrintable(file));
  QCOMPARE(ReportFileName(name), file);  // the same run's report is replaced, not multiplied

  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("history.sqlite"));
  Record(db, name, true);
  const QString reports = dir.filePath(QStringLiteral("reports"));
  const RunReportWritten written = WriteRunReport(db, name, reports);
  QVERIFY2(written.problem.isEmpty(), qPrintable(written.problem));
  // Hidden files are listed too, so a name that kept its leading dot would show up here.
  QCOMPARE(QDir(reports).entryList(QDir::Files | QDir::Hidden), (QStringList{file + QStringLiteral(".html"), file + QStringLiteral(".pdf")}));
  QStringList beside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  // The database may have companion files that share its name as a prefix. They belong in this
  // folder and are dropped before the comparison.
  beside.removeIf([](const QString& entry) { return entry.startsWith(QStringLiteral("history.sqlite")); });
  QCOMPARE(beside, QStringList{QStringLiteral("reports")});  // nothing written outside reports/
  // The page's title keeps the run's real name, escaped for HTML; only the file name is altered.
  QVERIFY(ReadText(written.files.value(0)).contains(QStringLiteral("Run report: ") + name.toHtmlEscaped()));
}

void RunReportTest::namesThatMapToOneFileKeepTheirOwn() {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("history.sqlite"));
  const QString reports = dir.filePath(QStringLiteral("reports"));
  // All four names have the readable part "a_b". The last three contain a character that is
  // replaced, so only their hashes tell them apart.
  const QStringList names = {QStringLiteral("a_b"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a:b")};
  for (const QString& name : names) Record(db, name, true);
  QSet<QString> files;
  for (const QString& name : names) {
    const RunReportWritten written = WriteRunReport(db, name, reports);
    QVERIFY2(written.problem.isEmpty(), qPrintable(written.problem));
    files.insert(written.files.value(0));
    QVERIFY(ReadText(written.files.value(0)).contains(QStringLiteral("Run report: ") + name.toHtmlEscaped()));
  }
  // Two runs sharing a file would fold into one entry of the set and leave it smaller than the
  // list of names.
  QCOMPARE(files.size(), names.size());
  QVERIFY(files.contains(QDir(reports).filePath(QStringLiteral("a_b.html"))));  // a safe name is kept as it is
  QCOMPARE(QDir(reports).entryList(QDir::Files).size(), 2 * names.size());
}

// The oven's data folder copied to another PC while a run was being recorded (its WAL with
// it): the newest run's report beside the copy, or one file of either kind with --out.
void RunReportTest::ovenReportOnACopiedDataFolder() {
  // The two folders stand for the two computers.
  QTemporaryDir oven, pc;
  const QString data = oven.filePath(QStringLiteral("data"));
  QDir().mkpath(data);
  Record(QDir(data).filePath(QStringLiteral("history.sqlite")), QStringLiteral("older"), true);
  RunRecorder live;  // still open: the copy takes the WAL as it is
  live.Open(QDir(data).filePath(QStringLiteral("history.sqlite")));
  RunDefinition newest = Definition(QStringLiteral("newest run"));
  // One hour after the run called "older", so this is the one to be picked when no run is named.
  newest.startedMs = kStart + 3'600'000;
  live.Begin(newest);
  live.Trip({1, 2, kStart + 3'600'000 + 90 * kMinute, 90 * kMinute, QStringLiteral("stuck"), QStringLiteral("0.00 V")});
  // The trip has to be on disk before the files are copied, while the recorder stays open.
  QVERIFY(live.Flush(10000));
  const QString copy = pc.filePath(QStringLiteral("copy/data"));
  CopyFolder(data, copy);

  Ran ran = OvenReport({copy});
  QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
  // The default place is a reports folder beside the data folder given, not inside it.
  const QString reports = pc.filePath(QStringLiteral("copy/reports"));
  QCOMPARE(QDir(reports).entryList(QDir::Files), (QStringList{QStringLiteral("newest run.html"), QStringLiteral("newest run.pdf")}));
  QCOMPARE(ran.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
  QVERIFY(ReadText(QDir(reports).filePath(QStringLiteral("newest run.html")))
              .contains(QStringLiteral("<td>PS2</td><td>Supply 2</td><td>1</td><td>1 h 30 min</td><td>stuck</td><td>0.00 V</td>")));

  ran = OvenReport({copy, QStringLiteral("--run"), QStringLiteral("older"), QStringLiteral("--out"), pc.filePath(QStringLiteral("older.pdf"))});
  QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
  QCOMPARE(QDir(reports).entryList(QDir::Files).size(), 2);  // --out writes that file only
  // Without pdftotext only this check is passed over, so the HTML and help checks below still run.
  if (const std::optional<QString> text = PdfText(pc.filePath(QStringLiteral("older.pdf"))))
    QVERIFY2(text->contains(kPs3FailureText), qPrintable(*text));
  ran = OvenReport({copy, QStringLiteral("--run"), QStringLiteral("older"), QStringLiteral("--out"), pc.filePath(QStringLiteral("older.html"))});
  QCOMPARE(ran.exitCode, 0);
  QVERIFY(ReadText(pc.filePath(QStringLiteral("older.html"))).startsWith(QStringLiteral("<!DOCTYPE html>")));

  ran = OvenReport({QStringLiteral("--help")});
  QCOMPARE(ran.exitCode, 0);
  for (const char* said : {"DATA_DIR", "--run <NAME>", "--out <FILE>", "reports/<run>.pdf", "newest"})
    QVERIFY2(ran.out.contains(QLatin1String(said)), said);
}

// Works through the failures in order on one data folder: first missing, then empty, then with a
// database that is not one, and last with a good one. Each step relies on the state left by the
// step before.
void RunReportTest::ovenReportTellsWhatIsWrong() {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("data"));
  const QString db = QDir(data).filePath(QStringLiteral("history.sqlite"));
  struct Case {
    QString what;
    QStringList arguments;
    int exitCode;
    QString said;
  };
  Ran ran = OvenReport({dir.filePath(QStringLiteral("missing"))});
  QCOMPARE(ran.exitCode, 1);
  QVERIFY2(ran.err.contains(QStringLiteral("missing is not a folder")), qPrintable(ran.err));
  QDir().mkpath(data);
  ran = OvenReport({data});
  QCOMPARE(ran.exitCode, 1);
  QVERIFY2(ran.err.contains(QStringLiteral("history.sqlite does not exist")), qPrintable(ran.err));
  QVERIFY(!QFile::exists(db));  // never made by a read
  {
    // The inner block closes the file, so its bytes are written before oven-report opens it.
    QFile garbage(db);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'g'));
  }
  ran = OvenReport({data});
  QCOMPARE(ran.exitCode, 1);
  QVERIFY2(ran.err.contains(QStringLiteral("is damaged")), qPrintable(ran.err));
  // The garbage has to go first, as Record opens the path it is given and would meet the damaged
  // file.
  QFile::remove(db);
  Record(db, QStringLiteral("one"), true);
  ran = OvenReport({data, QStringLiteral("--run"), QStringLiteral("two")});
  QCOMPARE(ran.exitCode, 1);
  QVERIFY2(ran.err.contains(QStringLiteral("no run named two is recorded")), qPrintable(ran.err));
  ran = OvenReport({data, QStringLiteral("--out"), dir.filePath(QStringLiteral("one.txt"))});
  QCOMPARE(ran.exitCode, 1);
  QVERIFY2(ran.err.contains(QStringLiteral("a report is written as .pdf or .html")), qPrintable(ran.err));
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("one.txt"))));
  // No arguments at all gives exit code 2, while an unknown option gives 1 like the other errors.
  ran = OvenReport({});
  QCOMPARE(ran.exitCode, 2);
  ran = OvenReport({data, QStringLiteral("--no-such-option")});
  QCOMPARE(ran.exitCode, 1);
}

QTEST_MAIN(RunReportTest)
#include "test_run_report.moc"
