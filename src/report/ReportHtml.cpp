/*
 * Turns the report's figures into one HTML page, appended section by section to a single string.
 * Small helpers wrap each value in a table cell, the cells of a row are concatenated, and Table
 * sets the rows under their headings. Words are escaped where they enter a cell or the page
 * heading, while figures go in as they are. The charts are made once at the start and picked by
 * position, so the sections depend on their order.
 */
#include "report/ReportHtml.h"

#include <QStringList>

#include "report/Chart.h"
#include "report/ReportFormat.h"

namespace vestra {

namespace {

// The td.text rule pairs with the class that Cell gives to words.
const char kStyle[] =
    "body{font-family:'DejaVu Sans',Arial,sans-serif;color:#222;margin:24px auto;max-width:960px}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:24px 0 8px}"
    "p.period{color:#555;margin:0 0 16px}"
    "table{border-collapse:collapse;margin:0 0 8px;font-size:13px}"
    "th,td{border-bottom:1px solid #ccc;padding:3px 10px;text-align:right}"
    "th:first-child,td.text{text-align:left}th{background:#eee}"
    ".totals td{font-size:18px;font-weight:bold;text-align:center;border:none;padding:4px 18px}"
    ".totals th{text-align:center;background:none;border:none;font-weight:normal;color:#555}"
    "svg.chart{width:100%;height:auto;display:block;margin:0 0 8px}"
    "svg .title{font-size:14px;font-weight:bold}svg .scale,svg .label{font-size:11px}"
    "svg .none{font-size:14px;fill:#888}"
    "svg .grid{stroke:#ddd;stroke-width:1}svg .axis{stroke:#444;stroke-width:1.5}"
    "section{break-inside:avoid;page-break-inside:avoid}"
    "@media print{@page{size:A4;margin:12mm}body{margin:0;max-width:none;font-size:11px}"
    "h2{margin-top:12px}table{font-size:10px}}";

// Words to the left, figures to the right.
QString Cell(const QString& text) {
  // Names and messages may hold < or &, which would otherwise be read as markup.
  return QStringLiteral("<td class=\"text\">") + text.toHtmlEscaped() + "</td>";
}
// Puts the text in unescaped, so it suits only number text, never a name.
QString Figure(const QString& text) { return QStringLiteral("<td>") + text + "</td>"; }
QString Cell(int value) { return Figure(QString::number(value)); }
QString Percent(double value) { return Figure(PercentText(value)); }
QString Seconds(double value) { return Figure(SecondsText(value)); }

// Headings are escaped here, but each row must already be a run of finished td cells. With no rows
// the table still shows its heading line.
QString Table(const QStringList& headings, const QStringList& rows) {
  QString html = QStringLiteral("<table><tr>");
  for (const QString& heading : headings) html += "<th>" + heading.toHtmlEscaped() + "</th>";
  html += QStringLiteral("</tr>\n");
  for (const QString& row : rows) html += "<tr>" + row + "</tr>\n";
  return html + QStringLiteral("</table>\n");
}

// An end without a valid date is put in words, so an empty filter gives "start to now", and
// station A alone gives "start to now, station A". The result is plain text that the caller has to
// escape.
QString Period(const ReportFilter& filter) {
  QStringList parts;
  parts << (filter.From.isValid() ? filter.From.toString(Qt::ISODate) : QStringLiteral("start"))
        << QStringLiteral(" to ")
        << (filter.To.isValid() ? filter.To.toString(Qt::ISODate) : QStringLiteral("now"));
  if (!filter.Station.isEmpty()) parts << QStringLiteral(", station ") << filter.Station;
  if (!filter.Setup.isEmpty()) parts << QStringLiteral(", setup ") << filter.Setup;
  return parts.join(QString());
}

}  // namespace

QString ReportHtml(const ReportFigures& figures, const ReportFilter& filter,
                   const QString& record) {
  // Positions used below: 0 failures, 1 hours, 2 run times, 3 stations. A change in the order of
  // the charts must be matched in each section.
  const std::vector<Chart> charts = ReportCharts(figures);
  // One arg call fills all three markers in a single pass, so a %1 inside the period or the
  // record's name stays as text instead of being replaced.
  QString html =
      QStringLiteral(
          "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<title>VESTRA line report</title><style>%1</style></head><body>\n"
          "<h1>VESTRA line report</h1>\n<p class=\"period\">%2 &middot; %3</p>\n")
          .arg(QLatin1String(kStyle), Period(filter).toHtmlEscaped(), record.toHtmlEscaped());
  // Written out by hand because Table sets no class, and the larger, centred look hangs on
  // "totals".
  html += QStringLiteral(
              "<section><table class=\"totals\"><tr><th>units</th><th>runs</th>"
              "<th>first-pass yield</th><th>final yield</th><th>retest rate</th></tr><tr>") +
          Cell(figures.Units) + Cell(figures.Runs) + (Percent(figures.FirstPassYield())) +
          (Percent(figures.FinalYield())) + (Percent(figures.RetestRate())) +
          QStringLiteral("</tr></table></section>\n");

  // The cells of a row follow the order of the headings passed to Table below; the two must change
  // together.
  QStringList failures;
  for (const FailureFigures& failure : figures.Failures)
    failures << Cell(failure.Step) + Cell(failure.Group) + Cell(failure.Count) +
                    (Percent(failure.Share)) + (Percent(failure.Cumulative));
  html += QStringLiteral("<section><h2>Failures</h2>\n") + ChartSvg(charts[0]) +
          Table({QStringLiteral("step"), QStringLiteral("group or message"),
                 QStringLiteral("count"), QStringLiteral("share"), QStringLiteral("cumulative")},
                failures) +
          QStringLiteral("</section>\n");

  QStringList hours;
  for (const HourFigures& hour : figures.Hours)
    hours << Cell(hour.Hour) + Cell(hour.Units) + Cell(hour.Passed) +
                 (Percent(hour.FirstPassYield()));
  html += QStringLiteral("<section><h2>Hours</h2>\n") + ChartSvg(charts[1]) +
          Table({QStringLiteral("hour"), QStringLiteral("units"), QStringLiteral("passed"),
                 QStringLiteral("first-pass yield")},
                hours) +
          QStringLiteral("</section>\n");

  html += QStringLiteral("<section><h2>Run times</h2>\n") + ChartSvg(charts[2]) +
          QStringLiteral("</section>\n");

  // A station's Units stand under the heading "runs", unlike in the hours and setups tables.
  QStringList stations;
  for (const StationFigures& station : figures.Stations)
    stations << Cell(station.Station) + Cell(station.Units) + (Percent(station.FirstPassYield())) +
                    (Seconds(station.UnitSeconds.Median)) + (Seconds(station.UnitSeconds.P90)) +
                    (Seconds(station.WaitSeconds.Median)) + (Seconds(station.WaitSeconds.P90)) +
                    Cell(station.Failures);
  html +=
      QStringLiteral("<section><h2>Stations</h2>\n") + ChartSvg(charts[3]) +
      Table({QStringLiteral("station"), QStringLiteral("runs"), QStringLiteral("first-pass yield"),
             QStringLiteral("run median"), QStringLiteral("run p90"), QStringLiteral("wait median"),
             QStringLiteral("wait p90"), QStringLiteral("failures")},
            stations) +
      QStringLiteral("</section>\n");

  QStringList setups;
  for (const SetupFigures& setup : figures.Setups)
    setups << Cell(setup.Setup) + Cell(setup.Units) + (Percent(setup.FirstPassYield())) +
                  (Percent(setup.FinalYield()));
  // This last section also closes body and html, so a new section has to be added before it.
  html += QStringLiteral("<section><h2>Setups</h2>\n") +
          Table({QStringLiteral("setup"), QStringLiteral("units"),
                 QStringLiteral("first-pass yield"), QStringLiteral("final yield")},
                setups) +
          QStringLiteral("</section>\n</body></html>\n");
  return html;
}

}  // namespace vestra
