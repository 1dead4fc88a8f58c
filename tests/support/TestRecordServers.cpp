/*
 * Starts three PostgreSQL servers that share one random password, writes that password where libpq
 * finds it, and gathers ports and CA files in FServers. One server speaks TLS, one plain TCP, and
 * the third is stopped again to leave a port where a server has gone. The first failure is kept in
 * FError.
 */
#include "support/TestRecordServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace vestra::test {

TestRecordServers::TestRecordServers(const QString& passwordFile) {
  FServers.User = QLatin1String(TestPostgres::kUser);
  FServers.PasswordFile =
      passwordFile.isEmpty() ? FFolder.filePath(QStringLiteral("pgpass")) : passwordFile;
  // Letters and digits only: a password file gives ':' and '\' a meaning.
  QString password;
  // The alphabet has 32 characters, so bounded(32) covers it exactly; 24 draws of 5 bits give 120
  // bits.
  for (int i = 0; i < 24; ++i)
    password +=
        QLatin1Char("abcdefghijkmnpqrstuvwxyz23456789"[QRandomGenerator::system()->bounded(32)]);
  QFile file(FServers.PasswordFile);
  QDir().mkpath(QFileInfo(FServers.PasswordFile).absolutePath());
  // The mode is narrowed before the password is written, and libpq ignores a file that others can
  // read. The stars match any host, port and database.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(("*:*:*:" + FServers.User + ':' + password + '\n').toUtf8()) < 0 ||
      !file.flush()) {
    FError = QStringLiteral("cannot write the password file %1: %2")
                 .arg(FServers.PasswordFile, file.errorString());
    return;
  }
  auto start = [&](TestPostgres::Network network) {
    TestPostgres::Options options;
    options.Listen = network;
    options.Password = password;
    auto server = std::make_unique<TestPostgres>(options);
    // A failed server is still returned, never null.
    if (!server->IsRunning() && FError.isEmpty()) FError = server->Error();
    return server;
  };
  FTls = start(TestPostgres::Network::Tls);
  FPlain = start(TestPostgres::Network::Tcp);
  // Started while the other two hold their ports, so its port differs from theirs.
  const std::unique_ptr<TestPostgres> gone = start(TestPostgres::Network::Tcp);
  if (!FError.isEmpty()) return;
  FServers.TlsPort = FTls->Port();
  FServers.PlainPort = FPlain->Port();
  FServers.GonePort = gone->Port();
  FServers.Authority = FTls->Authority();
  FServers.OtherAuthority = FTls->OtherAuthority();
  if (!gone->Stop()) FError = QStringLiteral("the server to stop did not stop");
}

}  // namespace vestra::test
