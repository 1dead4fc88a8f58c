#include "record/RecordLocation.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace vestra {

namespace {

constexpr const char* kRecordOption = "--record=";
constexpr const char* kRecordVariable = "VESTRA_RECORD";
constexpr const char* kRecordFileName = "record.sqlite";

bool ParsePostgres(const QString& text, RecordLocation& location, std::string& error) {
  const int schemeEnd = text.indexOf(QStringLiteral("://"));
  QString rest = text.mid(schemeEnd + 3);
  QString query;
  if (const int mark = rest.indexOf('?'); mark >= 0) {
    query = rest.mid(mark + 1);
    rest.truncate(mark);
  }
  QString database;
  if (const int slash = rest.indexOf('/'); slash >= 0) {
    database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    rest.truncate(slash);
  }
  QString user;
  if (const int at = rest.lastIndexOf('@'); at >= 0) {
    user = rest.left(at);
    rest = rest.mid(at + 1);
    if (user.contains(':')) {
      error =
          "The record address must not hold a password; give it in PGPASSWORD or a "
          "password file";
      return false;
    }
    user = QUrl::fromPercentEncoding(user.toUtf8());
  }
  QString host = rest;
  int port = -1;
  // host:port, where the host may be a percent-encoded socket folder.
  if (const int colon = rest.lastIndexOf(':'); colon >= 0 && !rest.endsWith(']')) {
    bool ok = false;
    port = rest.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
      error = "The record address has no valid port";
      return false;
    }
    host = rest.left(colon);
  }
  host = QUrl::fromPercentEncoding(host.toUtf8());
  const QUrlQuery parameters(query);
  for (const auto& [key, value] : parameters.queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("host")) {
      host = value;
    } else if (key == QLatin1String("password")) {
      error =
          "The record address must not hold a password; give it in PGPASSWORD or a "
          "password file";
      return false;
    }
  }
  if (database.isEmpty()) {
    error = "The record address names no database";
    return false;
  }
  location = RecordLocation{};
  location.Type = RecordLocation::Kind::PostgreSQL;
  location.User = user;
  location.Host = host;
  location.Port = port;
  location.Database = database;
  return true;
}

}  // namespace

std::string RecordOptionHelp() {
  return "  --record=RECORD        the production record: postgresql://user@host:port/db\n"
         "                         (the password from PGPASSWORD or a password file) or\n"
         "                         the path of an SQLite file; else VESTRA_RECORD, else\n"
         "                         record.sqlite in the application data folder\n";
}

QString RecordLocation::Display() const {
  if (Type == Kind::SQLite) return QDir::toNativeSeparators(Path);
  QString text = QStringLiteral("postgresql://");
  if (!User.isEmpty()) text += User + '@';
  text += Host.startsWith('/') ? QString::fromUtf8(QUrl::toPercentEncoding(Host)) : Host;
  if (Port > 0) text += ':' + QString::number(Port);
  return text + '/' + Database;
}

RecordLocation DefaultRecordLocation() {
  RecordLocation location;
  location.Path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + '/' +
                  QLatin1String(kRecordFileName);
  return location;
}

bool ParseRecordLocation(const QString& text, RecordLocation& location, std::string& error) {
  const int schemeEnd = text.indexOf(QStringLiteral("://"));
  if (schemeEnd >= 0) {
    const QString scheme = text.left(schemeEnd).toLower();
    if (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres")) {
      return ParsePostgres(text, location, error);
    }
    error = QStringLiteral(
                "Unknown kind of record \"%1\": use postgresql://user@host:port/db "
                "or the path of an SQLite file")
                .arg(scheme)
                .toStdString();
    return false;
  }
  if (text.isEmpty()) {
    error = "The record is named by an empty text";
    return false;
  }
  location = RecordLocation{};
  location.Path = QDir::fromNativeSeparators(text);
  return true;
}

bool RecordLocationFromArguments(const QStringList& arguments, RecordLocation& location,
                                 std::string& error) {
  QString text;
  bool given = false;
  for (const QString& argument : arguments) {
    if (argument.startsWith(QLatin1String(kRecordOption))) {
      text = argument.mid(static_cast<int>(qstrlen(kRecordOption)));
      given = true;
    }
  }
  if (given && text.isEmpty()) {
    error = "option --record needs a value";
    return false;
  }
  if (!given) text = qEnvironmentVariable(kRecordVariable);
  if (text.isEmpty()) {
    location = DefaultRecordLocation();
    return true;
  }
  return ParseRecordLocation(text, location, error);
}

}  // namespace vestra
