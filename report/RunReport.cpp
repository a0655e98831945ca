/*
 * Turns one run's records into a report: HTML built section by section, a chart painted into an
 * image, and a PDF printed from the same HTML. WriteRunReport reads the run, makes the folder and
 * calls WriteRunReportFile for .html and then .pdf, which picks the format by the path's suffix.
 * The formats differ in how the chart reaches the page: inside the HTML file as base64, or as a
 * document resource for the PDF. Section helpers return finished HTML, so typed text has to be
 * escaped once on its way in. Nothing is kept between calls; the RunRecord is only read.
 */
#include "report/RunReport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr qsizetype kMaxFileName = 120;  // characters of the readable part
// RunReportPdf registers the chart under this name and gives the same name as the img source; the
// two must agree or the PDF has no picture.
const QString kChartResource = QStringLiteral("chart.png");

// Fits text for element content and for double-quoted attributes. Applied twice it would show the
// entities themselves, so a value is escaped at the place where it enters the HTML.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// Uses the local time zone of the computer making the report, so the same run can show other clock
// times elsewhere.
QString WallTime(int64_t ms) {
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Follows the default locale: 3.14159 with 2 decimals reads 3.14, or 3,14 where the decimal sign
// is a comma.
QString Number(double value, int decimals) { return QLocale().toString(value, 'f', decimals); }

// A row of label and value cells; the value is HTML already.
QString Row(const QString& label, const QString& valueHtml) {
  // One arg call takes both values, so a "%2" typed in a name stays text; chained calls would fill
  // it in.
  return QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n").arg(Escaped(label), valueHtml);
}

// The cells are taken as HTML, so callers escape typed text first; "th" as the tag makes the
// heading row.
QString Cells(const QStringList& htmlCells, const char* tag = "td") {
  QString row = QStringLiteral("<tr>");
  for (const QString& cell : htmlCells) row += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), cell);
  return row + QStringLiteral("</tr>\n");
}

QString Table(const QString& rowsHtml) {
  return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">\n%1</table>\n").arg(rowsHtml);
}

// The run's time as far as it has come: its clock's last progress, else the last row of time.
int64_t RunTimeReached(const RunRecord& run) {
  // Takes the latest of three sources, since a row may be newer than the last progress: progress
  // at 600000 and an event at 615000 give 615000. The events are searched in full, while the last
  // temperature row is taken as the latest, which needs those rows in time order. A run with no
  // records gives 0.
  int64_t ms = run.progress ? run.progress->runMs : 0;
  for (const RunEventRow& e : run.events) ms = std::max(ms, e.runMs);
  if (!run.temps.empty()) ms = std::max(ms, run.temps.back().runMs);
  return ms;
}

QString Summary(const RunRecord& run) {
  const RunDefinition& d = run.definition;
  QString rows = Row(QStringLiteral("Run"), Escaped(d.name));
  rows += Row(QStringLiteral("Profile"), Escaped(d.profile.name) + (d.profileFile.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Escaped(d.profileFile))));
  rows += Row(QStringLiteral("Start"), Escaped(WallTime(d.startedMs)));
  // A finished run is measured by the clock from start to end, pauses included. An unfinished one
  // is measured to its last progress update, not to the present, so a report made days later shows
  // the same figure. Without progress the duration row is left out.
  if (run.endedMs) {
    rows += Row(QStringLiteral("End"), Escaped(WallTime(*run.endedMs)) + QStringLiteral(" (%1)").arg(Escaped(run.outcome)));
    rows += Row(QStringLiteral("Duration"), Escaped(ReportDuration(*run.endedMs - d.startedMs)));
  } else {
    rows += Row(QStringLiteral("End"), QStringLiteral("in progress"));
    if (run.progress) rows += Row(QStringLiteral("Duration"), Escaped(ReportDuration(run.progress->updatedMs - d.startedMs)) + QStringLiteral(" so far"));
  }
  // Differs from the duration above: three hours by the clock with one hour paused is a run time
  // of 2 h 00 min.
  rows += Row(QStringLiteral("Run time"), Escaped(ReportDuration(RunTimeReached(run))) + QStringLiteral(" (less pauses and time the program was not running)"));
  rows += Row(QStringLiteral("Start temperature"), QStringLiteral("%1 °C").arg(d.startTemp));
  return Table(rows);
}

// The holdback band the profile asks for, in words.
QString BandText(const TempProfile& profile) {
  // A segment's band of 0 counts as its own too, because it switches the profile's band off there.
  // A profile band of 0 with one segment at 3 reads "the segments' own"; a profile band of 5 with
  // that segment adds "some segments their own".
  const bool perSegment = std::any_of(profile.segments.begin(), profile.segments.end(),
                                      [](const ProfileSegment& segment) { return segment.holdback.has_value(); });
  if (profile.holdback <= 0) return perSegment ? QStringLiteral("the segments' own") : QStringLiteral("off");
  return QStringLiteral("%1 °C either side of the set point").arg(profile.holdback) +
         (perSegment ? QStringLiteral(", some segments their own") : QString());
}

QString HoldbackSection(const RunRecord& run) {
  // The two figures have separate sources: the count comes from the stored temperature rows, the
  // time from the progress record. Without progress the time reads 0 h 00 min even if some rows
  // are held.
  const auto held = std::count_if(run.temps.begin(), run.temps.end(), [](const RunTempRow& t) { return t.held; });
  const int64_t heldMs = run.progress ? run.progress->heldMs : 0;
  const QString band = BandText(run.definition.profile);
  return QStringLiteral("<p>Time outside the holdback band (%1): %2; %3 of %4 samples held.</p>\n")
      .arg(Escaped(band), Escaped(ReportDuration(heldMs)))
      .arg(held)
      .arg(run.temps.size());
}

QString LotsSection(const RunRecord& run) {
  const RunDefinition& d = run.definition;
  QString rows = Cells({QStringLiteral("Zone"), QStringLiteral("Name"), QStringLiteral("Lot"), QStringLiteral("Powered by the run")}, "th");
  // Zones count from 1 and index the arrays directly. Zones the run did not power are listed as
  // well, with "no".
  for (int z = 1; z <= kZoneCount; ++z)
    rows += Cells({QString::number(z), Escaped(d.zoneNames[z]), Escaped(d.lots[z]), d.powered[z] ? QStringLiteral("yes") : QStringLiteral("no")});
  return Table(rows);
}

// The time-to-failure of a trip: its time since the run's start.
QString TripText(const RunTripRow& trip) { return Escaped(ReportDuration(trip.runMs)); }

// Every trip of the run, by its time since the start: the time-to-failure of each supply.
QString FailuresSection(const RunRecord& run) {
  if (run.trips.empty()) return QStringLiteral("<p>No supply and no zone tripped: every supply survived.</p>\n");
  QString rows = Cells({QStringLiteral("Supply"), QStringLiteral("Name"), QStringLiteral("Zone"), QStringLiteral("Time to failure"),
                        QStringLiteral("Reason"), QStringLiteral("Reading")}, "th");
  for (const RunTripRow& trip : run.trips) {
    // The range test guards the index into supplyNames. A trip with supply 0 belongs to the zone
    // as a whole and has no supply name.
    const bool supply = trip.ps >= 1 && trip.ps <= kPsCount;
    rows += Cells({supply ? QStringLiteral("PS%1").arg(trip.ps) : QStringLiteral("(the zone)"), supply ? Escaped(run.definition.supplyNames[trip.ps]) : QString(),
                   QString::number(trip.zone), Escaped(ReportDuration(trip.runMs)), Escaped(trip.reason), Escaped(trip.reading)});
  }
  return Table(rows);
}

// min / mean / max of a supply's readings; a dash when none was taken.
QString Spread(int64_t samples, double min, double sum, double max) {
  // Without samples the mean would divide by zero and the extremes would mean nothing. Three
  // samples with sum 36.3, lowest 12 and highest 12.2 read "12.00 / 12.10 / 12.20".
  if (samples <= 0) return QStringLiteral("—");
  return QStringLiteral("%1 / %2 / %3").arg(Number(min, 2), Number(sum / double(samples), 2), Number(max, 2));
}

// Puts the zone's own trips first as paragraphs, then a table with one row per supply, gathered
// from the readings and from the trips.
QString ZoneSection(const RunRecord& run, int zone) {
  const RunDefinition& d = run.definition;
  QString html = QStringLiteral("<h3>Zone %1: %2 (lot %3)</h3>\n").arg(zone).arg(Escaped(d.zoneNames[zone]), Escaped(d.lots[zone]));
  for (const RunTripRow& trip : run.trips)
    if (trip.zone == zone && trip.ps == 0)
      html += QStringLiteral("<p>The zone tripped at %1: %2</p>\n").arg(TripText(trip), Escaped(trip.reason + (trip.reading.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(trip.reading))));
  // The map puts the supplies in number order. Its pointers lead into run.supplies, which must not
  // change while they are in use.
  std::map<int, const RunSupplyRow*> supplies;
  for (const RunSupplyRow& s : run.supplies)
    if (ZoneOfSupply(s.ps) == zone) supplies[s.ps] = &s;
  // Brings in a supply that tripped without a readings row. emplace leaves an existing entry
  // alone, so a supply with readings keeps them; a null pointer makes the cells below show dashes.
  for (const RunTripRow& trip : run.trips)
    if (trip.zone == zone && trip.ps > 0) supplies.emplace(trip.ps, nullptr);
  if (supplies.empty()) return html + QStringLiteral("<p>No supply of this zone was recorded.</p>\n");
  QString rows = Cells({QStringLiteral("Supply"), QStringLiteral("Name"), QStringLiteral("Time powered"), QStringLiteral("Time to failure"),
                        QStringLiteral("Volts min / mean / max"), QStringLiteral("Amps min / mean / max")}, "th");
  for (const auto& [ps, s] : supplies) {
    // A supply may have tripped more than once; the times are then stacked in one cell. They are
    // escaped already, so the <br> that joins them stays markup.
    QStringList trips;
    for (const RunTripRow& trip : run.trips)
      if (trip.ps == ps) trips << TripText(trip);
    rows += Cells({QStringLiteral("PS%1").arg(ps), Escaped(ps <= kPsCount ? d.supplyNames[ps] : QString()),
                   s ? Escaped(ReportDuration(s->poweredMs)) : QStringLiteral("—"),
                   trips.isEmpty() ? QStringLiteral("survived") : trips.join(QStringLiteral("<br>")),
                   s ? Spread(s->samples, s->vMin, s->vSum, s->vMax) : QStringLiteral("—"),
                   s ? Spread(s->samples, s->aMin, s->aSum, s->aMax) : QStringLiteral("—")});
  }
  return html + Table(rows);
}

QString EventsSection(const RunRecord& run) {
  if (run.events.empty()) return QStringLiteral("<p>No events were recorded.</p>\n");
  QString rows = Cells({QStringLiteral("Time"), QStringLiteral("Run time"), QStringLiteral("Event"), QStringLiteral("Zone"),
                        QStringLiteral("Supply"), QStringLiteral("Text")}, "th");
  // Rows keep the order of run.events. A zone or supply of 0 means the event belongs to none, and
  // its cell stays empty.
  for (const RunEventRow& e : run.events)
    rows += Cells({Escaped(WallTime(e.atMs)), Escaped(ReportDuration(e.runMs)), Escaped(e.kind), e.zone ? QString::number(e.zone) : QString(),
                   e.ps ? QStringLiteral("PS%1").arg(e.ps) : QString(), Escaped(e.text)});
  return Table(rows);
}

bool ZoneInReport(const RunRecord& run, int zone) {
  // A zone the run did not power is still reported when a trip or a supply row names it, so that
  // no recorded failure is lost from the zone sections.
  if (run.definition.powered[zone]) return true;
  return std::any_of(run.trips.begin(), run.trips.end(), [zone](const RunTripRow& t) { return t.zone == zone; }) ||
         std::any_of(run.supplies.begin(), run.supplies.end(), [zone](const RunSupplyRow& s) { return ZoneOfSupply(s.ps) == zone; });
}

// ---- The chart ----

constexpr int kChartWidth = 1200, kChartHeight = 480;
// The margins leave a plot of 1110 by 400 pixels (1200 - 70 - 20 and 480 - 30 - 50). The legend
// sits in the top margin, the temperature labels in the left one, the time labels and the caption
// in the bottom one.
constexpr int kLeft = 70, kRight = 20, kTop = 30, kBottom = 50;

// Maps run time and temperature to image pixels. Both ranges must be wider than zero, since at
// divides by them; ScaleOf sees to that.
struct ChartScale {
  double x0, x1;  // run time, ms
  int y0, y1;     // °C
  QRectF plot;
  // Image y grows downwards, so temperature is measured up from the plot's bottom edge. With an
  // axis from 20 to 80 and the bottom at 430, 50 °C lands at 430 - 30 / 60 * 400 = 230.
  QPointF at(double ms, double temp) const {
    return {plot.left() + (ms - x0) / (x1 - x0) * plot.width(), plot.bottom() - (temp - y0) / double(y1 - y0) * plot.height()};
  }
};

ChartScale ScaleOf(const RunRecord& run) {
  // The time axis spans at least one minute, so a run without progress still has a width to divide
  // by. The temperature range is set further down.
  ChartScale scale{0, double(std::max<int64_t>(RunTimeReached(run), 60000)), 0, 10,
                   QRectF(kLeft, kTop, kChartWidth - kLeft - kRight, kChartHeight - kTop - kBottom)};
  int low = run.definition.startTemp, high = run.definition.startTemp;
  for (const RunTempRow& t : run.temps) {
    // A row without a measurement counts with its set point, which leaves the range as it was.
    low = std::min({low, t.setPoint, t.actual.value_or(t.setPoint)});
    high = std::max({high, t.setPoint, t.actual.value_or(t.setPoint)});
  }
  // Adds 5 degrees of room and rounds outwards to tens: 23 to 85 becomes 10 to 90. Rounding down
  // needs floor, as a cast alone would round a negative value up.
  scale.y0 = int(std::floor((low - 5) / 10.0)) * 10;
  scale.y1 = std::max(scale.y0 + 10, int(std::ceil((high + 5) / 10.0)) * 10);
  return scale;
}

void DrawAxes(QPainter& p, const ChartScale& s) {
  p.setPen(QPen(Qt::gray, 1));
  // The integer division makes the step a multiple of 5 that is more than a tenth of the range, so
  // there are at most ten lines: a range of 10 steps by 5, 80 by 10, 200 by 25.
  const int yStep = std::max(5, (s.y1 - s.y0) / 50 * 5 + 5);
  for (int t = s.y0; t <= s.y1; t += yStep) {
    const QPointF left = s.at(s.x0, t);
    p.drawLine(left, s.at(s.x1, t));
    p.drawText(QRectF(0, left.y() - 10, kLeft - 8, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 °C").arg(t));
  }
  const bool hours = s.x1 > 2 * 3'600'000.0;
  const double unit = hours ? 3'600'000.0 : 60'000.0;
  const double span = (s.x1 - s.x0) / unit;
  // Whole units, with at most 13 marks: two hours are still counted in minutes and step by 120 /
  // 12 = 10, while 30 hours step by ceil(2.5) = 3.
  const double step = std::max(1.0, std::ceil(span / 12));
  for (double u = 0; u * unit <= s.x1; u += step) {
    const QPointF bottom = s.at(u * unit, s.y0);
    p.drawLine(bottom, bottom + QPointF(0, 5));
    p.drawText(QRectF(bottom.x() - 40, bottom.y() + 6, 80, 18), Qt::AlignCenter,
               QStringLiteral("%1 %2").arg(u).arg(hours ? QStringLiteral("h") : QStringLiteral("min")));
  }
  // The frame comes after the grid so that its black covers the ends of the grey lines.
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(s.plot);
  p.drawText(QRectF(s.plot.left(), kChartHeight - 22, s.plot.width(), 20), Qt::AlignCenter, QStringLiteral("run time"));
}

// The stretches of run time outside the holdback band, shaded.
void DrawHeld(QPainter& p, const ChartScale& s, const std::vector<RunTempRow>& temps) {
  for (std::size_t i = 0; i < temps.size(); ++i) {
    if (!temps[i].held) continue;
    const double from = double(temps[i].runMs);
    // A row stands for the time up to the next one. The last row has no next one and is given 10
    // seconds.
    const double to = i + 1 < temps.size() ? double(temps[i + 1].runMs) : from + 10000;
    // QRectF takes the top left and the bottom right corner, so the upper temperature goes with
    // the start. The colour is partly transparent.
    p.fillRect(QRectF(s.at(from, s.y1), s.at(to, s.y0)), QColor(255, 200, 120, 140));
  }
}

// Draws one of two curves from the same rows: the set point as stairs, or the measured temperature
// as straight lines. A set point of 25 followed by 60 a minute later runs level at 25 for that
// minute and then straight up.
void DrawLine(QPainter& p, const ChartScale& s, const std::vector<RunTempRow>& temps, bool setPoint, const QPen& pen) {
  QPainterPath path;
  bool drawing = false;
  for (const RunTempRow& t : temps) {
    if (!setPoint && !t.actual) {
      drawing = false;  // not measured: a gap
      continue;
    }
    // Rows without a measurement were skipped above when the measured curve is drawn, so actual
    // holds a value here.
    const QPointF point = s.at(double(t.runMs), setPoint ? t.setPoint : *t.actual);
    if (drawing) {
      if (setPoint) path.lineTo(QPointF(point.x(), path.currentPosition().y()));  // the set point holds until the next row
      path.lineTo(point);
    } else {
      path.moveTo(point);
    }
    drawing = true;
  }
  p.strokePath(path, pen);
}

void DrawLegend(QPainter& p) {
  // A box stands for a shaded area, a thin bar for a curve.
  const auto item = [&](int x, const QColor& color, const QString& text, bool box) {
    if (box)
      p.fillRect(QRectF(x, 8, 24, 12), color);
    else
      p.fillRect(QRectF(x, 12, 24, 3), color);
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 30, 20), text);
  };
  // The colours repeat those that RunReportChartPng and DrawHeld paint with; a change there has to
  // be made here too.
  item(kLeft, QColor(30, 90, 200), QStringLiteral("set point"), false);
  item(kLeft + 160, QColor(200, 40, 40), QStringLiteral("chamber"), false);
  item(kLeft + 320, QColor(255, 200, 120), QStringLiteral("outside the holdback band"), true);
}
}  // namespace

QString ReportDuration(int64_t ms) {
  // Cuts to whole minutes and reads a negative time as 0, as when the clock was set back. 43499000
  // ms are 724 minutes, shown as "12 h 04 min".
  const int64_t minutes = std::max<int64_t>(ms, 0) / 60000;
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ReportFileName(const QString& runName) {
  QString name;
  for (const QChar c : runName) {
    // The format category covers invisible characters such as direction marks, which could make
    // two different file names look alike.
    const bool refused = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                         c == QChar::LineSeparator || c == QChar::ParagraphSeparator || QStringLiteral("/\\:*?\"<>|").contains(c);
    name += refused ? QLatin1Char('_') : c;
  }
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  // The cut comes before the trailing dots and blanks are removed, because it can leave one at the
  // end. A name made of dots alone is empty by now and becomes "run".
  name = name.left(kMaxFileName);
  while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
  if (name.isEmpty()) name = QStringLiteral("run");
  // Comparing with the original catches a replacement, a removal and a cut alike.
  if (name == runName) return name;
  // The hash is taken from the original name, so a/b and a:b, which both become a_b, get different
  // endings. With it the name can reach 129 characters.
  const QByteArray hash = QCryptographicHash::hash(runName.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
  return name + QLatin1Char('-') + QString::fromLatin1(hash);
}

QByteArray RunReportChartPng(const RunRecord& run) {
  QImage image(kChartWidth, kChartHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The painter lives in an inner block so that it has ended before the image is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    // A size in pixels keeps the text in proportion to the fixed label boxes, whatever the image's
    // dots per inch.
    font.setPixelSize(18);
    p.setFont(font);
    const ChartScale scale = ScaleOf(run);
    // Painted from back to front: the shading, the grid over it, then the set point and the
    // chamber's curve on top.
    DrawHeld(p, scale, run.temps);
    DrawAxes(p, scale);
    // Keeps the curves within the frame. The legend lies above the plot, so clipping has to be off
    // again before it is drawn.
    p.setClipRect(scale.plot);
    DrawLine(p, scale, run.temps, true, QPen(QColor(30, 90, 200), 2));
    DrawLine(p, scale, run.temps, false, QPen(QColor(200, 40, 40), 2));
    p.setClipping(false);
    DrawLegend(p);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

QString RunReportHtml(const RunRecord& run, const QString& chartSource) {
  const RunDefinition& d = run.definition;
  // The single arg call fills both places, the title and the heading.
  QString html = QStringLiteral(
                     "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Run report: %1</title>\n"
                     "<style>body{font-family:sans-serif;font-size:10pt} table{border-collapse:collapse;margin-bottom:8pt}"
                     " th,td{padding:2pt 6pt;text-align:left;vertical-align:top} pre{font-size:9pt}</style>\n</head><body>\n"
                     "<h1>Run report: %1</h1>\n")
                     .arg(Escaped(d.name));
  html += Summary(run);
  html += QStringLiteral("<h2>Lots</h2>\n") + LotsSection(run);
  // Escaping leaves a base64 data URL as it is, since it holds none of the characters concerned.
  html += QStringLiteral("<h2>Temperature</h2>\n<p><img src=\"%1\" width=\"640\" alt=\"The chamber's temperature against the set point\"></p>\n")
              .arg(Escaped(chartSource));
  html += HoldbackSection(run);
  html += QStringLiteral("<h2>Failures</h2>\n") + FailuresSection(run);
  html += QStringLiteral("<h2>Zones and supplies</h2>\n");
  for (int z = 1; z <= kZoneCount; ++z)
    if (ZoneInReport(run, z)) html += ZoneSection(run, z);
  html += QStringLiteral("<h2>Events</h2>\n") + EventsSection(run);
  html += QStringLiteral("<h2>Profile</h2>\n<pre>%1</pre>\n").arg(Escaped(d.profileText));
  return html + QStringLiteral("</body></html>\n");
}

QByteArray RunReportPdf(const RunRecord& run) {
  QTextDocument document;
  // The picture is registered before setHtml, so that it is there when the document looks up the
  // img source.
  document.addResource(QTextDocument::ImageResource, QUrl(kChartResource), QImage::fromData(RunReportChartPng(run), "PNG"));
  document.setHtml(RunReportHtml(run, kChartResource));
  QByteArray pdf;
  // pdf and buffer are declared outside the inner block because the writer works through them and
  // must be gone before the bytes are returned.
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Run report: %1").arg(run.definition.name));
    writer.setCreator(QStringLiteral("Ruvalo Oven Controller"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    document.print(&writer);
  }
  return pdf;
}

namespace {
QString HtmlFile(const RunRecord& run) {
  // With the picture inside the page, the HTML file can be copied or sent on its own.
  return RunReportHtml(run, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(RunReportChartPng(run).toBase64()));
}

// Replaces path with bytes whole (a temporary beside it renamed over it); the problem's text.
QString WriteWhole(const QString& path, const QByteArray& bytes) {
  // Until commit the bytes are in the temporary file. Returning early discards it and leaves what
  // stood at path.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
  // A short write counts as a failure, and commit is then not tried.
  if (file.write(bytes) != bytes.size() || !file.commit())
    return QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
  return {};
}
}  // namespace

RunReportWritten WriteRunReportFile(const RunRecord& run, const QString& path) {
  // Compared in lower case, so REPORT.PDF is accepted. Another suffix writes nothing and returns a
  // problem.
  const QString suffix = QFileInfo(path).suffix().toLower();
  RunReportWritten written;
  if (suffix == QLatin1String("pdf"))
    written.problem = WriteWhole(path, RunReportPdf(run));
  else if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
    written.problem = WriteWhole(path, HtmlFile(run).toUtf8());
  else
    written.problem = QStringLiteral("%1: a report is written as .pdf or .html").arg(path);
  if (written.problem.isEmpty()) written.files << path;
  return written;
}

RunReportWritten WriteRunReport(const QString& dbPath, const QString& runName, const QString& reportsDir) {
  RunReportWritten written;
  // Without a record nothing is written and no folder is made; ReadRun is given written.problem
  // for its reason.
  const std::optional<RunRecord> run = ReadRun(dbPath, runName, &written.problem);
  if (!run) return written;
  if (!QDir().mkpath(reportsDir)) {
    written.problem = QStringLiteral("the folder %1 cannot be made").arg(reportsDir);
    return written;
  }
  const QString base = QDir(reportsDir).filePath(ReportFileName(runName));
  // The suffix is appended, not exchanged, so a run named v1.2 becomes v1.2.html. The first
  // failure ends the loop: if the PDF fails, the HTML stays listed in files beside the problem; if
  // the HTML fails, the PDF is not tried.
  for (const QString& suffix : {QStringLiteral(".html"), QStringLiteral(".pdf")}) {
    const RunReportWritten one = WriteRunReportFile(*run, base + suffix);
    written.files << one.files;
    if (!one.problem.isEmpty()) {
      written.problem = one.problem;
      break;
    }
  }
  return written;
}
