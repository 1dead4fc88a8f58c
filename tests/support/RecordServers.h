// The PostgreSQL servers a line's benches reach over the network, as the
// record's network tests see them: one that takes TLS only, one without TLS,
// and the port of one that was stopped, all on 127.0.0.1 with scram-sha-256
// passwords. Natively the test program starts them itself
// (TestRecordServers); a Windows test program under Wine cannot, and finds
// them in the file named by VESTRA_TEST_POSTGRES_SERVERS, which the test step
// that started them wrote (tests/windows/with-test-postgres).
//
// The password is never in the file: a program finds it as any libpq client
// does, in PGPASSWORD or a password file (PasswordFile here, else libpq's
// own place, %APPDATA%\postgresql\pgpass.conf on Windows).
#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QUrl>

namespace vestra::test {

struct RecordServers {
  enum class Server { Tls, Plain, Gone };

  QString Host = QStringLiteral("127.0.0.1");
  QString User;
  int TlsPort = 0;
  int PlainPort = 0;
  int GonePort = 0;
  QString Authority;       // the CA that signed the TLS server's certificate
  QString OtherAuthority;  // a CA that signed nothing of these servers
  QString PasswordFile;    // empty: libpq's own place

  static constexpr const char* kVariable = "VESTRA_TEST_POSTGRES_SERVERS";

  int Port(Server server) const {
    return server == Server::Tls ? TlsPort : server == Server::Plain ? PlainPort : GonePort;
  }

  // A database's address on a server, as --record takes it, with these
  // libpq parameters; their {CA} and {OTHER_CA} name the two CA files.
  QString Address(Server server, const QString& database, const QString& parameters = {},
                  const QString& host = {}) const {
    QString query = parameters;
    query.replace(QLatin1String("{CA}"), Encoded(Authority));
    query.replace(QLatin1String("{OTHER_CA}"), Encoded(OtherAuthority));
    return QStringLiteral("postgresql://") + User + '@' + (host.isEmpty() ? Host : host) + ':' +
           QString::number(Port(server)) + '/' + database +
           (query.isEmpty() ? QString() : '?' + query);
  }
  // On the TLS server, its certificate verified with the test CA.
  QString VerifiedAddress(const QString& database) const {
    return Address(Server::Tls, database, QStringLiteral("sslmode=verify-full&sslrootcert={CA}"));
  }

  // The password file's password, to prove no text shows it; empty when none.
  QString KnownPassword() const {
    QString file = PasswordFile;
    if (file.isEmpty())
      file = qEnvironmentVariable("APPDATA") + QStringLiteral("/postgresql/pgpass.conf");
    QFile passwords(file);
    if (!passwords.open(QIODevice::ReadOnly)) return {};
    // host:port:database:user:password, the password last.
    return QString::fromUtf8(passwords.readLine()).trimmed().section(':', 4);
  }

  bool Save(const QString& file) const {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("host"), Host);
    settings.setValue(QStringLiteral("user"), User);
    settings.setValue(QStringLiteral("tls_port"), TlsPort);
    settings.setValue(QStringLiteral("plain_port"), PlainPort);
    settings.setValue(QStringLiteral("gone_port"), GonePort);
    settings.setValue(QStringLiteral("ca"), Authority);
    settings.setValue(QStringLiteral("other_ca"), OtherAuthority);
    settings.sync();
    return settings.status() == QSettings::NoError;
  }

  // The servers the variable names; false with why when it names none.
  static bool FromEnvironment(RecordServers& servers, QString& why) {
    const QString file = HostPath(qEnvironmentVariable(kVariable));
    if (file.isEmpty()) {
      why = QStringLiteral("no PostgreSQL servers named by ") + QLatin1String(kVariable);
      return false;
    }
    if (!QFile::exists(file)) {
      why = QLatin1String(kVariable) + QStringLiteral(" names ") + file +
            QStringLiteral(", which is not there");
      return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    servers.Host = settings.value(QStringLiteral("host")).toString();
    servers.User = settings.value(QStringLiteral("user")).toString();
    servers.TlsPort = settings.value(QStringLiteral("tls_port")).toInt();
    servers.PlainPort = settings.value(QStringLiteral("plain_port")).toInt();
    servers.GonePort = settings.value(QStringLiteral("gone_port")).toInt();
    servers.Authority = HostPath(settings.value(QStringLiteral("ca")).toString());
    servers.OtherAuthority = HostPath(settings.value(QStringLiteral("other_ca")).toString());
    if (servers.User.isEmpty() || !servers.TlsPort || !servers.PlainPort || !servers.GonePort ||
        !QFile::exists(servers.Authority)) {
      why = file + QStringLiteral(" does not describe the servers");
      return false;
    }
    return true;
  }

 private:
  static QString Encoded(const QString& path) {
    return QString::fromUtf8(QUrl::toPercentEncoding(path));
  }
  // A path of the build machine as this program names it: under Wine its
  // root is drive Z:.
  static QString HostPath(const QString& path) {
#ifdef _WIN32
    if (path.startsWith('/')) return QStringLiteral("Z:") + path;
#endif
    return path;
  }
};

}  // namespace vestra::test
