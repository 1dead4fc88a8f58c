// A fresh, empty production record per test: an SQLite file in a temporary
// folder, or a new database on the PostgreSQL server the test program started.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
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

inline RecordLocation Location(const QString& address) {
  RecordLocation location;
  std::string error;
  EXPECT_TRUE(ParseRecordLocation(address, location, error)) << error;
  return location;
}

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
