#include "support/TestPostgres.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace vestra::test {

namespace {

// The server programs: VESTRA_PG_BINDIR, else the newest Debian cluster's.
QString FindBinFolder() {
  const QString named = qEnvironmentVariable("VESTRA_PG_BINDIR");
  if (!named.isEmpty()) return named;
  QDir root(QStringLiteral("/usr/lib/postgresql"));
  QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  std::sort(versions.begin(), versions.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    const QString folder = root.filePath(*it + QStringLiteral("/bin"));
    if (QFile::exists(folder + QStringLiteral("/initdb"))) return folder;
  }
  return {};
}

}  // namespace

TestPostgres::TestPostgres(const QString& extraOptions)
    : FFolder(QDir::tempPath() + QStringLiteral("/vestra-pg-XXXXXX")) {
  FBinFolder = FindBinFolder();
  if (FBinFolder.isEmpty() || !FFolder.isValid()) {
    FError = QStringLiteral("no PostgreSQL server programs (initdb) under /usr/lib/postgresql");
    return;
  }
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (!user) user = getpwnam("nobody");
    if (!user) {
      FError = QStringLiteral("no unprivileged user to run the server as");
      return;
    }
    FUid = user->pw_uid;
    FGid = user->pw_gid;
    if (chown(FFolder.path().toLocal8Bit().constData(), FUid, FGid) != 0) {
      FError = QStringLiteral("cannot hand the server folder to its user");
      return;
    }
  }
  QString output;
  const QString data = FFolder.filePath(QStringLiteral("data"));
  if (!Run(FBinFolder + QStringLiteral("/initdb"),
           {QStringLiteral("-D"), data, QStringLiteral("-U"), QLatin1String(kUser),
            QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
           true, output)) {
    FError = QStringLiteral("initdb failed: ") + output;
    return;
  }
  const QString options = QStringLiteral("-k %1 -c listen_addresses='' -p %2 %3")
                              .arg(FFolder.path())
                              .arg(kPort)
                              .arg(extraOptions);
  if (!Run(FBinFolder + QStringLiteral("/pg_ctl"),
           {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
            FFolder.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
            QStringLiteral("start")},
           true, output)) {
    FError = QStringLiteral("pg_ctl start failed: ") + output;
    return;
  }
  FRunning = true;
}

TestPostgres::~TestPostgres() { Stop(); }

QString TestPostgres::SocketFolder() const { return FFolder.path(); }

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

bool TestPostgres::CreateDatabase(const QString& name, QString& error) {
  return Run(FBinFolder + QStringLiteral("/createdb"),
             {QStringLiteral("-h"), FFolder.path(), QStringLiteral("-p"), QString::number(kPort),
              QStringLiteral("-U"), QLatin1String(kUser), name},
             false, error);
}

bool TestPostgres::RequirePassword(const QString& password, QString& error) {
  if (!Run(FBinFolder + QStringLiteral("/psql"),
           {QStringLiteral("-h"), FFolder.path(), QStringLiteral("-p"), QString::number(kPort),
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

QString TestPostgres::Address(const QString& database) const {
  // Built by joining: the encoded folder holds "%2F", which arg() would fill.
  return QStringLiteral("postgresql://") + QLatin1String(kUser) + '@' +
         QString::fromUtf8(QUrl::toPercentEncoding(FFolder.path())) + ':' + QString::number(kPort) +
         '/' + database;
}

bool TestPostgres::Run(const QString& program, const QStringList& arguments, bool asServerUser,
                       QString& output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(FFolder.path());
  if (asServerUser && FUid != 0) {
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
