/*
 * Drives the PostgreSQL command-line programs as child processes to build, start, stop and change
 * one server inside a temporary folder. The constructor finds the programs, chooses the user to
 * run them as and calls Start, which makes the data folder, writes the access rules and ends in
 * Restart, the same path a later restart takes. Each program goes through Run, which switches to
 * the server's user when asked. FPort, FUid, FGid and FServerOptions are settled on the way up and
 * read by the later calls, so those calls need a server that has started once.
 */
#include "support/TestPostgres.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace vestra::test {

namespace {

// The server programs: VESTRA_PG_BINDIR, else the newest Debian cluster's.
QString FindBinFolder() {
  // A folder named here is taken as it is, with no look for initdb in it; a wrong one shows up
  // later as a failed initdb.
  const QString named = qEnvironmentVariable("VESTRA_PG_BINDIR");
  if (!named.isEmpty()) return named;
  QDir root(QStringLiteral("/usr/lib/postgresql"));
  QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Sorted as numbers, since by name 9 would come after 16: of 10, 16 and 9 the loop below tries
  // 16 first. A name that is no whole number counts as 0 and is tried last.
  std::sort(versions.begin(), versions.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    const QString folder = root.filePath(*it + QStringLiteral("/bin"));
    // A version folder may lack the server programs, so the newest one that has initdb wins, not
    // simply the newest.
    if (QFile::exists(folder + QStringLiteral("/initdb"))) return folder;
  }
  return {};
}

// A port on 127.0.0.1 that nothing listens on at this moment.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return 0;
  // sin_port stays 0, which makes the kernel pick a free port in bind; getsockname then reads back
  // which one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // Closing gives the port up again, so the caller gets a number that was free, not a reservation.
  // 0 tells the caller that no port was found.
  close(probe);
  return port;
}

}  // namespace

namespace {

// Sets the one field, so the string constructor keeps the other defaults of Options and its server
// listens on the socket only.
TestPostgres::Options WithExtraOptions(const QString& extraOptions) {
  TestPostgres::Options options;
  options.ExtraOptions = extraOptions;
  return options;
}

}  // namespace

TestPostgres::TestPostgres(const QString& extraOptions)
    : TestPostgres(WithExtraOptions(extraOptions)) {}

// The folder's path has to stay short, because the server's socket file lies in it and a Unix
// socket path is limited to about a hundred bytes. After a failed attempt FError keeps its text
// even if the next attempt succeeds, so IsRunning tells success, not an empty Error.
TestPostgres::TestPostgres(const Options& options)
    : FFolder(QDir::tempPath() + QStringLiteral("/vestra-pg-XXXXXX")) {
  FBinFolder = FindBinFolder();
  if (FBinFolder.isEmpty() || !FFolder.isValid()) {
    FError = QStringLiteral("no PostgreSQL server programs (initdb) under /usr/lib/postgresql");
    return;
  }
  // FUid stays 0 unless the tests run as root, and the other methods read 0 as "no other user to
  // switch to".
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user) user = getpwnam("nobody");
    if (!user) {
      FError = QStringLiteral("no unprivileged user to run the server as");
      return;
    }
    FUid = user->pw_uid;
    FGid = user->pw_gid;
    // The temporary folder is open to its owner only, so without this the server's user could not
    // enter it, let alone create the data folder.
    if (chown(FFolder.path().toLocal8Bit().constData(), FUid, FGid) != 0) {
      FError = QStringLiteral("cannot hand the server folder to its user");
      return;
    }
  }
  // A free port can be taken by another program before the server binds it:
  // a server that could not start on one tries the next free one.
  for (int attempt = 0; attempt < 3 && !FRunning; ++attempt) FRunning = Start(options);
}

// One whole attempt, from an empty data folder to a listening server. It can run again after a
// failure: a networked server then gets a new port, and the files of the attempt before are
// replaced.
bool TestPostgres::Start(const Options& options) {
  const bool networked = options.Listen != Network::None;
  if (networked) {
    FPort = FreePort();
    if (FPort == 0) {
      FError = QStringLiteral("no free TCP port on 127.0.0.1");
      return false;
    }
  }
  QString output;
  const QString data = FFolder.filePath(QStringLiteral("data"));
  // initdb refuses a folder that is not empty, so what a failed attempt left has to go first.
  QDir(data).removeRecursively();
  QStringList initdb = {QStringLiteral("-D"),         data,
                        QStringLiteral("-U"),         QLatin1String(kUser),
                        QStringLiteral("-A"),         QStringLiteral("trust"),
                        QStringLiteral("-E"),         QStringLiteral("UTF8"),
                        QStringLiteral("--locale=C"), QStringLiteral("--no-sync")};
  const QString passwordFile = FFolder.filePath(QStringLiteral("password"));
  if (networked) {
    // initdb reads the password from a file, which keeps it out of the argument list that other
    // users can see. It must be readable by the server's user, as whom initdb runs.
    if (!WriteServerFile(passwordFile, options.Password.toUtf8() + '\n', FError)) return false;
    initdb << QStringLiteral("--pwfile=") + passwordFile;
  }
  const bool made = Run(FBinFolder + QStringLiteral("/initdb"), initdb, true, output);
  // Removed before the result is looked at, so the password does not stay behind after a failed
  // initdb either.
  QFile::remove(passwordFile);
  if (!made) {
    FError = QStringLiteral("initdb failed: ") + output;
    return false;
  }
  // A server without a network keeps the port kPort. Several can run at once on that number, since
  // for a Unix socket it is only part of the file name, and each has its own folder.
  QString serverOptions =
      QStringLiteral("-k %1 -p %2 %3").arg(FFolder.path()).arg(FPort).arg(options.ExtraOptions);
  // The socket trusts the tests' own administration; TCP takes the password only.
  QByteArray rules = "local all all trust\n";
  if (networked) {
    serverOptions += QStringLiteral(" -c listen_addresses=127.0.0.1");
    // A hostssl line matches TLS connections only. A plain TCP login then finds no matching rule,
    // and the server turns it away.
    rules += options.Listen == Network::Tls ? "hostssl" : "host";
    rules += " all all 127.0.0.1/32 scram-sha-256\n";
  } else {
    serverOptions += QStringLiteral(" -c listen_addresses=''");
  }
  if (options.Listen == Network::Tls) {
    if (!MakeCertificates(options.CertificateNames, FError)) return false;
    serverOptions += QStringLiteral(" -c ssl=on -c ssl_cert_file=%1 -c ssl_key_file=%2")
                         .arg(FFolder.filePath(QStringLiteral("server.crt")),
                              FFolder.filePath(QStringLiteral("server.key")));
  }
  // Replaces the rules that initdb wrote, which with "-A trust" would let TCP logins in without a
  // password. It has to come after initdb, which creates the data folder, and before the start,
  // which reads the rules.
  if (!WriteServerFile(FFolder.filePath(QStringLiteral("data/pg_hba.conf")), rules, FError))
    return false;
  // Kept before the start, because Restart takes its options from here, now and after each Stop.
  // The port is among them, so a restarted server is found where it was.
  FServerOptions = serverOptions;
  return Restart();
}

bool TestPostgres::Restart() {
  if (FRunning) return true;
  QString output;
  // "-w" holds pg_ctl until the server accepts connections, so a caller can connect as soon as
  // this returns true.
  if (!Run(FBinFolder + QStringLiteral("/pg_ctl"),
           {QStringLiteral("-D"), FFolder.filePath(QStringLiteral("data")), QStringLiteral("-o"),
            FServerOptions, QStringLiteral("-l"), FFolder.filePath(QStringLiteral("server.log")),
            QStringLiteral("-w"), QStringLiteral("start")},
           true, output)) {
    FError = QStringLiteral("pg_ctl start failed: ") + output;
    // pg_ctl itself says little about the cause; the server's own reason, such as a port in use,
    // is in its log.
    QFile log(FFolder.filePath(QStringLiteral("server.log")));
    if (log.open(QIODevice::ReadOnly)) FError += QString::fromLocal8Bit(log.readAll());
    return false;
  }
  FRunning = true;
  return true;
}

// Makes two separate CAs and a server certificate signed by the first, all in the temporary
// folder. A client that trusts only the second must therefore reject this server.
bool TestPostgres::MakeCertificates(const QStringList& names, QString& error) {
  QStringList alternatives;
  static const QRegularExpression kAddress(QStringLiteral("^[0-9.]+$|:"));
  for (const QString& name : names)
    alternatives << (kAddress.match(name).hasMatch() ? QStringLiteral("IP:")
                                                     : QStringLiteral("DNS:")) +
                        name;
  const QString key = QStringLiteral("-newkey");
  // "-nodes" leaves the keys without a passphrase, which nobody would be there to type when the
  // server starts.
  const QStringList ecKey = {key, QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"),
                             QStringLiteral("-nodes")};
  auto authority = [&](const QString& name, const QString& subject) {
    return QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
           QStringList{
               QStringLiteral("-keyout"), FFolder.filePath(name + QStringLiteral(".key")),
               QStringLiteral("-out"),    FFolder.filePath(name + QStringLiteral(".crt")),
               QStringLiteral("-days"),   QStringLiteral("2"),
               QStringLiteral("-subj"),   QStringLiteral("/CN=") + subject,
               QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
               QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
  };
  const QString extensions = FFolder.filePath(QStringLiteral("server.ext"));
  {
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                   alternatives.join(',').toUtf8() + '\n') < 0) {
      error = QStringLiteral("cannot write ") + extensions;
      return false;
    }
  }
  // The order matters: the last step signs the request of the third with the key and certificate
  // of the first.
  const QList<QStringList> steps = {
      authority(QStringLiteral("ca"), QStringLiteral("VESTRA test CA")),
      authority(QStringLiteral("other-ca"), QStringLiteral("VESTRA other CA")),
      QStringList{QStringLiteral("req")} + ecKey +
          QStringList{QStringLiteral("-keyout"), FFolder.filePath(QStringLiteral("server.key")),
                      QStringLiteral("-out"), FFolder.filePath(QStringLiteral("server.csr")),
                      QStringLiteral("-subj"), QStringLiteral("/CN=") + names.value(0)},
      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
       FFolder.filePath(QStringLiteral("server.csr")), QStringLiteral("-CA"),
       FFolder.filePath(QStringLiteral("ca.crt")), QStringLiteral("-CAkey"),
       FFolder.filePath(QStringLiteral("ca.key")), QStringLiteral("-set_serial"),
       QStringLiteral("1"), QStringLiteral("-days"), QStringLiteral("2"),
       QStringLiteral("-extfile"), extensions, QStringLiteral("-out"),
       FFolder.filePath(QStringLiteral("server.crt"))}};
  for (const QStringList& step : steps) {
    QString output;
    if (!Run(QStringLiteral("openssl"), step, false, output)) {
      error = QStringLiteral("openssl %1 failed: %2").arg(step.value(0), output);
      return false;
    }
  }
  // The server refuses a key that others may read; root's files are handed over.
  const QByteArray serverKey = FFolder.filePath(QStringLiteral("server.key")).toLocal8Bit();
  if (chmod(serverKey.constData(), 0600) != 0 ||
      (FUid != 0 && chown(serverKey.constData(), FUid, FGid) != 0)) {
    error = QStringLiteral("cannot hand the server's key to its user");
    return false;
  }
  return true;
}

// The owner changes last, and only when the tests run as root; otherwise the file already belongs
// to the user the server runs as.
bool TestPostgres::WriteServerFile(const QString& path, const QByteArray& bytes, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0 ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  file.close();
  const QByteArray name = path.toLocal8Bit();
  if (FUid != 0 && chown(name.constData(), FUid, FGid) != 0) {
    error = QStringLiteral("cannot hand %1 to the server's user").arg(path);
    return false;
  }
  return true;
}

QString TestPostgres::Authority() const { return FFolder.filePath(QStringLiteral("ca.crt")); }

QString TestPostgres::OtherAuthority() const {
  return FFolder.filePath(QStringLiteral("other-ca.crt"));
}

// Stops the server while its folder is still there: FFolder removes the folder only after this
// body, when the members are destroyed.
TestPostgres::~TestPostgres() { Stop(); }

QString TestPostgres::SocketFolder() const { return FFolder.path(); }

// "immediate" ends the server without a clean shutdown, so the next start recovers from its log as
// after a crash. If pg_ctl fails, FRunning stays true and a later call, or the destructor, tries
// again.
bool TestPostgres::Stop() {
  if (!FRunning) return true;
  QString output;
  FRunning =
      !Run(FBinFolder + QStringLiteral("/pg_ctl"),
           {QStringLiteral("-D"), FFolder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
           true, output);
  return !FRunning;
}

// The folder as host makes the client use the socket there. error receives the client's output on
// success too, so the result tells, not an empty text.
bool TestPostgres::CreateDatabase(const QString& name, QString& error) {
  return Run(FBinFolder + QStringLiteral("/createdb"),
             {QStringLiteral("-h"), FFolder.path(), QStringLiteral("-p"), QString::number(FPort),
              QStringLiteral("-U"), QLatin1String(kUser), name},
             false, error);
}

// The role gets its password first, while the socket still lets psql in without one. The new rules
// hold only the socket line, so TCP logins are no longer admitted after the reload.
bool TestPostgres::RequirePassword(const QString& password, QString& error) {
  if (!Run(FBinFolder + QStringLiteral("/psql"),
           {QStringLiteral("-h"), FFolder.path(), QStringLiteral("-p"), QString::number(FPort),
            QStringLiteral("-U"), QLatin1String(kUser), QStringLiteral("-d"),
            QStringLiteral("postgres"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-c"),
            QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(QLatin1String(kUser), password)},
           false, error))
    return false;
  // Rewritten in place, so the file keeps its owner, the server's user.
  QFile rules(FFolder.filePath(QStringLiteral("data/pg_hba.conf")));
  if (!rules.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      rules.write("local all all scram-sha-256\n") < 0) {
    error = rules.errorString();
    return false;
  }
  rules.close();
  return Run(
      FBinFolder + QStringLiteral("/pg_ctl"),
      {QStringLiteral("-D"), FFolder.filePath(QStringLiteral("data")), QStringLiteral("reload")},
      true, error);
}

// The folder stands where a host name would, so its slashes are encoded or they would end the host
// part: /tmp/x becomes %2Ftmp%2Fx.
QString TestPostgres::Address(const QString& database) const {
  // Built by joining: the encoded folder holds "%2F", which arg() would fill.
  return QStringLiteral("postgresql://") + QLatin1String(kUser) + '@' +
         QString::fromUtf8(QUrl::toPercentEncoding(FFolder.path())) + ':' + QString::number(FPort) +
         '/' + database;
}

// Runs one program to its end, with its standard output and error together in output, whatever the
// result. False covers a program that did not start, crashed, returned a code other than 0 or took
// more than 60 seconds.
bool TestPostgres::Run(const QString& program, const QStringList& arguments, bool asServerUser,
                       QString& output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(FFolder.path());
  if (asServerUser && FUid != 0) {
    // setpriv changes user, group and supplementary groups and then runs the program in its place.
    // The "--" keeps it from reading the program's arguments as its own.
    QStringList wrapped = {QStringLiteral("--reuid=%1").arg(FUid),
                           QStringLiteral("--regid=%1").arg(FGid), QStringLiteral("--clear-groups"),
                           QStringLiteral("--"), program};
    wrapped += arguments;
    process.start(QStringLiteral("setpriv"), wrapped);
  } else {
    process.start(program, arguments);
  }
  const bool finished = process.waitForFinished(60000);
  output = QString::fromLocal8Bit(process.readAll());
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace vestra::test
