// A PostgreSQL server of the test's (or vestra-bench's) own: initdb into a
// temporary folder, then pg_ctl start listening only on a Unix socket in that
// folder (no TCP port).
// The destructor stops it and removes the folder. Run as root, the server runs
// as the unprivileged "postgres" (or "nobody") user, since it refuses root.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace vestra::test {

class TestPostgres {
 public:
  // extraOptions go to the server's command line (e.g. "-c fsync=off").
  explicit TestPostgres(const QString& extraOptions = QStringLiteral("-c fsync=off"));
  ~TestPostgres();
  TestPostgres(const TestPostgres&) = delete;
  TestPostgres& operator=(const TestPostgres&) = delete;

  bool IsRunning() const { return FRunning; }
  // Why the server could not be started.
  const QString& Error() const { return FError; }
  QString SocketFolder() const;

  // A new, empty database; false with the client's output on failure.
  bool CreateDatabase(const QString& name, QString& error);
  // The record address of a database on this server, as --record takes it.
  QString Address(const QString& database) const;
  // From now on the test user logs in with this password only.
  bool RequirePassword(const QString& password, QString& error);
  // Stops the server at once, as if its machine went away.
  bool Stop();

  static constexpr const char* kUser = "vestra";
  static constexpr int kPort = 5432;

 private:
  bool Run(const QString& program, const QStringList& arguments, bool asServerUser,
           QString& output);

  QTemporaryDir FFolder;
  QString FBinFolder;
  bool FRunning = false;
  QString FError;
  unsigned FUid = 0;  // the user the server runs as, when the tests run as root
  unsigned FGid = 0;
};

}  // namespace vestra::test
