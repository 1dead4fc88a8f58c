// A fresh, empty production record per test: an SQLite file in a temporary
// folder, or a new database on the PostgreSQL server the test program started.
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "record/Record.h"
#if VESTRA_TEST_POSTGRES
#include "support/TestPostgres.h"
#endif

namespace vestra::test {

enum class RecordKind { SQLite, PostgreSQL };

inline std::string RecordKindName(const ::testing::TestParamInfo<RecordKind>& info) {
  return info.param == RecordKind::SQLite ? "SQLite" : "PostgreSQL";
}

// Every kind this build can test. The Windows build has no PostgreSQL: neither
// Qt's driver for it nor a server the tests could start.
inline auto RecordKinds() {
#if VESTRA_TEST_POSTGRES
  return ::testing::Values(RecordKind::SQLite, RecordKind::PostgreSQL);
#else
  return ::testing::Values(RecordKind::SQLite);
#endif
}

#if VESTRA_TEST_POSTGRES
// The server is started at the first test that needs it and stopped when the
// test program ends, also after failures.
class PostgresEnvironment : public ::testing::Environment {
 public:
  static TestPostgres& Server() {
    if (!gServer) gServer = std::make_unique<TestPostgres>();
    return *gServer;
  }
  void TearDown() override { gServer.reset(); }

 private:
  static inline std::unique_ptr<TestPostgres> gServer;
};

inline ::testing::Environment* const gPostgresEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

#endif

// The address of a new record of this kind; fails the test when none can be made.
inline QString NewRecordAddress(RecordKind kind, const QTemporaryDir& folder) {
  if (kind == RecordKind::SQLite) return folder.filePath(QStringLiteral("record.sqlite"));
#if !VESTRA_TEST_POSTGRES
  ADD_FAILURE() << "this build cannot test a PostgreSQL record";
  return {};
#else
  TestPostgres& server = PostgresEnvironment::Server();
  if (!server.IsRunning()) {
    ADD_FAILURE() << "PostgreSQL test server: " << server.Error().toStdString();
    return {};
  }
  static int count = 0;
  const QString name = QStringLiteral("record%1").arg(++count);
  QString error;
  if (!server.CreateDatabase(name, error)) {
    ADD_FAILURE() << "createdb: " << error.toStdString();
    return {};
  }
  return server.Address(name);
#endif
}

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

// A connection of the test's own to a record's database, for what the
// record's API does not do: looking inside, locking, changing the server.
class RecordSql {
 public:
  explicit RecordSql(const QString& address)
      : FName(QStringLiteral("record-sql-%1").arg(++gCount)) {
    const RecordLocation location = Location(address);
    const bool sqlite = location.Type == RecordLocation::Kind::SQLite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", FName);
    db.setDatabaseName(sqlite ? location.Path : location.Database);
    db.setHostName(location.Host);
    db.setUserName(location.User);
    db.setPort(location.Port);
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

class RecordTest : public ::testing::TestWithParam<RecordKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Address = NewRecordAddress(GetParam(), Folder);
    ASSERT_FALSE(Address.isEmpty());
    Record = std::make_unique<TRecord>(Location(Address));
  }

  QTemporaryDir Folder;
  QString Address;
  std::unique_ptr<TRecord> Record;
};

}  // namespace vestra::test
