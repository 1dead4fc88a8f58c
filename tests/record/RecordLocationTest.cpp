// Where the record is: option, variable, default; PostgreSQL addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "record/RecordLocation.h"

namespace vestra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Address {
  const char* Text;
  const char* User;
  const char* Host;
  int Port;
  const char* Database;
};

class PostgresAddressTest : public ::testing::TestWithParam<Address> {};

TEST_P(PostgresAddressTest, IsReadIntoItsParts) {
  RecordLocation location;
  std::string error;
  ASSERT_TRUE(ParseRecordLocation(QString::fromUtf8(GetParam().Text), location, error)) << error;
  EXPECT_EQ(location.Type, RecordLocation::Kind::PostgreSQL);
  EXPECT_EQ(location.User, QString::fromUtf8(GetParam().User));
  EXPECT_EQ(location.Host, QString::fromUtf8(GetParam().Host));
  EXPECT_EQ(location.Port, GetParam().Port);
  EXPECT_EQ(location.Database, QString::fromUtf8(GetParam().Database));
}

INSTANTIATE_TEST_SUITE_P(Addresses, PostgresAddressTest,
                         ::testing::Values(Address{"postgresql://line@db.example:5433/production",
                                                   "line", "db.example", 5433, "production"},
                                           Address{"postgres://db.example/production", "",
                                                   "db.example", -1, "production"},
                                           Address{"postgresql://line@%2Frun%2Fpg:5432/rec", "line",
                                                   "/run/pg", 5432, "rec"},
                                           Address{"postgresql://line@/rec?host=/tmp/sock", "line",
                                                   "/tmp/sock", -1, "rec"}));

TEST(RecordLocationTest, APasswordInTheAddressIsRefusedAndNotRepeated) {
  for (const char* text :
       {"postgresql://line:s3cret@db/rec", "postgresql://line@db/rec?password=s3cret"}) {
    RecordLocation location;
    std::string error;
    EXPECT_FALSE(ParseRecordLocation(QString::fromLatin1(text), location, error));
    EXPECT_THAT(error, HasSubstr("PGPASSWORD"));
    EXPECT_THAT(error, Not(HasSubstr("s3cret")));
  }
}

TEST(RecordLocationTest, OtherAddressesAreRefusedWithAReason) {
  RecordLocation location;
  std::string error;
  EXPECT_FALSE(ParseRecordLocation("mysql://db/rec", location, error));
  EXPECT_THAT(error, HasSubstr("Unknown kind of record"));
  EXPECT_FALSE(ParseRecordLocation("postgresql://db", location, error));
  EXPECT_THAT(error, HasSubstr("no database"));
  EXPECT_FALSE(ParseRecordLocation("postgresql://db:port/rec", location, error));
}

TEST(RecordLocationTest, TheOptionWinsOverTheVariableWhichWinsOverTheDefault) {
  RecordLocation location;
  std::string error;
  qputenv("VESTRA_RECORD", "/tmp/from-variable.sqlite");
  ASSERT_TRUE(
      RecordLocationFromArguments({"vestra", "--record=/tmp/from-option.sqlite"}, location, error));
  EXPECT_EQ(location.Path, QStringLiteral("/tmp/from-option.sqlite"));
  ASSERT_TRUE(RecordLocationFromArguments({"vestra"}, location, error));
  EXPECT_EQ(location.Path, QStringLiteral("/tmp/from-variable.sqlite"));
  qunsetenv("VESTRA_RECORD");
  ASSERT_TRUE(RecordLocationFromArguments({"vestra"}, location, error));
  EXPECT_EQ(location.Type, RecordLocation::Kind::SQLite);
  EXPECT_TRUE(
      location.Path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
  EXPECT_TRUE(location.Path.endsWith(QLatin1String(".sqlite")));
}

TEST(RecordLocationTest, ThePostgresNameShowsNoPasswordAndKeepsTheSocketFolderReadable) {
  RecordLocation location;
  std::string error;
  ASSERT_TRUE(ParseRecordLocation("postgresql://line@%2Frun%2Fpg:5432/rec", location, error));
  EXPECT_EQ(location.Display(), QStringLiteral("postgresql://line@%2Frun%2Fpg:5432/rec"));
}

}  // namespace
}  // namespace vestra
