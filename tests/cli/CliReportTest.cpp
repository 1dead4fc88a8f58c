// vestra-cli report over what a station run recorded.
#include <gmock/gmock.h>

#include <climits>

#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Compares what the report command prints with figures worked out independently from the station
// run's own JSON unit objects. The simulated run has to come first, because it fills the record
// that the later report calls read. One pass over the unit objects links retests to their first
// run and counts failures and stations; the tallies are then held against the report as JSON, CSV,
// HTML page and text. The second test needs no recorded run: it gives the command arguments it
// must refuse, and checks the status and the message.
TEST_F(CliTest, ReportAgreesWithTheUnitsTheLineShowed) {
  SaveAcme();
  const Result line = Cli({"--json", "--simulate=line:3:30:60", "--virtual-clock", "station",
                           "--units=60", "--resume-after=5"});
  // Status 1 is expected here: the run completes, but some of its units fail.
  ASSERT_EQ(line.Code, 1) << line.Err.toStdString();
  const QList<QJsonObject> units = UnitObjects(line);
  ASSERT_EQ(units.size(), 60);

  // Each run's physical unit is the first run its serial before leads back to.
  QMap<QString, int> runOfSerial;      // the run that was given a serial
  QVector<int> firstOf(units.size());  // each run's unit's first run
  QMap<int, int> lastOf;               // each unit's last run, by its first
  QMap<QPair<QString, QString>, int> failures;
  QMap<QString, QPair<int, int>> stations;  // runs and failed runs
  int retests = 0;
  for (int i = 0; i < units.size(); ++i) {
    const QJsonObject& unit = units[i];
    const QString before = unit["serialBefore"].toString();
    firstOf[i] = i;
    // The lookup comes before this run's own serial is inserted, so a run cannot link to itself.
    // Chains collapse to their start: if run 4 names run 0's serial and run 9 names run 4's,
    // firstOf[9] takes firstOf[4], which is 0 already. A serial before that no earlier run was
    // given starts a new unit and is not counted as a retest.
    if (!unit["serialBefore"].isNull() && runOfSerial.contains(before)) {
      firstOf[i] = firstOf[runOfSerial.value(before)];
      ++retests;
    }
    runOfSerial.insert(unit["serial"].toString(), i);
    // Later runs of a unit overwrite the earlier ones, so the value ends as its last run and the
    // map's size is the number of physical units.
    lastOf[firstOf[i]] = i;
    const bool failed = unit["verdict"].toString() == "FAIL";
    auto& station = stations[unit["station"].toString()];
    // Counted before passing runs are skipped, so first holds all of the station's runs and second
    // just the failed ones.
    ++station.first;
    if (!failed) continue;
    ++station.second;
    // A failure without a test group is ranked under its message instead, so the key must be built
    // the same way the report builds its group.
    const QString group =
        unit["group"].isNull() ? unit["message"].toString() : unit["group"].toString();
    ++failures[{unit["step"].toString(), group}];
  }
  int firstPassed = 0, finalPassed = 0;
  for (auto at = lastOf.cbegin(); at != lastOf.cend(); ++at) {
    firstPassed += units[at.key()]["verdict"].toString() == "PASS";
    finalPassed += units[at.value()]["verdict"].toString() == "PASS";
  }
  // Without retests, and units cured by them, both yields would be equal and a report that mixed
  // them up would still pass.
  ASSERT_GT(retests, 3);
  ASSERT_LT(firstPassed, finalPassed);

  const Result report = Cli({"--json", "report"});
  ASSERT_EQ(report.Code, 0) << report.Err.toStdString();
  const QJsonObject figures = ParseJson(report);
  EXPECT_EQ(figures["runs"].toInt(), units.size());
  EXPECT_EQ(figures["units"].toInt(), lastOf.size());
  EXPECT_EQ(figures["firstPassed"].toInt(), firstPassed);
  EXPECT_EQ(figures["finalPassed"].toInt(), finalPassed);
  // The yields divide by physical units, the retest rate by runs: 60 runs with 12 retests are 48
  // units and a retest rate of 20%.
  EXPECT_NEAR(figures["firstPassYield"].toDouble(), 100.0 * firstPassed / lastOf.size(), 0.001);
  EXPECT_NEAR(figures["finalYield"].toDouble(), 100.0 * finalPassed / lastOf.size(), 0.001);
  EXPECT_NEAR(figures["retestRate"].toDouble(), 100.0 * retests / units.size(), 0.001);

  const QJsonArray pareto = figures["failures"].toArray();
  ASSERT_EQ(pareto.size(), failures.size());
  // INT_MAX lets the first row pass the check for falling counts.
  int total = 0, running = 0, before = INT_MAX;
  for (int count : failures) total += count;
  for (const QJsonValue& failure : pareto) {
    const int count = failure["count"].toInt();
    // A step and group missing from the tally give 0 here, so a row with an invented key and a
    // positive count fails.
    EXPECT_EQ(count, failures.value({failure["step"].toString(), failure["group"].toString()}))
        << failure["step"].toString().toStdString() << " "
        << failure["group"].toString().toStdString();
    EXPECT_LE(count, before);
    before = count;
    running += count;
    // Counts of 5, 3 and 2 have shares of 50, 30 and 20%, and cumulative shares of 50, 80 and
    // 100%.
    EXPECT_NEAR(failure["share"].toDouble(), 100.0 * count / total, 0.001);
    EXPECT_NEAR(failure["cumulative"].toDouble(), 100.0 * running / total, 0.001);
  }
  EXPECT_EQ(running, total);

  const QJsonArray perStation = figures["stations"].toArray();
  ASSERT_EQ(perStation.size(), stations.size());
  for (const QJsonValue& station : perStation) {
    const auto counts = stations.value(station["station"].toString());
    // A station's units are its runs, retests included, unlike the report's total of units above.
    EXPECT_EQ(station["units"].toInt(), counts.first);
    EXPECT_EQ(station["failures"].toInt(), counts.second);
    // The record keeps the PC's time, which a virtual clock does not move:
    // only the order of the figures is known here.
    const QJsonObject seconds = station["unitSeconds"].toObject();
    EXPECT_EQ(seconds["count"].toInt(), counts.first);
    EXPECT_GT(seconds["median"].toDouble(), 0);
    EXPECT_GE(seconds["p90"].toDouble(), seconds["median"].toDouble());
  }
  int hourUnits = 0;
  for (const QJsonValue& hour : figures["hours"].toArray()) hourUnits += hour["units"].toInt();
  // The hours add up to physical units, so a retested unit is counted once.
  EXPECT_EQ(hourUnits, lastOf.size());

  // The stations' table as CSV: a header, then a line a station.
  const Result csv = Cli({"report", "--csv"});
  ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
  // CSV's lines end in CR LF; Lines() has made them LF on Windows.
  QStringList rows = csv.Out.split(u'\n', Qt::SkipEmptyParts);
  for (QString& row : rows)
    if (row.endsWith(u'\r')) row.chop(1);
  ASSERT_EQ(rows.size(), stations.size() + 1);
  EXPECT_TRUE(rows[0].startsWith("station,units,")) << rows[0].toStdString();
  EXPECT_TRUE(
      rows[1].startsWith("Station 1," + QString::number(stations.value("Station 1").first) + ","))
      << rows[1].toStdString();

  // The page beside: written whole, its figures the same.
  const QString page = Dir.filePath(QStringLiteral("report.html"));
  const Result html = Cli({"--json", "report", "--html", page});
  ASSERT_EQ(html.Code, 0) << html.Err.toStdString();
  EXPECT_EQ(ParseJson(html)["html"].toString(), page);
  QFile written(page);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(text.endsWith(QLatin1String("</html>\n")));
  EXPECT_EQ(text.count(QLatin1String("<svg")), 4);
  EXPECT_TRUE(text.contains(QStringLiteral("<td>%1</td>").arg(units.size())));

  // As text: the totals first.
  const Result lines = Cli({"report", "--station=Station 2"});
  ASSERT_EQ(lines.Code, 0) << lines.Err.toStdString();
  EXPECT_TRUE(lines.Out.startsWith("units ")) << lines.Out.toStdString();
  EXPECT_THAT(lines.Out.toStdString(), HasSubstr("Station 2"));
  EXPECT_THAT(lines.Out.toStdString(), Not(HasSubstr("Station 1")));
}

TEST_F(CliTest, ReportRefusesWhatItCannotRead) {
  struct Case {
    QStringList Arguments;
    const char* Error;
  };
  // Month 13 has the right shape but is no date, so the form alone is not enough. The last case
  // leaves out the page's file name.
  const Case cases[] = {
      {{"report", "--from=2026-13-01"}, "option --from needs a date as YYYY-MM-DD"},
      {{"--json", "report", "--csv"}, "--csv and --json do not go together"},
      {{"report", "--serial=AB"}, "--serial"},
      {{"report", "--html"}, "--html"},
  };
  for (const Case& c : cases) {
    const Result run = Cli(c.Arguments);
    EXPECT_EQ(run.Code, 2) << c.Arguments.join(' ').toStdString();
    EXPECT_THAT(run.Err.toStdString(), HasSubstr(c.Error));
  }
}

}  // namespace
}  // namespace vestra::test
