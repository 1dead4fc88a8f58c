/*
 * Turns the text that names the production record into a RecordLocation, and a location back into
 * text for messages. RecordLocationFromArguments picks the text from the arguments or the
 * environment and hands it to ParseRecordLocation, which sorts it by scheme: a PostgreSQL address
 * goes on to ParsePostgres and TakeParameter, a plain or sqlite: path is stored as a file. Nothing
 * here opens a file or a connection, so a well-formed location can still name a record that cannot
 * be reached. Failure is false with a message in error; the location may then be partly filled and
 * must not be used.
 */
#include "record/RecordLocation.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace vestra {

namespace {

// The '=' belongs to the option: "--record=x" matches, while "--record x" as two arguments is
// passed over.
constexpr const char* kRecordOption = "--record=";
constexpr const char* kRecordVariable = "VESTRA_RECORD";
constexpr const char* kRecordFileName = "record.sqlite";
// Shared by the user part and the password parameters; a fixed text, so the refusal cannot echo
// the password.
constexpr const char* kNoPassword =
    "The record address must not hold a password; give it in PGPASSWORD or a password file";

// toInt gives 0 for text that is no number, so an empty port, as in "host:", is refused like 0 or
// 65536. The '+' is checked apart because toInt would read "+5432" as 5432. port is overwritten
// even on failure.
bool ReadPort(const QString& text, int& port, std::string& error) {
  bool ok = false;
  port = text.toInt(&ok);
  if (ok && port > 0 && port <= 65535 && !text.startsWith('+')) return true;
  error = "The record address has no valid port";
  return false;
}

// One ?name=value of the address: the parts VESTRA sets itself are taken
// into the location, the rest are kept for libpq, which refuses what it
// does not know.
bool TakeParameter(const QString& name, const QString& value, RecordLocation& location,
                   std::string& error) {
  static const QRegularExpression kName(QStringLiteral("^[a-z_]+$"));
  if (!kName.match(name).hasMatch()) {
    error = "The record address has a parameter that is no libpq name";
    return false;
  }
  if (name == QLatin1String("password") || name == QLatin1String("sslpassword")) {
    error = kNoPassword;
    return false;
  }
  if (name == QLatin1String("client_encoding")) {
    error = "The record address cannot set client_encoding: the record talks UTF-8 with the server";
    return false;
  }
  // Qt hands the options to libpq with every ';' made a blank.
  if (value.contains(';')) {
    error = "The record address parameter " + name.toStdString() +
            " holds a ';', which cannot reach the server";
    return false;
  }
  // These four overwrite what stood before the '?', as ParsePostgres reads the parameters last:
  // "//bench1/db?host=/run/pg" ends with Host "/run/pg".
  if (name == QLatin1String("host")) {
    location.Host = value;
  } else if (name == QLatin1String("port")) {
    return ReadPort(value, location.Port, error);
  } else if (name == QLatin1String("dbname")) {
    location.Database = value;
  } else if (name == QLatin1String("user")) {
    location.User = value;
  } else {
    location.Parameters.append({name, value});
  }
  return true;
}

bool ParsePostgres(const QString& rest, RecordLocation& location, std::string& error) {
  location = RecordLocation{};
  location.Type = RecordLocation::Kind::PostgreSQL;
  QString authority = rest;
  QString query;
  // The parameters are cut off first, then the database, then the user, so that a '/' or '@' in a
  // later part is not taken for an earlier separator. "me@bench1:5433/db?host=/run/pg" yields the
  // query "host=/run/pg", the database "db", the user "me" and "bench1:5433".
  if (const int mark = authority.indexOf('?'); mark >= 0) {
    query = authority.mid(mark + 1);
    authority.truncate(mark);
  }
  if (const int slash = authority.indexOf('/'); slash >= 0) {
    location.Database = QUrl::fromPercentEncoding(authority.mid(slash + 1).toUtf8());
    authority.truncate(slash);
  }
  if (const int at = authority.lastIndexOf('@'); at >= 0) {
    const QString user = authority.left(at);
    authority = authority.mid(at + 1);
    if (user.contains(':')) {
      error = kNoPassword;
      return false;
    }
    location.User = QUrl::fromPercentEncoding(user.toUtf8());
  }
  if (authority.contains(',')) {
    error = "The record address names several hosts; give the one server of the record";
    return false;
  }
  QString host = authority;
  // host:port, where the host may be a percent-encoded socket folder or [IPv6].
  if (const int colon = authority.lastIndexOf(':'); colon >= 0 && !authority.endsWith(']')) {
    // A bare "[::1]" ends in ']' and is not split at its inner colons; "[::1]:5433" splits at the
    // last one, into "[::1]" and 5433, and loses its brackets below.
    if (!ReadPort(authority.mid(colon + 1), location.Port, error)) return false;
    host = authority.left(colon);
  }
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  location.Host = QUrl::fromPercentEncoding(host.toUtf8());
  QStringList seen;
  // Names and values arrive decoded, so TakeParameter also sees a ';' that was written as %3B.
  for (const auto& [name, value] : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) {
    if (seen.contains(name)) {
      error = "The record address gives the parameter " + name.toStdString() + " twice";
      return false;
    }
    seen << name;
    if (!TakeParameter(name, value, location, error)) return false;
  }
  // Asked only now, since ?dbname= can supply a name the path part left out.
  if (location.Database.isEmpty()) {
    error = "The record address names no database";
    return false;
  }
  return true;
}

}  // namespace

std::string RecordOptionHelp() {
  return "  --record=RECORD        the production record: postgresql://user@host:port/db\n"
         "                         (the password from PGPASSWORD or a password file) or\n"
         "                         the path of an SQLite file; else VESTRA_RECORD, else\n"
         "                         record.sqlite in the application data folder\n";
}

// Leaves out what is not set, so a port of -1 does not show. A socket folder is encoded whole,
// "/run/pg" as "%2Frun%2Fpg", since a plain '/' would read as the start of the database name.
QString RecordLocation::Display() const {
  if (Type == Kind::SQLite) return QDir::toNativeSeparators(Path);
  QString text = QStringLiteral("postgresql://");
  if (!User.isEmpty()) text += User + '@';
  text += Host.startsWith('/') ? QString::fromUtf8(QUrl::toPercentEncoding(Host)) : Host;
  if (Port > 0) text += ':' + QString::number(Port);
  text += '/' + Database;
  QStringList parameters;
  for (const auto& [name, value] : Parameters)
    parameters << name + '=' + QString::fromUtf8(QUrl::toPercentEncoding(value, "/"));
  return parameters.isEmpty() ? text : text + '?' + parameters.join('&');
}

// Only builds the path and creates nothing. Qt derives the folder from the application's
// organization and name, so these must be set before the call.
RecordLocation DefaultRecordLocation() {
  RecordLocation location;
  location.Path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + '/' +
                  QLatin1String(kRecordFileName);
  return location;
}

bool ParseRecordLocation(const QString& text, RecordLocation& location, std::string& error) {
  if (text.isEmpty()) {
    error = "The record is named by an empty text";
    return false;
  }
  // "scheme:" as an address starts; one letter is a Windows drive.
  static const QRegularExpression kScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
  const QRegularExpressionMatch scheme = kScheme.match(text);
  QString path = text;
  if (scheme.hasMatch()) {
    const QString name = scheme.captured(1).toLower();
    // The captured length includes the colon: "sqlite:a:b.db" leaves "a:b.db", and a PostgreSQL
    // address leaves what starts at "//".
    const QString rest = text.mid(scheme.capturedLength());
    if (name == QLatin1String("postgresql") || name == QLatin1String("postgres")) {
      if (rest.startsWith(QLatin1String("//"))) return ParsePostgres(rest.mid(2), location, error);
      error = "The record address is not a PostgreSQL address: it must start with " +
              name.toStdString() + "://";
      return false;
    }
    if (name != QLatin1String("sqlite")) {
      error = QStringLiteral(
                  "Unknown kind of record \"%1\": use postgresql://user@host:port/db "
                  "or the path of an SQLite file (sqlite:PATH for a name with a colon)")
                  .arg(name)
                  .toStdString();
      return false;
    }
    path = rest;
    if (path.isEmpty()) {
      error = "The record address sqlite: names no file";
      return false;
    }
  }
  // A fresh location drops the host, user and parameters an earlier use left in it, and sets the
  // kind back to SQLite.
  location = RecordLocation{};
  location.Path = QDir::fromNativeSeparators(path);
  return true;
}

bool RecordLocationFromArguments(const QStringList& arguments, RecordLocation& location,
                                 std::string& error) {
  QString text;
  bool given = false;
  // Runs to the end, so of several --record options the last one counts.
  for (const QString& argument : arguments) {
    if (argument.startsWith(QLatin1String(kRecordOption))) {
      text = argument.mid(static_cast<int>(qstrlen(kRecordOption)));
      given = true;
    }
  }
  // An option without a value is an error, while an empty VESTRA_RECORD counts as unset and leads
  // to the default.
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
