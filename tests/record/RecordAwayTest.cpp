// A record that is away, on a PostgreSQL server of this test's own that it
// stops, fills with clients and locks: each way of being away is told from a
// refusal, a station's record keeps its results in the spool meanwhile, and
// they reach the record once, in order, when it answers again.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "record/Record.h"
#include "record/Spool.h"
#include "record/SqlDialect.h"
#include "support/TestPostgres.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;

// Few enough connections for a test to take them all.
constexpr int kConnections = 4;

class RecordAwayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gServer = std::make_unique<TestPostgres>(
        QStringLiteral("-c fsync=off -c max_connections=%1 -c superuser_reserved_connections=0")
            .arg(kConnections));
  }
  static void TearDownTestSuite() { gServer.reset(); }

  void SetUp() override {
    ASSERT_TRUE(gServer->IsRunning()) << gServer->Error().toStdString();
    // A test that stopped the server leaves it running for the next.
    ASSERT_TRUE(gServer->Restart()) << gServer->Error().toStdString();
    static int databases = 0;
    const QString name = QStringLiteral("away_%1").arg(++databases);
    QString error;
    ASSERT_TRUE(gServer->CreateDatabase(name, error)) << error.toStdString();
    std::string why;
    ASSERT_TRUE(ParseRecordLocation(gServer->Address(name), Location, why)) << why;
    ASSERT_TRUE(Spool.isValid());
  }

  // A station's record, its waits bounded as the line bounds them.
  std::unique_ptr<TSpooledRecord> StationRecord(const std::string& station = "Station 1") {
    auto record = std::make_unique<TRecord>(Location);
    record->SetRetryWindow(std::chrono::milliseconds(1000));
    record->SetWaitBound(std::chrono::milliseconds(500));
    return std::make_unique<TSpooledRecord>(std::move(record), Spool.path(), station);
  }

  static RecordEntry Step(const std::string& unit, CommandKind command, bool passed) {
    RecordEntry entry;
    entry.Command = command;
    entry.Setup = "Acme";
    entry.Station = "Station 1";
    entry.UnitId = unit;
    entry.Started = std::chrono::system_clock::now();
    entry.DurationMs = 1234;
    entry.SerialNumber = "AC1234";
    entry.Groups = {{"CTS Test", true}, {"CD Test", passed}};
    entry.Passed = passed;
    entry.Message = passed ? "DEVICE PASSED" : "DEVICE FAILED";
    return entry;
  }

  std::vector<RecordRow> Rows() {
    TRecord record(Location);
    RecordFilter all;
    all.Limit = 0;
    std::vector<RecordRow> rows;
    std::string reason;
    EXPECT_TRUE(record.Query(all, rows, reason)) << reason;
    return rows;
  }

  static inline std::unique_ptr<TestPostgres> gServer;
  QTemporaryDir Spool;

 public:
  RecordLocation Location;
};

// A connection of the test's own, as an administrator's would be.
class Session {
 public:
  Session(const RecordLocation& location, const QString& name) : FName(name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FName);
    TSqlDialect::Of(location.Type).Configure(db, location);
    Opened = db.open();
  }
  ~Session() {
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
  }
  bool Run(const QString& statement) {
    QSqlQuery query(QSqlDatabase::database(FName, false));
    return query.exec(statement);
  }
  bool Opened = false;

 private:
  QString FName;
};

struct AwayCase {
  const char* Name;
  // Makes the record away; what comes back undoes it.
  std::function<std::function<void()>(RecordAwayTest&, TRecord&)> Break;
  const char* Reason;  // in what the record says
};

// Every way of being away pauses a line: the record says so (Away), and it
// answers again once the cause is gone.
TEST_F(RecordAwayTest, EachWayOfBeingAwayIsToldFromARefusal) {
  const std::vector<AwayCase> cases = {
      {"server stopped",
       [](RecordAwayTest&, TRecord&) {
         EXPECT_TRUE(gServer->Stop());
         return [] { EXPECT_TRUE(gServer->Restart()); };
       },
       ""},
      {"too many clients",
       [](RecordAwayTest& test, TRecord& record) {
         record.Close();
         auto sessions = std::make_shared<std::vector<std::unique_ptr<Session>>>();
         for (int i = 0; i < kConnections; ++i)
           sessions->push_back(
               std::make_unique<Session>(test.Location, QStringLiteral("client-%1").arg(i)));
         return [sessions] { sessions->clear(); };
       },
       "too many clients"},
      {"a lock held by another session",
       [](RecordAwayTest& test, TRecord&) {
         auto admin = std::make_shared<Session>(test.Location, QStringLiteral("admin"));
         EXPECT_TRUE(admin->Run(QStringLiteral("BEGIN")));
         EXPECT_TRUE(admin->Run(QStringLiteral("LOCK TABLE vestra_records IN EXCLUSIVE MODE")));
         return [admin] { EXPECT_TRUE(admin->Run(QStringLiteral("ROLLBACK"))); };
       },
       "lock timeout"},
  };
  for (const AwayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto record = std::make_unique<TRecord>(Location);
    record->SetWaitBound(std::chrono::milliseconds(500));
    std::string reason;
    ASSERT_TRUE(record->Open(reason)) << reason;
    const std::function<void()> mend = c.Break(*this, *record);
    EXPECT_FALSE(record->Add(Step("u", CommandKind::Test, true), reason));
    EXPECT_TRUE(record->Away()) << reason;
    EXPECT_THAT(reason, HasSubstr(c.Reason));
    EXPECT_FALSE(record->Answers(reason) &&
                 record->Add(Step("u", CommandKind::Test, true), reason));
    mend();
    EXPECT_TRUE(record->Answers(reason)) << reason;
    EXPECT_FALSE(record->Away());
    EXPECT_TRUE(record->Add(Step(c.Name, CommandKind::Test, true), reason)) << reason;
  }
  // A database that is not there is away too (it may be being restored); a
  // record that is not a VESTRA record refuses.
  RecordLocation missing = Location;
  missing.Database = QStringLiteral("no_such_database");
  TRecord absent(missing);
  std::string reason;
  EXPECT_FALSE(absent.Open(reason));
  EXPECT_TRUE(absent.Away()) << reason;
  QTemporaryDir folder;
  QFile foreign(folder.filePath(QStringLiteral("notes.sqlite")));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("shopping list\n");
  foreign.close();
  RecordLocation file;
  file.Path = foreign.fileName();
  TRecord refused(file);
  EXPECT_FALSE(refused.Open(reason));
  EXPECT_FALSE(refused.Away()) << reason;
}

TEST_F(RecordAwayTest, ResultsWaitInTheSpoolAndReachTheRecordOnceInOrder) {
  auto station = StationRecord();
  std::string reason;
  ASSERT_TRUE(station->Answers(reason)) << reason;
  // The unit's Program was reserved while the record answered.
  RecordEntry program = Step("unit-1", CommandKind::Program, true);
  program.VendorId = 0x1A2B;
  program.ProductId = 0x0101;
  program.SerialNumber = "AC0001";
  ASSERT_EQ(station->ReserveSerial(program, reason), TCommandRecord::Reservation::Reserved)
      << reason;

  ASSERT_TRUE(gServer->Stop());
  const RecordEntry test = Step("unit-1", CommandKind::Test, false);
  EXPECT_TRUE(station->Add(program, reason)) << reason;
  EXPECT_TRUE(station->Add(test, reason)) << reason;
  EXPECT_TRUE(station->Away());
  EXPECT_EQ(SpooledResults(station->Record(), Spool.path()), 2u);
  // A serial number needs the record itself: never spooled.
  RecordEntry next = program;
  next.UnitId = "unit-2";
  next.SerialNumber = "AC0002";
  EXPECT_EQ(station->ReserveSerial(next, reason), TCommandRecord::Reservation::Unavailable);
  EXPECT_FALSE(station->Answers(reason));
  EXPECT_EQ(SpooledResults(station->Record(), Spool.path()), 2u);

  ASSERT_TRUE(gServer->Restart());
  ASSERT_TRUE(station->Answers(reason)) << reason;
  EXPECT_FALSE(station->Away());
  EXPECT_EQ(SpooledResults(station->Record(), Spool.path()), 0u);
  EXPECT_FALSE(QFile::exists(station->File()));
  // Sent again (an answer lost, a spool sent by two runs): still once.
  EXPECT_TRUE(station->Record().Add(test, reason)) << reason;
  const std::vector<RecordRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Newest first: the Program settled its reservation, the Test kept its groups.
  EXPECT_EQ(rows[1].Command, QStringLiteral("Program"));
  EXPECT_FALSE(rows[1].Reserved);
  EXPECT_TRUE(rows[1].Passed);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Test"));
  EXPECT_FALSE(rows[0].Passed);
  EXPECT_EQ(rows[0].Groups, QStringLiteral("CTS Test=PASS;CD Test=FAIL"));
  EXPECT_EQ(rows[0].UnitId, QStringLiteral("unit-1"));
  EXPECT_EQ(rows[0].DurationMs, 1234);
}

TEST_F(RecordAwayTest, ASpoolLeftBehindIsSentByTheNextRunAndDamagedLinesKeptAside) {
  ASSERT_TRUE(gServer->Stop());
  {
    auto station = StationRecord("Station 7");
    std::string reason;
    EXPECT_TRUE(station->Add(Step("unit-9", CommandKind::Test, true), reason)) << reason;
    // The program ends while the record is away; a line it was writing when
    // it was killed never got its newline.
    QFile file(station->File());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"not\": \"a result\"}\n{\"command\": 3, \"unit\": \"torn");
  }
  ASSERT_TRUE(gServer->Restart());
  TRecord next(Location);
  std::size_t sent = 0;
  std::string reason;
  ASSERT_TRUE(SendSpools(next, Spool.path(), sent, reason)) << reason;
  EXPECT_EQ(sent, 1u);
  const std::vector<RecordRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].UnitId, QStringLiteral("unit-9"));
  EXPECT_EQ(SpooledResults(next, Spool.path()), 0u);
  const QStringList left = QDir(Spool.path()).entryList({QStringLiteral("*.unreadable")});
  ASSERT_EQ(left.size(), 1);
  QFile aside(QDir(Spool.path()).filePath(left[0]));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), QByteArray("{\"not\": \"a result\"}\n"));
}

}  // namespace
}  // namespace vestra::test
