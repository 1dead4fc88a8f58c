// A fresh, empty production record per test: an SQLite file in a temporary
// folder, or a new database on a PostgreSQL server: the one the test program
// started (VESTRA_TEST_POSTGRES), or, in a Windows program under Wine, the
// TLS server named by VESTRA_TEST_POSTGRES_SERVERS (VESTRA_TEST_NAMED_POSTGRES).
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <memory>

#include "record/Record.h"
#include "record/SqlDialect.h"
#include "support/RecordServers.h"
#if VESTRA_TEST_POSTGRES
#include "support/LazyServer.h"
#include "support/TestPostgres.h"
#endif

namespace vestra::test {

enum class RecordKind { SQLite, PostgreSQL };

inline std::string RecordKindName(const ::testing::TestParamInfo<RecordKind>& info) {
  return info.param == RecordKind::SQLite ? "SQLite" : "PostgreSQL";
}

// Every kind this build can test. A Windows program tests PostgreSQL only on
// servers it is given, and skips those tests without them.
inline auto RecordKinds() {
#if VESTRA_TEST_POSTGRES || VESTRA_TEST_NAMED_POSTGRES
  return ::testing::Values(RecordKind::SQLite, RecordKind::PostgreSQL);
#else
  return ::testing::Values(RecordKind::SQLite);
#endif
}

#if VESTRA_TEST_POSTGRES
// The program's own server, started at the first test that needs it.
inline TestPostgres& SharedPostgres() { return LazyServer<TestPostgres>::Get(); }
#endif

// A connection of the test's own to a record's database, for what the
// record's API does not do: looking inside, locking, changing the server.
class RecordSql {
 public:
  explicit RecordSql(const QString& address)
      : FName(QStringLiteral("record-sql-%1").arg(++gCount)) {
    RecordLocation location;
    std::string error;
    EXPECT_TRUE(ParseRecordLocation(address, location, error)) << error;
    const TSqlDialect& dialect = TSqlDialect::Of(location.Type);
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.Driver(), FName);
    // As the record connects, TLS parameters and all.
    dialect.Configure(db, location);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  ~RecordSql() {
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
  }
  RecordSql(const RecordSql&) = delete;
  RecordSql& operator=(const RecordSql&) = delete;

  // Runs a statement; false, and a test failure, when it fails.
  bool Run(const QString& statement) {
    QSqlQuery query(QSqlDatabase::database(FName, false));
    const bool ran = query.exec(statement);
    EXPECT_TRUE(ran) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    return ran;
  }
  // The first column of the first row of a query; invalid when there is none.
  QVariant Value(const QString& statement) {
    QSqlQuery query(QSqlDatabase::database(FName, false));
    const bool ran = query.exec(statement);
    EXPECT_TRUE(ran) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    return ran && query.next() ? query.value(0) : QVariant();
  }

 private:
  QString FName;
  static inline std::atomic<int> gCount = 0;
};

// Whether this program's PostgreSQL tests are to be skipped, and why: in a
// Windows program that was given no servers. A server that a test program
// could not start itself is a failure, never a skip.
inline bool PostgresSkipped(QString& why) {
#if VESTRA_TEST_POSTGRES
  why.clear();
  return false;
#else
  RecordServers servers;
  return !RecordServers::FromEnvironment(servers, why);
#endif
}

// The address of the PostgreSQL server's own database "postgres", where the
// test user may create and change databases.
inline QString PostgresAdminAddress() {
#if VESTRA_TEST_POSTGRES
  return SharedPostgres().Address(QStringLiteral("postgres"));
#else
  RecordServers servers;
  QString why;
  if (!RecordServers::FromEnvironment(servers, why)) return {};
  return servers.VerifiedAddress(QStringLiteral("postgres"));
#endif
}

// A new, empty database on that server; its address, or empty and a test
// failure. Its name is new across processes too, since several test programs
// may share one server.
inline QString NewPostgresDatabase() {
  const QString name = QStringLiteral("record_") + QUuid::createUuid().toString(QUuid::Id128);
#if VESTRA_TEST_POSTGRES
  TestPostgres& server = SharedPostgres();
  if (!server.IsRunning()) {
    ADD_FAILURE() << "PostgreSQL test server: " << server.Error().toStdString();
    return {};
  }
  QString error;
  if (!server.CreateDatabase(name, error)) {
    ADD_FAILURE() << "createdb: " << error.toStdString();
    return {};
  }
  return server.Address(name);
#else
  RecordServers servers;
  QString why;
  if (!RecordServers::FromEnvironment(servers, why)) {
    ADD_FAILURE() << why.toStdString();
    return {};
  }
  {
    RecordSql admin(servers.VerifiedAddress(QStringLiteral("postgres")));
    if (!admin.Run(QStringLiteral("CREATE DATABASE ") + name)) return {};
  }
  return servers.VerifiedAddress(name);
#endif
}

// The address of a new record of this kind; fails the test when none can be made.
inline QString NewRecordAddress(RecordKind kind, const QTemporaryDir& folder) {
  if (kind == RecordKind::SQLite) return folder.filePath(QStringLiteral("record.sqlite"));
#if !VESTRA_TEST_POSTGRES && !VESTRA_TEST_NAMED_POSTGRES
  ADD_FAILURE() << "this build cannot test a PostgreSQL record";
  return {};
#else
  return NewPostgresDatabase();
#endif
}

// The database a PostgreSQL record's address names.
inline QString DatabaseOf(const QString& address) {
  RecordLocation location;
  std::string error;
  EXPECT_TRUE(ParseRecordLocation(address, location, error)) << error;
  return location.Database;
}

// Sets an environment variable for one scope, or unsets it for a null value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const QByteArray& value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ~ScopedVariable() {
    if (FHad) {
      qputenv(FName, FOld);
    } else {
      qunsetenv(FName);
    }
  }

 private:
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

// A Program about to write this serial, as ProgramDevice reserves it.
inline RecordEntry Claim(const std::string& serial, std::uint16_t vendorId,
                         std::uint16_t productId) {
  RecordEntry entry;
  entry.Command = CommandKind::Program;
  entry.Setup = "Acme (AC 1234:5678)";
  entry.Started = std::chrono::system_clock::now();
  entry.SerialNumber = serial;
  entry.VendorId = vendorId;
  entry.ProductId = productId;
  return entry;
}

inline RecordLocation Location(const QString& address) {
  RecordLocation location;
  std::string error;
  EXPECT_TRUE(ParseRecordLocation(address, location, error)) << error;
  return location;
}

// The record holds exactly one Program, passed and settled, of this serial.
inline void ExpectOneProgramRecorded(TRecord& record, const std::string& serial) {
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Command, QStringLiteral("Program"));
  EXPECT_TRUE(rows[0].Passed);
  EXPECT_FALSE(rows[0].Reserved);
  EXPECT_EQ(rows[0].SerialNumber.toStdString(), serial);
}

class RecordTest : public ::testing::TestWithParam<RecordKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    QString why;
    if (GetParam() == RecordKind::PostgreSQL && PostgresSkipped(why))
      GTEST_SKIP() << why.toStdString();
    Address = NewRecordAddress(GetParam(), Folder);
    ASSERT_FALSE(Address.isEmpty());
    Record = std::make_unique<TRecord>(Location(Address));
  }

  QTemporaryDir Folder;
  QString Address;
  std::unique_ptr<TRecord> Record;
};

// An SQLite record in a folder of the test's own, open.
class SqliteRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    std::string why;
    ASSERT_TRUE(Record.Open(why)) << why;
  }

  QTemporaryDir Folder;
  const QString Path = Folder.filePath(QStringLiteral("record.sqlite"));
  TRecord Record{Location(Path)};
};

}  // namespace vestra::test
