// The report on its own thread over the report tests' small record (an
// SQLite file): the answer comes back whole, a row added since is in the
// next one, a record that cannot be read says so, and a query dropped with
// a question under way ends. ThreadSanitizer runs these too.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "report/ReportQuery.h"
#include "support/ReportRecord.h"

namespace vestra::test {
namespace {

using namespace report_record;
using namespace std::chrono_literals;

// The answer to the question asked, within a generous limit.
std::optional<ReportAnswer> Await(TReportQuery& query) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    if (std::optional<ReportAnswer> answer = query.Take()) return answer;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

class ReportQueryTest : public ::testing::Test {
 protected:
  QTemporaryDir Dir;
  TRecord Record{SqliteAt(Dir.filePath(QStringLiteral("record.sqlite")))};
};

TEST_F(ReportQueryTest, AnswersOnItsThreadAndSeesRowsAddedSince) {
  std::string reason;
  ASSERT_TRUE(Record.Open(reason)) << reason;
  Fill(Record);
  TReportQuery query(Record.Location());
  EXPECT_FALSE(query.Take());
  ReportFilter day;
  day.From = day.To = kDay;
  query.Ask(day);
  std::optional<ReportAnswer> answer = Await(query);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->Read) << answer->Why.toStdString();
  EXPECT_EQ(answer->Figures.Units, 4);
  EXPECT_EQ(answer->Figures.Runs, 6);
  EXPECT_EQ(answer->Stations, (QStringList{"S1", "S2"}));
  EXPECT_EQ(answer->Setups, (QStringList{"X", "Y"}));
  EXPECT_FALSE(query.Take());  // once

  ASSERT_TRUE(Record.Add(LaterRun("S3"), reason)) << reason;
  query.Ask(day);
  answer = Await(query);
  ASSERT_TRUE(answer && answer->Read);
  EXPECT_EQ(answer->Figures.Runs, 7);
  EXPECT_EQ(answer->Stations, (QStringList{"S1", "S2", "S3"}));
}

TEST_F(ReportQueryTest, SaysWhyTheRecordCannotBeReadAndEndsWithAQuestionUnderWay) {
  {
    TReportQuery query(NotARecord(Dir.path()));
    query.Ask({});
    const std::optional<ReportAnswer> answer = Await(query);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Read);
    EXPECT_TRUE(answer->Why.startsWith("The production record ")) << answer->Why.toStdString();
    EXPECT_TRUE(answer->Why.contains("cannot be read ("));
  }
  std::string reason;
  ASSERT_TRUE(Record.Open(reason)) << reason;
  Fill(Record);
  TReportQuery query(Record.Location());
  query.Ask({});
  // Dropped now: it waits for the report under way, if any, and ends.
}

}  // namespace
}  // namespace vestra::test
