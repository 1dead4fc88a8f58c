#include "record/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace vestra {

namespace {

constexpr int kBusyTimeoutMs = 2000;

QString Words(const char* statement, const char* id, const char* i64, const char* blob) {
  QString text = QString::fromLatin1(statement);
  text.replace(QLatin1String("{ID}"), QLatin1String(id));
  text.replace(QLatin1String("{I64}"), QLatin1String(i64));
  text.replace(QLatin1String("{BLOB}"), QLatin1String(blob));
  return text;
}

class TSqliteDialect : public TSqlDialect {
 public:
  QString Driver() const override { return QStringLiteral("QSQLITE"); }
  QString MissingDriver() const override {
    return QStringLiteral("Qt's SQLite driver (QSQLITE) is not installed");
  }
  void Configure(QSqlDatabase& db, const RecordLocation& location) const override {
    db.setDatabaseName(location.Path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  }
  QString Schema(const char* statement) const override {
    return Words(statement, "INTEGER PRIMARY KEY", "INTEGER", "BLOB");
  }
  // Taking the write lock at once keeps two writers from deadlocking.
  QString Begin() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
  QString Tables() const override {
    return QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
  }
  bool WholeDatabase() const override { return true; }
  QStringList Settings() const override {
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
  }
  QStringList MigrationLock() const override { return {}; }
  // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
  bool IsTransient(const QSqlError& error) const override {
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return code == 5 || code == 6;
  }
  // Busy past the retry window, full (13), an I/O error (10), or a file that
  // cannot be opened any more (14: its disk unplugged or unmounted).
  bool IsAway(const QSqlError& error) const override {
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return IsTransient(error) || code == 13 || code == 10 || code == 14;
  }
  bool IsFull(const QSqlError& error) const override {
    return (error.nativeErrorCode().toInt() & 0xFF) == 13;
  }
  QStringList Bounds(int) const override { return {}; }
  // SQLite keeps no statistics here: "+" keeps the column off its index.
  QString Unindexed(const QString& column) const override {
    return QStringLiteral("+") + column + QStringLiteral(" = ?");
  }

  Numbers Count(qint64 first, qint64 last) const override {
    return {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < %2) ")
                .arg(first)
                .arg(last),
            QStringLiteral("n")};
  }
  QString UtcText(const QString& ms) const override {
    return QStringLiteral("strftime('%Y-%m-%dT%H:%M:%f', %1 / 1000.0, 'unixepoch')").arg(ms);
  }
  QString UtcDate(const QString& ms) const override {
    return QStringLiteral("date(%1 / 1000, 'unixepoch')").arg(ms);
  }
  QString Hex6(const QString& value) const override {
    return QStringLiteral("printf('%06X', %1)").arg(value);
  }
  QString Noise128(const QString&) const override { return QStringLiteral("randomblob(128)"); }
  QStringList BeforeBulkLoad() const override {
    return {QStringLiteral("PRAGMA synchronous=OFF"), QStringLiteral("PRAGMA cache_size=-262144")};
  }
  // VESTRA never analyses its SQLite file, so a load does not either.
  QStringList AfterBulkLoad() const override { return {}; }
};

// Serialises schema changes between benches on one PostgreSQL database.
constexpr qint64 kMigrationLock = 0x56455354;

class TPostgresDialect : public TSqlDialect {
 public:
  QString Driver() const override { return QStringLiteral("QPSQL"); }
  QString MissingDriver() const override {
    return QStringLiteral(
        "this VESTRA has no PostgreSQL driver (Qt's QPSQL plugin is not installed)");
  }
  void Configure(QSqlDatabase& db, const RecordLocation& location) const override {
    db.setHostName(location.Host);
    if (location.Port > 0) db.setPort(location.Port);
    db.setUserName(location.User);
    db.setDatabaseName(location.Database);
    // The password is libpq's business: PGPASSWORD or a password file. The
    // address's own parameters go to libpq as they are, quoted as its
    // connection strings quote; a server that does not answer is a reason
    // after five seconds unless the address says otherwise.
    QStringList options;
    bool timeout = false;
    for (const auto& [name, value] : location.Parameters) {
      QString quoted = value;
      quoted.replace('\\', QStringLiteral("\\\\")).replace('\'', QStringLiteral("\\'"));
      options << name + QStringLiteral("='") + quoted + '\'';
      timeout = timeout || name == QLatin1String("connect_timeout");
    }
    if (!timeout) options << QStringLiteral("connect_timeout=5");
    db.setConnectOptions(options.join(' '));
  }
  QString Schema(const char* statement) const override {
    return Words(statement, "BIGSERIAL PRIMARY KEY", "BIGINT", "BYTEA");
  }
  QString Begin() const override { return {}; }
  QString Tables() const override {
    return QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
  }
  bool WholeDatabase() const override { return false; }
  QStringList Settings() const override { return {}; }
  QStringList MigrationLock() const override {
    return {QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"),
            QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock)};
  }
  // serialization_failure and deadlock_detected.
  bool IsTransient(const QSqlError& error) const override {
    return error.nativeErrorCode() == QLatin1String("40001") ||
           error.nativeErrorCode() == QLatin1String("40P01");
  }
  // A connection that failed or was lost (class 08, and libpq's own failures,
  // which carry no state), insufficient resources (53: disk full, too many
  // connections), the server shutting down or not yet up (57P01-57P03), a
  // missing database (3D000), a lock or statement time-out (55P03, 57014).
  bool IsAway(const QSqlError& error) const override {
    const QString code = error.nativeErrorCode();
    if (error.type() == QSqlError::ConnectionError) return true;
    if (code.isEmpty()) return false;
    return IsTransient(error) || code.startsWith(QLatin1String("08")) ||
           code.startsWith(QLatin1String("53")) || code.startsWith(QLatin1String("57P")) ||
           code == QLatin1String("3D000") || code == QLatin1String("55P03") ||
           code == QLatin1String("57014");
  }
  bool IsFull(const QSqlError& error) const override {
    return error.nativeErrorCode() == QLatin1String("53100");
  }
  QStringList Bounds(int milliseconds) const override {
    // A statement may wait for its lock and still have time to run: a lock
    // held elsewhere is then named as such.
    return {QStringLiteral("SET lock_timeout = %1").arg(milliseconds),
            QStringLiteral("SET statement_timeout = %1").arg(3 * qint64{milliseconds})};
  }
  QString Unindexed(const QString& column) const override {
    return column + QStringLiteral(" = ?");
  }

  Numbers Count(qint64 first, qint64 last) const override {
    return {QString(),
            QStringLiteral("generate_series(%1::bigint, %2::bigint) AS n(i)").arg(first).arg(last)};
  }
  QString UtcText(const QString& ms) const override {
    return QStringLiteral(
               "to_char(to_timestamp(%1 / 1000.0) AT TIME ZONE 'UTC', "
               "'YYYY-MM-DD\"T\"HH24:MI:SS.MS')")
        .arg(ms);
  }
  QString UtcDate(const QString& ms) const override {
    return QStringLiteral("to_char(to_timestamp(%1 / 1000.0) AT TIME ZONE 'UTC', 'YYYY-MM-DD')")
        .arg(ms);
  }
  QString Hex6(const QString& value) const override {
    return QStringLiteral("lpad(upper(to_hex(%1)), 6, '0')").arg(value);
  }
  QString Noise128(const QString& seed) const override {
    return QStringLiteral("decode(repeat(md5((%1)::text), 8), 'hex')").arg(seed);
  }
  QStringList BeforeBulkLoad() const override { return {}; }
  QStringList AfterBulkLoad() const override { return {QStringLiteral("ANALYZE")}; }
};

}  // namespace

const TSqlDialect& TSqlDialect::Of(RecordLocation::Kind kind) {
  static const TSqliteDialect sqlite;
  static const TPostgresDialect postgres;
  if (kind == RecordLocation::Kind::PostgreSQL) return postgres;
  return sqlite;
}

}  // namespace vestra
