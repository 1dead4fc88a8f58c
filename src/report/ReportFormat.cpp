/*
 * Turns the computed figures of a report into three forms: a plain text of aligned tables, a JSON
 * object and a CSV table of the stations. Each form is built from the ReportFigures alone, which
 * it leaves unchanged, and keeps the rows in the order the figures hold them. Yields and the
 * retest rate are worked out by the figures' own methods as they are written, while shares and
 * spreads are taken as stored. The run-time buckets in UnitTimes go into none of the three.
 */
#include "report/ReportFormat.h"

#include <QJsonArray>
#include <QStringList>
#include <cmath>

#include "record/RecordRow.h"

namespace vestra {

namespace {

// Figures in JSON keep three decimals: enough for a percentage of a year's
// units, and no binary noise.
double Rounded(double value) { return std::round(value * 1000) / 1000; }

// The count goes along because a median of 0 may also mean that nothing was measured: a station
// with a single run has no wait, so its waitSeconds are all zero.
QJsonObject SpreadJson(const Spread& spread) {
  return {{QStringLiteral("count"), spread.Count},
          {QStringLiteral("median"), Rounded(spread.Median)},
          {QStringLiteral("p90"), Rounded(spread.P90)}};
}

}  // namespace

// Takes a value already in percent, not a fraction: 66.666 gives "66.7%". QString::number ignores
// the locale, so the decimal mark is a point everywhere.
QString PercentText(double value) { return QString::number(value, 'f', 1) + u'%'; }
QString SecondsText(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" s"); }

// In the tables a negative width aligns left and a positive one right. Widths are minimums: a
// longer name is written whole and pushes its row's later columns to the right.
QString ReportText(const ReportFigures& figures) {
  QString text;
  // The two counts fill %1 and %2 first; the call with three strings then fills %3 to %5 in one
  // go.
  text += QStringLiteral("units %1, runs %2, first-pass yield %3, final yield %4, retest rate %5\n")
              .arg(figures.Units)
              .arg(figures.Runs)
              .arg(PercentText(figures.FirstPassYield()), PercentText(figures.FinalYield()),
                   PercentText(figures.RetestRate()));
  text += QStringLiteral("\nfailures (%1 runs)\n").arg(figures.FailedRuns);
  // The widths here repeat those of the rows below, so a column changes in both places or the
  // heading no longer stands over its values.
  text += QStringLiteral("  %1 %2 %3 %4 %5\n")
              .arg(QStringLiteral("step"), -10)
              .arg(QStringLiteral("group or message"), -32)
              .arg(QStringLiteral("count"), 6)
              .arg(QStringLiteral("share"), 7)
              .arg(QStringLiteral("cumul."), 7);
  // The rows come ranked with shares already computed: counts of 3 and 1 print 75.0% and 25.0%,
  // cumulated to 75.0% and 100.0%.
  for (const FailureFigures& failure : figures.Failures)
    text += QStringLiteral("  %1 %2 %3 %4 %5\n")
                .arg(failure.Step, -10)
                .arg(failure.Group, -32)
                .arg(failure.Count, 6)
                .arg(PercentText(failure.Share), 7)
                .arg(PercentText(failure.Cumulative), 7);
  // Nine characters hold times up to "99999.9 s" before a column shifts.
  text += QStringLiteral("\nstations\n  %1 %2 %3 %4 %5 %6 %7 %8\n")
              .arg(QStringLiteral("station"), -16)
              .arg(QStringLiteral("units"), 6)
              .arg(QStringLiteral("FPY"), 7)
              .arg(QStringLiteral("unit med"), 9)
              .arg(QStringLiteral("unit p90"), 9)
              .arg(QStringLiteral("wait med"), 9)
              .arg(QStringLiteral("wait p90"), 9)
              .arg(QStringLiteral("failures"), 8);
  // The units column counts retests too, but the yield divides by first runs: 10 units with 8
  // first runs, 6 of them passed, show 75.0%, not 60.0%.
  for (const StationFigures& station : figures.Stations)
    text += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                .arg(station.Station, -16)
                .arg(station.Units, 6)
                .arg(PercentText(station.FirstPassYield()), 7)
                .arg(SecondsText(station.UnitSeconds.Median), 9)
                .arg(SecondsText(station.UnitSeconds.P90), 9)
                .arg(SecondsText(station.WaitSeconds.Median), 9)
                .arg(SecondsText(station.WaitSeconds.P90), 9)
                .arg(station.Failures, 8);
  // Sixteen is the exact length of "YYYY-MM-DD HH:00".
  text += QStringLiteral("\nhours\n  %1 %2 %3 %4\n")
              .arg(QStringLiteral("hour"), -16)
              .arg(QStringLiteral("units"), 6)
              .arg(QStringLiteral("passed"), 6)
              .arg(QStringLiteral("FPY"), 7);
  // A unit belongs to the hour of its first run. One that fails at 09:50 and passes its retest at
  // 10:05 counts under 09:00 as a unit and as passed, but lowers that hour's first-pass yield.
  for (const HourFigures& hour : figures.Hours)
    text += QStringLiteral("  %1 %2 %3 %4\n")
                .arg(hour.Hour, -16)
                .arg(hour.Units, 6)
                .arg(hour.Passed, 6)
                .arg(PercentText(hour.FirstPassYield()), 7);
  text += QStringLiteral("\nsetups\n  %1 %2 %3 %4\n")
              .arg(QStringLiteral("setup"), -32)
              .arg(QStringLiteral("units"), 6)
              .arg(QStringLiteral("FPY"), 7)
              .arg(QStringLiteral("final"), 7);
  // Both yields divide by the same units: of 4 units, 2 passing at first and 3 in the end give
  // 50.0% and 75.0%.
  for (const SetupFigures& setup : figures.Setups)
    text += QStringLiteral("  %1 %2 %3 %4\n")
                .arg(setup.Setup, -32)
                .arg(setup.Units, 6)
                .arg(PercentText(setup.FirstPassYield()), 7)
                .arg(PercentText(setup.FinalYield()), 7);
  return text;
}

// Counts are written as whole numbers, percentages and seconds rounded to three decimals.
// QJsonObject keeps its keys sorted, so the order they are listed in here does not show in the
// output.
QJsonObject ReportJson(const ReportFigures& figures) {
  // Filled before the result is built, since the object takes the arrays by value. A list without
  // rows still appears, as an empty array.
  QJsonArray failures, stations, hours, setups;
  for (const FailureFigures& failure : figures.Failures)
    failures.append(QJsonObject{{QStringLiteral("step"), failure.Step},
                                {QStringLiteral("group"), failure.Group},
                                {QStringLiteral("count"), failure.Count},
                                {QStringLiteral("share"), Rounded(failure.Share)},
                                {QStringLiteral("cumulative"), Rounded(failure.Cumulative)}});
  // Here firstRuns is given beside units, so that a reader can recompute the yield from its own
  // divisor.
  for (const StationFigures& station : figures.Stations)
    stations.append(
        QJsonObject{{QStringLiteral("station"), station.Station},
                    {QStringLiteral("units"), station.Units},
                    {QStringLiteral("firstRuns"), station.FirstRuns},
                    {QStringLiteral("firstPassed"), station.FirstPassed},
                    {QStringLiteral("firstPassYield"), Rounded(station.FirstPassYield())},
                    {QStringLiteral("unitSeconds"), SpreadJson(station.UnitSeconds)},
                    {QStringLiteral("waitSeconds"), SpreadJson(station.WaitSeconds)},
                    {QStringLiteral("failures"), station.Failures}});
  for (const HourFigures& hour : figures.Hours)
    hours.append(QJsonObject{{QStringLiteral("hour"), hour.Hour},
                             {QStringLiteral("units"), hour.Units},
                             {QStringLiteral("passed"), hour.Passed},
                             {QStringLiteral("firstPassed"), hour.FirstPassed},
                             {QStringLiteral("firstPassYield"), Rounded(hour.FirstPassYield())}});
  for (const SetupFigures& setup : figures.Setups)
    setups.append(QJsonObject{{QStringLiteral("setup"), setup.Setup},
                              {QStringLiteral("units"), setup.Units},
                              {QStringLiteral("firstPassed"), setup.FirstPassed},
                              {QStringLiteral("finalPassed"), setup.FinalPassed},
                              {QStringLiteral("firstPassYield"), Rounded(setup.FirstPassYield())},
                              {QStringLiteral("finalYield"), Rounded(setup.FinalYield())}});
  return {{QStringLiteral("units"), figures.Units},
          {QStringLiteral("runs"), figures.Runs},
          {QStringLiteral("firstPassed"), figures.FirstPassed},
          {QStringLiteral("finalPassed"), figures.FinalPassed},
          {QStringLiteral("failedRuns"), figures.FailedRuns},
          {QStringLiteral("firstPassYield"), Rounded(figures.FirstPassYield())},
          {QStringLiteral("finalYield"), Rounded(figures.FinalYield())},
          {QStringLiteral("retestRate"), Rounded(figures.RetestRate())},
          {QStringLiteral("failures"), failures},
          {QStringLiteral("stations"), stations},
          {QStringLiteral("hours"), hours},
          {QStringLiteral("setups"), setups}};
}

// Lines end in CR LF, the last one too; without stations the result is the heading line alone.
QString StationsCsv(const ReportFigures& figures) {
  QString csv = QStringLiteral(
      "station,units,first_runs,first_passed,first_pass_yield,unit_median_s,unit_p90_s,"
      "wait_median_s,wait_p90_s,failures\r\n");
  for (const StationFigures& station : figures.Stations) {
    // The fields must keep the order of the heading's names, since only position ties them
    // together. The station's name is the one free text and goes through CsvField; the numbers
    // carry no comma, as QString::number writes neither group separators nor a decimal comma.
    const QStringList fields = {CsvField(station.Station),
                                QString::number(station.Units),
                                QString::number(station.FirstRuns),
                                QString::number(station.FirstPassed),
                                QString::number(Rounded(station.FirstPassYield())),
                                QString::number(station.UnitSeconds.Median),
                                QString::number(station.UnitSeconds.P90),
                                QString::number(station.WaitSeconds.Median),
                                QString::number(station.WaitSeconds.P90),
                                QString::number(station.Failures)};
    csv += fields.join(u',') + QStringLiteral("\r\n");
  }
  return csv;
}

}  // namespace vestra
