// oven-report: a burn-in run's report from a data folder (the oven's own, or a copy of it on
// any PC), without a display. Reads DATA_DIR/history.sqlite and never changes it.
#include "report/RunReport.h"
#include "platform/CommandLine.h"
#include "runs/RunTypes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace {
// Checks the command line, picks a run from the history database and has its report written as
// files, whose paths go to standard output. Options are parsed in two passes: one before any
// application object exists, for requests that only print, and one with it for the real work.
// Problems end up on standard error and in the exit code, so a script can tell a written report
// from a failed one.
const QString kRunOption = QStringLiteral("run");
const QString kOutOption = QStringLiteral("out");

// Called for both parsers in main, so that the two passes accept the same options.
void AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Writes the report of a burn-in run recorded in DATA_DIR/history.sqlite: the run, its profile and\n"
      "lots, start, end and duration, the chamber's temperature against the set point, per supply the\n"
      "time powered, the time-to-failure of each trip or \"survived\", the readings' min, mean and max,\n"
      "and the run's events. By default the newest run, written as reports/<run>.pdf and\n"
      "reports/<run>.html in the folder that holds DATA_DIR (where the program writes its reports).\n"
      "Needs no display. Exit code 0 when written, 1 when not (said on stderr), 2 for wrong arguments."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("DATA_DIR"), QStringLiteral("The program's data folder, or a copy of it."));
  parser.addOption({kRunOption, QStringLiteral("The run to report (default: the newest)."), QStringLiteral("NAME")});
  parser.addOption({kOutOption, QStringLiteral("Write only FILE, as PDF or HTML by its suffix (.pdf, .html)."), QStringLiteral("FILE")});
}

// Returns the exit code as well, so that a caller can report and leave in one statement.
int Fail(const QString& text) {
  std::fprintf(stderr, "oven-report: %s\n", qPrintable(text));
  return 1;
}

// Needs exactly one positional argument, which main checks first: front() on an empty list is
// undefined.
int Report(const QCommandLineParser& parser) {
  const QString dataDir = parser.positionalArguments().front();
  if (!QFileInfo(dataDir).isDir()) return Fail(QStringLiteral("%1 is not a folder").arg(dataDir));
  const QString db = QDir(dataDir).filePath(QStringLiteral("history.sqlite"));
  QString problem;
  QString run = parser.value(kRunOption);
  // An empty name counts as none given, so --run "" also takes the first name listed.
  if (run.isEmpty()) {
    // An empty list alone does not tell a failed read from a history without runs, hence the
    // problem is looked at first.
    const QStringList names = RunNames(db, &problem);
    if (!problem.isEmpty()) return Fail(problem);
    if (names.isEmpty()) return Fail(QStringLiteral("no run is recorded in %1").arg(db));
    run = names.front();
  }
  RunReportWritten written;
  if (parser.isSet(kOutOption)) {
    const std::optional<RunRecord> record = ReadRun(db, run, &problem);
    if (!record) return Fail(problem);
    written = WriteRunReportFile(*record, parser.value(kOutOption));
  } else {
    // For DATA_DIR /srv/oven/data this gives /srv/oven/data/../ and the reports folder, which
    // cleanPath shortens when printed. Appending ".." also works for "." or a trailing slash.
    written = WriteRunReport(db, run, QDir(dataDir).absoluteFilePath(QStringLiteral("../") + kReportsFolder));
  }
  // Printed before the problem is checked, so files that were written are still named when a later
  // one failed.
  for (const QString& file : written.files) std::printf("%s\n", qPrintable(QDir::cleanPath(file)));
  if (!written.problem.isEmpty()) return Fail(written.problem);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("oven-report"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OVEN_VERSION));
  {
    QCommandLineParser parser;
    AddOptions(parser);
    if (const std::optional<int> exitCode = AnswerPrintOnlyOptions(argc, argv, parser)) return *exitCode;
  }
  // The report's fonts and images need a Gui application; it never shows a window, so it runs
  // on the offscreen platform unless one is asked for.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plugin while this object is built, so the variable must be set before
  // it.
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  AddOptions(parser);
  parser.process(app);  // an unknown option: said on stderr, exit code 1
  if (parser.positionalArguments().size() != 1) {
    std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName())), stderr);
    return 2;
  }
  return Report(parser);
}
