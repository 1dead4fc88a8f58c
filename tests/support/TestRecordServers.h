// Starts the servers of RecordServers on this machine: TLS only, without TLS,
// and one started and stopped again, whose port is then where a server went
// away. The test user's password is a random one, written only to a password
// file (mode 0600) that libpq reads.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "support/RecordServers.h"
#include "support/TestPostgres.h"

namespace vestra::test {

class TestRecordServers {
 public:
  // The password file goes to passwordFile, or into a temporary folder.
  explicit TestRecordServers(const QString& passwordFile = {});

  bool IsRunning() const { return FError.isEmpty(); }
  const QString& Error() const { return FError; }
  const RecordServers& Servers() const { return FServers; }

 private:
  QTemporaryDir FFolder;
  std::unique_ptr<TestPostgres> FTls;
  std::unique_ptr<TestPostgres> FPlain;
  RecordServers FServers;
  QString FError;
};

}  // namespace vestra::test
