// The report over a small record built by hand (support/ReportRecord.h), on
// SQLite and PostgreSQL: every figure exact.
#include <gmock/gmock.h>

#include "report/Report.h"
#include "support/RecordTest.h"
#include "support/ReportRecord.h"

namespace vestra::test {
namespace {

using namespace report_record;

// A report that cannot be computed is recorded with its reason, yet Report() still returns the
// figures as they stand, so the checks that follow run on and may fail as well.
class ReportTest : public RecordTest {
 protected:
  ReportFigures Report(const ReportFilter& filter) {
    ReportFigures figures;
    std::string reason;
    EXPECT_TRUE(ComputeReport(*Record, filter, figures, reason)) << reason;
    return figures;
  }
};

// The day holds 6 runs of 4 units, so 2 runs are retests and the retest rate is 2 of 6. One unit
// of the 4 passed at its first run (25 %), two in the end (50 %).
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

  // Asserted, not just expected, because the lines below index into the list. The commonest
  // failure comes first: 3 of the 4 failed runs make 75 %, and the fourth adds 25 % to bring the
  // running sum to 100 %.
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

  // Units of a station counts runs: 2 + 4 make the day's 6, though S2 saw 3 different units.
  // FirstRuns adds up to the 4 units instead.
  struct StationCase {
    const char* Name;
    int Units, FirstRuns, FirstPassed, Failures;
    // Count, median and 90 % point, in that order. The last is a nearest rank as well: of 4 values
    // 0.9 * 4 = 3.6 goes up to the fourth, 7 s. There is one wait fewer than there are runs, as a
    // wait lies between two of them.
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
  // A run lands in bucket (seconds - 1) / 0.6, rounded down: 5 s gives 6.67 and bucket 6, 6 s
  // gives 8.33 and bucket 8. The slowest, 7 s, begins bucket 10, hence 11 buckets and not 10.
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
  // The filter's fields are first day, last day, station and setup; an empty one sets no limit.
  // Units are linked after the filter: S2 alone has 1 first pass, B's retest, where the whole
  // day's figures give S2 none.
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
  // Rows left over from the first report would fail the second or swell its counts, so the two
  // results are compared with each other.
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
  // The first FAIL in the order of the text wins, CD Test before RI Test. With no failing group,
  // or no groups at all, the message is the label. A name may hold an equals sign itself: A=B=FAIL
  // is split at the last one.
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

// The TEST_P cases run once for each kind of record in RecordKinds(); the label test needs no
// record and runs once.
INSTANTIATE_TEST_SUITE_P(Kinds, ReportTest, RecordKinds(), RecordKindName);

}  // namespace
}  // namespace vestra::test
