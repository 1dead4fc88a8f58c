// A PostgreSQL server of the test's (or vestra-benchmark's) own: initdb into a
// temporary folder, then pg_ctl start listening on a Unix socket in that
// folder, where the tests' own administration logs in without a password.
// A networked server also listens on 127.0.0.1 at a free port, where the
// test user logs in with its password only (scram-sha-256), and with TLS
// only, on a certificate of a throwaway CA made with the openssl program.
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
  enum class Network {
    None,  // the Unix socket only, port kPort
    Tcp,   // also 127.0.0.1, without TLS
    Tls,   // also 127.0.0.1, TLS only
  };
  struct Options {
    Network Listen = Network::None;
    // The test user's password over TCP; never on a command line.
    QString Password;
    // The names the TLS certificate is for (IP addresses or host names).
    QStringList CertificateNames = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
    // Go to the server's command line.
    QString ExtraOptions = QStringLiteral("-c fsync=off");
  };

  // extraOptions go to the server's command line (e.g. "-c fsync=off").
  explicit TestPostgres(const QString& extraOptions = QStringLiteral("-c fsync=off"));
  explicit TestPostgres(const Options& options);
  ~TestPostgres();
  TestPostgres(const TestPostgres&) = delete;
  TestPostgres& operator=(const TestPostgres&) = delete;

  bool IsRunning() const { return FRunning; }
  // Why the server could not be started.
  const QString& Error() const { return FError; }
  QString SocketFolder() const;
  // The port of the socket and, when networked, of 127.0.0.1.
  int Port() const { return FPort; }
  // Tls: the PEM file of the CA that signed the server's certificate, and
  // that of another CA, which signed nothing this server shows.
  QString Authority() const;
  QString OtherAuthority() const;

  // A new, empty database; false with the client's output on failure.
  bool CreateDatabase(const QString& name, QString& error);
  // The record address of a database on this server's socket, as --record takes it.
  QString Address(const QString& database) const;
  // From now on the test user logs in with this password only.
  bool RequirePassword(const QString& password, QString& error);
  // Stops the server at once, as if its machine went away.
  bool Stop();
  // Starts a stopped server again, as it was, with its databases.
  bool Restart();

  static constexpr const char* kUser = "vestra";
  static constexpr int kPort = 5432;

 private:
  bool Start(const Options& options);
  bool MakeCertificates(const QStringList& names, QString& error);
  bool Run(const QString& program, const QStringList& arguments, bool asServerUser,
           QString& output);
  // Writes a file only the server's user may read.
  bool WriteServerFile(const QString& path, const QByteArray& bytes, QString& error);

  QTemporaryDir FFolder;
  QString FBinFolder;
  bool FRunning = false;
  QString FError;
  int FPort = kPort;
  QString FServerOptions;  // pg_ctl's -o, kept for Restart
  unsigned FUid = 0;       // the user the server runs as, when the tests run as root
  unsigned FGid = 0;
};

}  // namespace vestra::test
