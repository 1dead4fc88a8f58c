// The report over a small record built by hand, on SQLite and PostgreSQL:
// every figure exact. Four units on two stations, two hours and two setups:
//   A  S1  X  10:00  passes first time
//   B  S1  X  10:00  fails CD, passes its retest on S2 at 11:10
//   C  S2  Y  10:30  fails CD, and again on its retest at 11:20
//   D  S2  Y  11:00  fails Program
// and E (S1, X) the next day, and a single bench's command, which no
// station ran.
#include <gmock/gmock.h>

#include "report/Report.h"
#include "support/RecordTest.h"

namespace vestra::test {
namespace {

const QDate kDay(2026, 3, 4);

struct Step {
  CommandKind Command;
  QTime Start;
  int DurationMs;
  bool Passed;
  std::string Groups;  // "CTS Test=PASS;CD Test=FAIL"
  std::string Message;
};

struct Run {
  std::string Unit, Station, Setup, Serial, SerialBefore;
  std::vector<Step> Steps;
  QDate Day = kDay;
};

std::vector<TGroupResult> Groups(const std::string& text) {
  std::vector<TGroupResult> groups;
  const QStringList parts = QString::fromStdString(text).split(u';', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    TGroupResult group;
    group.FLabel = part.section(u'=', 0, 0).toStdString();
    group.FPassed = part.section(u'=', 1) == QLatin1String("PASS");
    groups.push_back(group);
  }
  return groups;
}

const std::string kCdFails = "CTS Test=PASS;DSR Test=PASS;CD Test=FAIL";
const std::string kAllPass = "CTS Test=PASS;DSR Test=PASS;CD Test=PASS";

const std::vector<Run>& Runs() {
  using C = CommandKind;
  static const std::vector<Run> runs = {
      {"a1",
       "S1",
       "X",
       "A1",
       "",
       {{C::Program, {10, 0, 0}, 2000, true, "", ""},
        {C::Test, {10, 0, 2}, 3000, true, kAllPass, "DEVICE PASSED"}}},
      {"b1",
       "S1",
       "X",
       "B1",
       "",
       {{C::Program, {10, 0, 20}, 2000, true, "", ""},
        {C::Test, {10, 0, 22}, 4000, false, kCdFails, "DEVICE FAILED"}}},
      {"c1",
       "S2",
       "Y",
       "C1",
       "",
       {{C::Program, {10, 30, 0}, 2000, true, "", ""},
        {C::Test, {10, 30, 2}, 5000, false, kCdFails, "DEVICE FAILED"}}},
      {"d1",
       "S2",
       "Y",
       "D1",
       "",
       {{C::Program, {11, 0, 0}, 1000, false, "", "Failed to write device"}}},
      {"b2",
       "S2",
       "X",
       "B2",
       "B1",
       {{C::Program, {11, 10, 0}, 2000, true, "", ""},
        {C::Test, {11, 10, 2}, 3000, true, kAllPass, "DEVICE PASSED"}}},
      {"c2",
       "S2",
       "Y",
       "C2",
       "C1",
       {{C::Program, {11, 20, 0}, 2000, true, "", ""},
        {C::Test, {11, 20, 2}, 4000, false, kCdFails, "DEVICE FAILED"}}},
      {"e1",
       "S1",
       "X",
       "E1",
       "",
       {{C::Program, {9, 0, 0}, 2000, true, "", ""},
        {C::Test, {9, 0, 2}, 3000, true, kAllPass, "DEVICE PASSED"}},
       kDay.addDays(1)},
      // The single bench: no station, no unit.
      {"",
       "",
       "X",
       "Z1",
       "",
       {{C::Program, {10, 45, 0}, 1000, false, "", "Failed to write device"}}},
  };
  return runs;
}

void Fill(TRecord& record) {
  for (const Run& run : Runs()) {
    for (const Step& step : run.Steps) {
      RecordEntry entry;
      entry.Command = step.Command;
      entry.Setup = run.Setup;
      entry.Station = run.Station;
      entry.Unit = run.Unit;
      entry.Started = std::chrono::system_clock::time_point(
          std::chrono::milliseconds(QDateTime(run.Day, step.Start).toMSecsSinceEpoch()));
      entry.DurationMs = step.DurationMs;
      entry.SerialNumber = run.Serial;
      if (step.Command == CommandKind::Program) entry.SerialBefore = run.SerialBefore;
      entry.Groups = Groups(step.Groups);
      entry.Passed = step.Passed;
      entry.Message = step.Message;
      std::string reason;
      ASSERT_TRUE(record.Add(entry, reason)) << reason;
    }
  }
}

class ReportTest : public RecordTest {
 protected:
  ReportFigures Report(const ReportFilter& filter) {
    ReportFigures figures;
    std::string reason;
    EXPECT_TRUE(ComputeReport(*Record, filter, figures, reason)) << reason;
    return figures;
  }
};

TEST_P(ReportTest, EveryFigureOfADay) {
  Fill(*Record);
  ReportFilter day;
  day.From = day.To = kDay;
  const ReportFigures figures = Report(day);
  EXPECT_EQ(figures.Units, 4);
  EXPECT_EQ(figures.Runs, 6);
  EXPECT_EQ(figures.FirstPassed, 1);
  EXPECT_EQ(figures.FinalPassed, 2);
  EXPECT_DOUBLE_EQ(figures.FirstPassYield(), 25);
  EXPECT_DOUBLE_EQ(figures.FinalYield(), 50);
  EXPECT_DOUBLE_EQ(figures.RetestRate(), 100.0 * 2 / 6);

  ASSERT_EQ(figures.Failures.size(), 2u);
  EXPECT_EQ(figures.Failures[0].Step, "Test");
  EXPECT_EQ(figures.Failures[0].Group, "CD Test");
  EXPECT_EQ(figures.Failures[0].Count, 3);
  EXPECT_DOUBLE_EQ(figures.Failures[0].Share, 75);
  EXPECT_DOUBLE_EQ(figures.Failures[0].Cumulative, 75);
  EXPECT_EQ(figures.Failures[1].Step, "Program");
  EXPECT_EQ(figures.Failures[1].Group, "Failed to write device");
  EXPECT_EQ(figures.Failures[1].Count, 1);
  EXPECT_DOUBLE_EQ(figures.Failures[1].Share, 25);
  EXPECT_DOUBLE_EQ(figures.Failures[1].Cumulative, 100);

  struct StationCase {
    const char* Name;
    int Units, FirstRuns, FirstPassed, Failures;
    Spread UnitSeconds, WaitSeconds;
  };
  // Nearest rank: of 2 values the median is the lower, of 4 the second.
  const StationCase stations[] = {
      {"S1", 2, 2, 1, 1, {2, 5, 6}, {1, 15, 15}},
      {"S2", 4, 2, 0, 3, {4, 5, 7}, {3, 599, 1793}},
  };
  ASSERT_EQ(figures.Stations.size(), std::size(stations));
  for (std::size_t i = 0; i < std::size(stations); ++i) {
    const StationCase& want = stations[i];
    const StationFigures& got = figures.Stations[i];
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(got.Station, want.Name);
    EXPECT_EQ(got.Units, want.Units);
    EXPECT_EQ(got.FirstRuns, want.FirstRuns);
    EXPECT_EQ(got.FirstPassed, want.FirstPassed);
    EXPECT_EQ(got.Failures, want.Failures);
    EXPECT_EQ(got.UnitSeconds.Count, want.UnitSeconds.Count);
    EXPECT_DOUBLE_EQ(got.UnitSeconds.Median, want.UnitSeconds.Median);
    EXPECT_DOUBLE_EQ(got.UnitSeconds.P90, want.UnitSeconds.P90);
    EXPECT_EQ(got.WaitSeconds.Count, want.WaitSeconds.Count);
    EXPECT_DOUBLE_EQ(got.WaitSeconds.Median, want.WaitSeconds.Median);
    EXPECT_DOUBLE_EQ(got.WaitSeconds.P90, want.WaitSeconds.P90);
  }
  EXPECT_DOUBLE_EQ(figures.Stations[0].FirstPassYield(), 50);

  // A unit counts in the hour of its first run.
  ASSERT_EQ(figures.Hours.size(), 2u);
  EXPECT_EQ(figures.Hours[0].Hour, "2026-03-04 10:00");
  EXPECT_EQ(figures.Hours[0].Units, 3);
  EXPECT_EQ(figures.Hours[0].Passed, 2);
  EXPECT_EQ(figures.Hours[0].FirstPassed, 1);
  EXPECT_EQ(figures.Hours[1].Hour, "2026-03-04 11:00");
  EXPECT_EQ(figures.Hours[1].Units, 1);
  EXPECT_EQ(figures.Hours[1].Passed, 0);
  EXPECT_EQ(figures.Hours[1].FirstPassed, 0);

  ASSERT_EQ(figures.Setups.size(), 2u);
  EXPECT_EQ(figures.Setups[0].Setup, "X");
  EXPECT_EQ(figures.Setups[0].Units, 2);
  EXPECT_EQ(figures.Setups[0].FirstPassed, 1);
  EXPECT_EQ(figures.Setups[0].FinalPassed, 2);
  EXPECT_EQ(figures.Setups[1].Setup, "Y");
  EXPECT_EQ(figures.Setups[1].Units, 2);
  EXPECT_EQ(figures.Setups[1].FirstPassed, 0);
  EXPECT_EQ(figures.Setups[1].FinalPassed, 0);

  // Runs of 1, 5, 5, 6, 6 and 7 s: 6.001 s spread over steps of 0.6 s.
  ASSERT_EQ(figures.UnitTimes.size(), 11u);
  std::vector<int> counts;
  for (const TimeBucket& bucket : figures.UnitTimes) counts.push_back(bucket.Count);
  EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0, 0, 0, 2, 0, 2, 0, 1}));
  EXPECT_DOUBLE_EQ(figures.UnitTimes[0].From, 1.0);
  EXPECT_DOUBLE_EQ(figures.UnitTimes[0].To, 1.6);
  EXPECT_DOUBLE_EQ(figures.UnitTimes[10].From, 7.0);
}

// The totals under each filter: the runs it lets through are the units'
// whole story as far as the report sees.
TEST_P(ReportTest, FiltersNarrowTheRunsLinked) {
  Fill(*Record);
  struct Case {
    const char* Name;
    ReportFilter Filter;
    int Units, Runs, FirstPassed, FinalPassed, FailedRuns;
  };
  const Case cases[] = {
      {"everything", {}, 5, 7, 2, 3, 4},
      {"the next day", {kDay.addDays(1), {}, {}, {}}, 1, 1, 1, 1, 0},
      {"the day before", {{}, kDay.addDays(-1), {}, {}}, 0, 0, 0, 0, 0},
      // B's retest was on S2: on S1 alone B failed.
      {"S1 on the day", {kDay, kDay, QStringLiteral("S1"), {}}, 2, 2, 1, 1, 1},
      // B's retest there is a unit of its own.
      {"S2 on the day", {kDay, kDay, QStringLiteral("S2"), {}}, 3, 4, 1, 1, 3},
      {"setup Y", {{}, {}, {}, QStringLiteral("Y")}, 2, 3, 0, 0, 3},
      {"no such station", {{}, {}, QStringLiteral("S9"), {}}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ReportFigures figures = Report(c.Filter);
    EXPECT_EQ(figures.Units, c.Units);
    EXPECT_EQ(figures.Runs, c.Runs);
    EXPECT_EQ(figures.FirstPassed, c.FirstPassed);
    EXPECT_EQ(figures.FinalPassed, c.FinalPassed);
    EXPECT_EQ(figures.FailedRuns, c.FailedRuns);
  }
}

// A report run twice on one connection finds its own working tables gone.
TEST_P(ReportTest, RunsAgainOnTheSameConnection) {
  Fill(*Record);
  const ReportFigures first = Report({});
  const ReportFigures again = Report({});
  EXPECT_EQ(again.Units, first.Units);
  EXPECT_EQ(again.Runs, first.Runs);
  EXPECT_EQ(again.Failures.size(), first.Failures.size());
}

TEST(FailureLabelTest, IsTheFirstFailingGroupElseTheMessage) {
  struct Case {
    const char* Groups;
    const char* Message;
    const char* Label;
  };
  const Case cases[] = {
      {"CTS Test=PASS;CD Test=FAIL;RI Test=FAIL", "DEVICE FAILED", "CD Test"},
      {"CTS Test=PASS", "Failed to open device", "Failed to open device"},
      {"", "Failed to write device", "Failed to write device"},
      {"A=B=FAIL", "m", "A=B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureLabel(QString::fromLatin1(c.Groups), QString::fromLatin1(c.Message)),
              QString::fromLatin1(c.Label))
        << c.Groups;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReportTest, RecordKinds(), RecordKindName);

}  // namespace
}  // namespace vestra::test
