// Where the record is: option, variable, default; PostgreSQL addresses, their
// parameters, and texts that look like an address but are none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "record/RecordLocation.h"

namespace vestra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An address as typed and the parts it must be read into. An empty User means the address names
// none, and a Port of -1 means neither the address nor a parameter gives one.
struct Address {
  const char* Text;
  const char* User;
  const char* Host;
  int Port;
  const char* Database;
  // A list of pairs, not a map: comparing two lists also compares their order, so a parser that
  // sorted the parameters would fail. Rows without further parameters leave it out and so expect
  // an empty list.
  QList<QPair<QString, QString>> Parameters = {};
};

class PostgresAddressTest : public ::testing::TestWithParam<Address> {};

TEST_P(PostgresAddressTest, IsReadIntoItsParts) {
  RecordLocation location;
  std::string error;
  // An assertion, because the parts of a location say nothing once parsing has failed; the
  // parser's own message then goes into the test output.
  ASSERT_TRUE(ParseRecordLocation(QString::fromUtf8(GetParam().Text), location, error)) << error;
  EXPECT_EQ(location.Type, RecordLocation::Kind::PostgreSQL);
  EXPECT_EQ(location.User, QString::fromUtf8(GetParam().User));
  EXPECT_EQ(location.Host, QString::fromUtf8(GetParam().Host));
  EXPECT_EQ(location.Port, GetParam().Port);
  EXPECT_EQ(location.Database, QString::fromUtf8(GetParam().Database));
  EXPECT_EQ(location.Parameters, GetParam().Parameters);
}

// A socket folder can stand in the host's place only with its slashes encoded, since a bare slash
// ends the host: %2Frun%2Fpg is read as /run/pg. The host parameter takes the same kind of folder
// unencoded. A dbname parameter beats the path, so /rec?dbname=other gives other. The brackets
// around ::1 are not part of the host, and the scheme may be in capitals.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PostgresAddressTest,
    ::testing::Values(
        Address{"postgresql://line@db.example:5433/production", "line", "db.example", 5433,
                "production"},
        Address{"postgres://db.example/production", "", "db.example", -1, "production"},
        Address{"postgresql://line@%2Frun%2Fpg:5432/rec", "line", "/run/pg", 5432, "rec"},
        Address{"postgresql://line@/rec?host=/tmp/sock", "line", "/tmp/sock", -1, "rec"},
        Address{"POSTGRESQL://line@[::1]:5499/rec", "line", "::1", 5499, "rec"},
        // The parts VESTRA sets itself, given as parameters.
        Address{"postgresql://db/rec?port=5499&user=line&dbname=other", "line", "db", 5499,
                "other"},
        // Every other parameter goes to libpq, decoded, in its order.
        Address{"postgresql://line@db/rec?sslmode=require&sslrootcert=/etc/ca%20root.crt"
                "&connect_timeout=2&application_name=bench%207",
                "line",
                "db",
                -1,
                "rec",
                {{"sslmode", "require"},
                 {"sslrootcert", "/etc/ca root.crt"},
                 {"connect_timeout", "2"},
                 {"application_name", "bench 7"}}}));

// The password comes in each of three places: after the user's name, as password and as
// sslpassword. The message must name PGPASSWORD, so the operator learns where it belongs instead.
TEST(RecordLocationTest, APasswordInTheAddressIsRefusedAndNotRepeated) {
  for (const char* text :
       {"postgresql://line:s3cret@db/rec", "postgresql://line@db/rec?password=s3cret",
        "postgresql://line@db/rec?sslpassword=s3cret"}) {
    RecordLocation location;
    std::string error;
    EXPECT_FALSE(ParseRecordLocation(QString::fromLatin1(text), location, error));
    EXPECT_THAT(error, HasSubstr("PGPASSWORD"));
    // Callers print this text as it stands (vestra-program-once sends it to stderr), so a password
    // repeated here would end up on a screen or in a log.
    EXPECT_THAT(error, Not(HasSubstr("s3cret")));
  }
}

// Reason is a piece of the expected message, not the whole of it, so the wording around it may
// change freely.
struct Refused {
  const char* Text;
  const char* Reason;
};

class RefusedAddressTest : public ::testing::TestWithParam<Refused> {};

// Whatever starts like an address and is no valid one is refused, never taken
// for an SQLite file of that name; the message repeats no more than the scheme.
TEST_P(RefusedAddressTest, IsRefusedWithAReasonThatShowsNoSecret) {
  RecordLocation location;
  std::string error;
  EXPECT_FALSE(ParseRecordLocation(QString::fromUtf8(GetParam().Text), location, error));
  EXPECT_THAT(error, HasSubstr(GetParam().Reason));
  // Checked on every row, but it only bites where the address holds s3cret; a new row about
  // leaking must contain that word.
  EXPECT_THAT(error, Not(HasSubstr("s3cret")));
}

// A port must be a number to its end: 54x9 is refused, not cut to 54. The %3B row shows that
// values are checked after decoding, as the semicolon appears only then. The https row has no
// slashes at all and still counts as an address of an unknown kind.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddressTest,
    ::testing::Values(
        Refused{"postgresql:/line:s3cret@db/rec", "must start with postgresql://"},
        Refused{"postgres:line:s3cret@db/rec", "must start with postgres://"},
        Refused{"mysql://line:s3cret@db/rec", "Unknown kind of record \"mysql\""},
        Refused{"postgresq://line:s3cret@db/rec", "Unknown kind of record \"postgresq\""},
        Refused{"https:s3cret", "Unknown kind of record \"https\""},
        Refused{"postgresql://db", "no database"},
        Refused{"postgresql://db:port/rec", "no valid port"},
        Refused{"postgresql://db/rec?port=54x9", "no valid port"},
        Refused{"postgresql://db1,db2:5433/rec", "several hosts"},
        Refused{"postgresql://db/rec?client_encoding=LATIN1", "client_encoding"},
        Refused{"postgresql://db/rec?application_name=s3cret%3Bx", "holds a ';'"},
        Refused{"postgresql://db/rec?sslmode=require&sslmode=disable", "sslmode twice"},
        Refused{"postgresql://db/rec?ssl%20mode=s3cret", "no libpq name"},
        Refused{"sqlite:", "names no file"}));

// A drive letter, or a colon after a slash, does not make a scheme. The sqlite: prefix is taken
// off once, up to the first colon, so sqlite:line:2026.sqlite leaves line:2026.sqlite.
TEST(RecordLocationTest, PathsAreSqliteFilesEvenWithAColon) {
  struct Case {
    const char* Text;
    const char* Path;
  };
  for (const Case& c : {Case{"record.sqlite", "record.sqlite"},
                        Case{"C:/Records/line.sqlite", "C:/Records/line.sqlite"},
                        Case{"./line:2026.sqlite", "./line:2026.sqlite"},
                        Case{"records/line:2026.sqlite", "records/line:2026.sqlite"},
                        Case{"sqlite:line:2026.sqlite", "line:2026.sqlite"}}) {
    RecordLocation location;
    std::string error;
    ASSERT_TRUE(ParseRecordLocation(QString::fromLatin1(c.Text), location, error))
        << c.Text << ": " << error;
    EXPECT_EQ(location.Type, RecordLocation::Kind::SQLite) << c.Text;
    EXPECT_EQ(location.Path, QString::fromLatin1(c.Path));
  }
}

TEST(RecordLocationTest, TheOptionWinsOverTheVariableWhichWinsOverTheDefault) {
  RecordLocation location;
  std::string error;
  // Set before the first call, so that the option beats a variable that is really there. It
  // belongs to the whole process and must be gone before the third call, which looks for the
  // default.
  qputenv("VESTRA_RECORD", "/tmp/from-variable.sqlite");
  ASSERT_TRUE(
      RecordLocationFromArguments({"vestra", "--record=/tmp/from-option.sqlite"}, location, error));
  EXPECT_EQ(location.Path, QStringLiteral("/tmp/from-option.sqlite"));
  ASSERT_TRUE(RecordLocationFromArguments({"vestra"}, location, error));
  EXPECT_EQ(location.Path, QStringLiteral("/tmp/from-variable.sqlite"));
  qunsetenv("VESTRA_RECORD");
  ASSERT_TRUE(RecordLocationFromArguments({"vestra"}, location, error));
  EXPECT_EQ(location.Type, RecordLocation::Kind::SQLite);
  // Only the folder and the ending are compared, as the folder differs by user and platform.
  EXPECT_TRUE(
      location.Path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
  EXPECT_TRUE(location.Path.endsWith(QLatin1String(".sqlite")));
}

TEST(RecordLocationTest, ThePostgresNameShowsNoPasswordAndKeepsTheSocketFolderReadable) {
  RecordLocation location;
  std::string error;
  // The host is held decoded, as /run/pg, and must be encoded again for display; with bare slashes
  // the text would no longer read back as the same address.
  ASSERT_TRUE(ParseRecordLocation("postgresql://line@%2Frun%2Fpg:5432/rec", location, error));
  EXPECT_EQ(location.Display(), QStringLiteral("postgresql://line@%2Frun%2Fpg:5432/rec"));
  // The same location is filled a second time: the port 5432 of the first address must not
  // survive, and the expected text shows none.
  ASSERT_TRUE(ParseRecordLocation(
      "postgresql://line@db/rec?sslmode=verify-full&sslrootcert=/etc/ca%20root.crt", location,
      error));
  EXPECT_EQ(location.Display(),
            QStringLiteral("postgresql://line@db/rec?sslmode=verify-full&sslrootcert=/etc/"
                           "ca%20root.crt"));
}

}  // namespace
}  // namespace vestra
