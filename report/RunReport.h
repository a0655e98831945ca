#pragma once
// A burn-in run's report, from its records: reports/<run>.html (one file, its chart embedded
// as a data: PNG) and reports/<run>.pdf (Qt's PDF writer). It gives the run, its profile and
// lots; start, end and duration; the chamber's temperature against the set point with the
// time spent outside the holdback band; per zone and supply the time powered, the trips with
// their time since the run's start (the time-to-failure), reason and reading, or "survived",
// and the readings' minimum, mean and maximum; and the run's events in order. A run still in
// progress is reported as far as it has come ("in progress" where its end would be).
//
// Operator texts (names, lots, reasons) are shown as typed, never read as HTML. Needs a Gui
// application (fonts, images); no widgets.
#include "history/RunRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// "12 h 04 min": whole minutes, hours counted on past a day.
QString ReportDuration(int64_t ms);

// The file name (without suffix) of a run's report: the run's name with what a file name
// cannot or should not hold (a path separator, a control character, a character other
// systems refuse, leading dots, trailing dots and spaces) replaced or left out. A name that
// had to change gets "-" and 8 hex digits of its hash, so that two runs whose names map to
// one file (a/b and a_b) never take each other's report.
QString ReportFileName(const QString& runName);

// The report as HTML; chartSource is the img source of the chart (a data: URL for the file,
// a resource name for the PDF).
QString RunReportHtml(const RunRecord& run, const QString& chartSource);
// The chart of the chamber's temperature against the set point, as PNG.
QByteArray RunReportChartPng(const RunRecord& run);
// The report as a PDF document.
QByteArray RunReportPdf(const RunRecord& run);

struct RunReportWritten {
  QStringList files;  // the paths written
  QString problem;    // empty: both written
};
// Reads the run from the history file and writes reportsDir/<file>.html and .pdf (the folder
// made when missing), each atomically: a report that cannot be written whole leaves the one
// before. Called off supervision's thread.
RunReportWritten WriteRunReport(const QString& dbPath, const QString& runName, const QString& reportsDir);
// Writes the run's report to one file, as HTML or PDF by its suffix (.html, .htm, .pdf).
RunReportWritten WriteRunReportFile(const RunRecord& run, const QString& path);
