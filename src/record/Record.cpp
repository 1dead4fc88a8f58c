#include "record/Record.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

namespace vestra {

namespace {

constexpr int kBusyTimeoutMs = 2000;
// Serialises schema changes between processes on one PostgreSQL database.
constexpr qint64 kMigrationLock = 0x56455354;

// Each step takes the schema from its index to the next version. Dialect
// words are filled in per driver; nothing here comes from input.
const char* const kMigrations[][5] = {
    // 1: the records and the reserved serial numbers.
    {"CREATE TABLE vestra_schema (version INTEGER NOT NULL)",
     "CREATE TABLE vestra_records ("
     " id {ID}, utc_ms {I64} NOT NULL, utc TEXT NOT NULL, local_time TEXT NOT NULL,"
     " local_date TEXT NOT NULL, bench TEXT NOT NULL, operator TEXT NOT NULL,"
     " setup TEXT NOT NULL, command TEXT NOT NULL, serial TEXT NOT NULL,"
     " vendor_id INTEGER, product_id INTEGER, test_groups TEXT NOT NULL,"
     " verdict TEXT NOT NULL, message TEXT NOT NULL, duration_ms {I64} NOT NULL,"
     " image_written {BLOB}, image_before_state TEXT NOT NULL, image_before {BLOB})",
     "CREATE TABLE vestra_serials ("
     " serial TEXT NOT NULL, vendor_id INTEGER NOT NULL, product_id INTEGER NOT NULL,"
     " state TEXT NOT NULL, reserved_utc_ms {I64} NOT NULL, bench TEXT NOT NULL,"
     " record_id {I64}, PRIMARY KEY (serial, vendor_id, product_id))",
     nullptr, nullptr},
    // 2: what History filters by, newest first.
    {"CREATE INDEX vestra_records_time ON vestra_records (utc_ms, id)",
     "CREATE INDEX vestra_records_serial ON vestra_records (serial, utc_ms, id)",
     "CREATE INDEX vestra_records_setup ON vestra_records (setup, utc_ms, id)",
     "CREATE INDEX vestra_records_day ON vestra_records (bench, local_date, verdict)", nullptr},
    // 3: a verdict, alone or with a setup, without walking the other verdict's rows.
    {"CREATE INDEX vestra_records_verdict ON vestra_records (verdict, utc_ms, id)",
     "CREATE INDEX vestra_records_setup_verdict ON vestra_records (setup, verdict, utc_ms, id)",
     nullptr, nullptr, nullptr},
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

constexpr const char* kColumns =
    "id, utc_ms, utc, local_time, bench, operator, setup, command, serial, vendor_id,"
    " product_id, test_groups, verdict, message, duration_ms, image_written,"
    " image_before_state, image_before";

QAtomicInt gConnectionCount;

const char* BeforeStateName(ImageBefore state) {
  switch (state) {
    case ImageBefore::NotRead: return "";
    case ImageBefore::Read: return "read";
    case ImageBefore::Erased: return "erased";
    case ImageBefore::Unreadable: return "unreadable";
  }
  return "";
}

QByteArray Bytes(const std::optional<EepromImage>& image) {
  if (!image) return {};
  return QByteArray(reinterpret_cast<const char*>(image->data()),
                    static_cast<qsizetype>(image->size()));
}

QVariant OptionalInt(const std::optional<std::uint16_t>& value) {
  return value ? QVariant(int{*value}) : QVariant(QMetaType::fromType<int>());
}

QVariant OptionalBlob(const QByteArray& bytes) {
  return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

// Bound as text, never as NULL: Qt binds a null QString as NULL.
QString Text(const std::string& text) { return QString::fromStdString(text) + QLatin1String(""); }

QString GroupsText(const std::vector<GroupResult>& groups) {
  QStringList parts;
  for (const GroupResult& group : groups) {
    parts << QString::fromStdString(group.Label) + (group.Passed ? "=PASS" : "=FAIL");
  }
  return parts.join(';') + QLatin1String("");
}

QString OperatorName() {
  for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
    const QString name = qEnvironmentVariable(variable);
    if (!name.isEmpty()) return name;
  }
  return QDir::home().dirName();
}

RecordRow ReadRow(const QSqlQuery& query) {
  RecordRow row;
  row.Id = query.value(0).toLongLong();
  row.UtcMs = query.value(1).toLongLong();
  row.Utc = query.value(2).toString();
  row.LocalTime = query.value(3).toString();
  row.Bench = query.value(4).toString();
  row.Operator = query.value(5).toString();
  row.Setup = query.value(6).toString();
  row.Command = query.value(7).toString();
  row.SerialNumber = query.value(8).toString();
  if (!query.isNull(9)) row.VendorId = query.value(9).toInt();
  if (!query.isNull(10)) row.ProductId = query.value(10).toInt();
  row.Groups = query.value(11).toString();
  row.Passed = query.value(12).toString() == QLatin1String("PASS");
  row.Message = query.value(13).toString();
  row.DurationMs = query.value(14).toLongLong();
  row.ImageWritten = query.value(15).toByteArray();
  row.BeforeState = query.value(16).toString();
  row.ImageBefore = query.value(17).toByteArray();
  return row;
}

// The start of an SQLite database file.
constexpr char kSqliteMagic[] = "SQLite format 3";

}  // namespace

int TRecord::SchemaVersion() { return kSchemaVersion; }

TRecord::TRecord(const RecordLocation& location)
    : FLocation(location),
      FConnection(QStringLiteral("vestra-record-%1").arg(gConnectionCount.fetchAndAddOrdered(1))),
      FBench(QSysInfo::machineHostName()),
      FOperator(OperatorName()) {}

TRecord::~TRecord() { Close(); }

std::string TRecord::Name() const { return FLocation.Display().toStdString(); }

bool TRecord::IsOpen() const { return FOpen; }

void TRecord::Close() {
  FOpen = false;
  if (!QSqlDatabase::contains(FConnection)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
}

bool TRecord::Open(QString& reason) {
  if (FOpen) return true;
  Close();
  const bool opened =
      FLocation.Type == RecordLocation::Kind::SQLite ? OpenSqlite(reason) : OpenPostgres(reason);
  if (!opened || !Migrate(reason)) {
    Close();
    return false;
  }
  FOpen = true;
  return true;
}

bool TRecord::OpenSqlite(QString& reason) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    reason = QStringLiteral("Qt's SQLite driver (QSQLITE) is not installed");
    return false;
  }
  const QFileInfo info(FLocation.Path);
  if (info.exists()) {
    // Only an SQLite file is ever opened: anything else stays as it is.
    QFile file(FLocation.Path);
    if (!file.open(QIODevice::ReadOnly)) {
      reason = QStringLiteral("it cannot be read: %1").arg(file.errorString());
      return false;
    }
    const QByteArray head = file.read(sizeof kSqliteMagic);
    if (!head.isEmpty() && head != QByteArray(kSqliteMagic, sizeof kSqliteMagic)) {
      reason = QStringLiteral("it is not a VESTRA record (not an SQLite database)");
      return false;
    }
  } else if (!QDir().mkpath(info.absolutePath())) {
    reason = QStringLiteral("its folder cannot be created");
    return false;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
  db.setDatabaseName(FLocation.Path);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) {
    reason = db.lastError().text();
    return false;
  }
  return true;
}

bool TRecord::OpenPostgres(QString& reason) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    reason =
        QStringLiteral("this VESTRA has no PostgreSQL driver (Qt's QPSQL plugin is not installed)");
    return false;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FConnection);
  db.setHostName(FLocation.Host);
  if (FLocation.Port > 0) db.setPort(FLocation.Port);
  db.setUserName(FLocation.User);
  db.setDatabaseName(FLocation.Database);
  // The password is libpq's business: PGPASSWORD or a password file.
  db.setConnectOptions(QStringLiteral("connect_timeout=5"));
  if (!db.open()) {
    reason = db.lastError().text().trimmed();
    return false;
  }
  return true;
}

bool TRecord::Begin(QString& error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FLocation.Type == RecordLocation::Kind::PostgreSQL) {
    if (db.transaction()) return true;
    error = db.lastError().text();
    return false;
  }
  // Taking the write lock at once keeps two writers from deadlocking.
  QSqlQuery query(db);
  if (query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return true;
  error = query.lastError().text();
  return false;
}

bool TRecord::Commit() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FLocation.Type == RecordLocation::Kind::PostgreSQL) return db.commit();
  QSqlQuery query(db);
  return query.exec(QStringLiteral("COMMIT"));
}

void TRecord::Rollback() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FLocation.Type == RecordLocation::Kind::PostgreSQL) {
    db.rollback();
    return;
  }
  QSqlQuery query(db);
  query.exec(QStringLiteral("ROLLBACK"));
}

QString TRecord::Failure(const QString& what, const QString& driverText) {
  // Queries may still hold the connection: the next Open drops and remakes it.
  FOpen = false;
  const QString text = driverText.trimmed();
  return text.isEmpty() ? what : what + QStringLiteral(": ") + text;
}

bool TRecord::Migrate(QString& reason) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  const bool postgres = FLocation.Type == RecordLocation::Kind::PostgreSQL;

  // Reads the version without writing anything; -1 for a foreign database.
  auto readVersion = [&](int& version) {
    QSqlQuery query(db);
    if (postgres) {
      if (!query.exec(
              QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                             "current_schema() AND table_name = 'vestra_schema'")) ||
          !query.next()) {
        reason = query.lastError().text();
        return false;
      }
      if (query.value(0).toInt() == 0) {
        version = 0;
        return true;
      }
    } else {
      if (!query.exec(QStringLiteral(
              "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
              "'sqlite%'"))) {
        reason = QStringLiteral("it is damaged or not a VESTRA record: %1")
                     .arg(query.lastError().text());
        return false;
      }
      QStringList tables;
      while (query.next()) tables << query.value(0).toString();
      if (tables.isEmpty()) {
        version = 0;
        return true;
      }
      if (!tables.contains(QStringLiteral("vestra_schema"))) {
        reason = QStringLiteral("it is not a VESTRA record (it holds another program's tables)");
        return false;
      }
    }
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM vestra_schema")) || !query.next()) {
      reason = QStringLiteral("it is damaged: %1").arg(query.lastError().text());
      return false;
    }
    version = query.value(0).toInt();
    return true;
  };

  int version = 0;
  if (!readVersion(version)) return false;
  if (version > kSchemaVersion) {
    reason = QStringLiteral("it was written by a newer VESTRA (schema version %1)").arg(version);
    return false;
  }
  if (!postgres) {
    // Only now, with the file known to be ours or empty, is anything set.
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
      reason = pragma.lastError().text();
      return false;
    }
  }
  if (version == kSchemaVersion) return true;

  if (!Begin(reason)) return false;
  QSqlQuery query(db);
  auto fail = [&](const QString& text) {
    reason = text;
    Rollback();
    return false;
  };
  if (postgres) {
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kMigrationLock);
    if (!query.exec()) return fail(query.lastError().text());
  }
  // Another bench may have migrated while this one waited for the lock.
  if (!readVersion(version)) return fail(reason);
  for (int step = version; step < kSchemaVersion; ++step) {
    for (const char* statement : kMigrations[step]) {
      if (!statement) break;
      QString text = QString::fromLatin1(statement);
      text.replace(QLatin1String("{ID}"), postgres ? QLatin1String("BIGSERIAL PRIMARY KEY")
                                                   : QLatin1String("INTEGER PRIMARY KEY"));
      text.replace(QLatin1String("{I64}"),
                   postgres ? QLatin1String("BIGINT") : QLatin1String("INTEGER"));
      text.replace(QLatin1String("{BLOB}"),
                   postgres ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
      if (!query.exec(text)) return fail(query.lastError().text());
    }
  }
  if (!query.exec(QStringLiteral("DELETE FROM vestra_schema"))) {
    return fail(query.lastError().text());
  }
  query.prepare(QStringLiteral("INSERT INTO vestra_schema (version) VALUES (?)"));
  query.addBindValue(kSchemaVersion);
  if (!query.exec()) return fail(query.lastError().text());
  if (!Commit()) return fail(db.lastError().text());
  return true;
}

CommandRecord::Reservation TRecord::ReserveSerial(const std::string& serial, std::uint16_t vendorId,
                                                  std::uint16_t productId, std::string& reason) {
  QString why;
  if (!Open(why)) {
    reason = why.toStdString();
    return Reservation::Unavailable;
  }
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QStringLiteral(
      "INSERT INTO vestra_serials (serial, vendor_id, product_id, state, reserved_utc_ms, bench)"
      " VALUES (?, ?, ?, 'reserved', ?, ?) ON CONFLICT DO NOTHING"));
  query.addBindValue(QString::fromStdString(serial));
  query.addBindValue(int{vendorId});
  query.addBindValue(int{productId});
  query.addBindValue(QDateTime::currentMSecsSinceEpoch());
  query.addBindValue(FBench);
  if (!query.exec()) {
    reason =
        Failure(QStringLiteral("the serial number cannot be reserved"), query.lastError().text())
            .toStdString();
    return Reservation::Unavailable;
  }
  return query.numRowsAffected() == 1 ? Reservation::Reserved : Reservation::Taken;
}

bool TRecord::Add(const CommandResult& result, std::string& reason) {
  QString why;
  if (!Open(why)) {
    reason = why.toStdString();
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  const qint64 utcMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(result.Started.time_since_epoch())
          .count();
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
  const QDateTime local = utc.toLocalTime();
  const QString verdict = result.Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");

  if (QString error; !Begin(error)) {
    reason = Failure(QStringLiteral("the record cannot be written"), error).toStdString();
    return false;
  }
  QSqlQuery query(db);
  auto fail = [&](const QString& driverText) {
    Rollback();
    reason = Failure(QStringLiteral("the record cannot be written"), driverText).toStdString();
    return false;
  };
  query.prepare(QStringLiteral(
      "INSERT INTO vestra_records (utc_ms, utc, local_time, local_date, bench, operator, setup,"
      " command, serial, vendor_id, product_id, test_groups, verdict, message, duration_ms,"
      " image_written, image_before_state, image_before)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
  query.addBindValue(utcMs);
  query.addBindValue(utc.toString(Qt::ISODateWithMs));
  query.addBindValue(local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs));
  query.addBindValue(local.date().toString(Qt::ISODate));
  query.addBindValue(FBench);
  query.addBindValue(FOperator);
  query.addBindValue(Text(result.Setup));
  query.addBindValue(QString::fromLatin1(CommandName(result.Command)));
  query.addBindValue(Text(result.SerialNumber));
  query.addBindValue(OptionalInt(result.VendorId));
  query.addBindValue(OptionalInt(result.ProductId));
  query.addBindValue(GroupsText(result.Groups));
  query.addBindValue(verdict);
  query.addBindValue(Text(result.Message));
  query.addBindValue(static_cast<qint64>(result.DurationMs));
  query.addBindValue(OptionalBlob(Bytes(result.ImageWritten)));
  query.addBindValue(Text(BeforeStateName(result.BeforeState)));
  query.addBindValue(OptionalBlob(Bytes(result.ImageBeforeData)));
  if (!query.exec() || !query.next()) return fail(query.lastError().text());
  const qint64 id = query.value(0).toLongLong();
  query.finish();

  if (result.Command == CommandKind::Program && !result.SerialNumber.empty() && result.VendorId &&
      result.ProductId) {
    QSqlQuery settle(db);
    settle.prepare(QStringLiteral(
        "UPDATE vestra_serials SET state = ?, record_id = ? WHERE serial = ? AND vendor_id = ?"
        " AND product_id = ? AND state = 'reserved'"));
    settle.addBindValue(result.Passed ? QStringLiteral("programmed") : QStringLiteral("failed"));
    settle.addBindValue(id);
    settle.addBindValue(QString::fromStdString(result.SerialNumber));
    settle.addBindValue(int{*result.VendorId});
    settle.addBindValue(int{*result.ProductId});
    if (!settle.exec()) return fail(settle.lastError().text());
  }
  if (!Commit()) return fail(db.lastError().text());
  return true;
}

namespace {

// The WHERE clause for a filter, from fixed pieces; the values are bound.
QString FilterClause(const RecordFilter& filter, bool sqlite, QVariantList& values) {
  QStringList conditions;
  if (!filter.SerialNumber.isEmpty()) {
    conditions << QStringLiteral("serial = ?");
    values << filter.SerialNumber;
  }
  // A serial's few rows are always the narrowest index; SQLite, which keeps no
  // statistics here, would as soon walk a whole setup's or verdict's rows
  // ("+" keeps it off their indexes).
  const bool bySerial = sqlite && !filter.SerialNumber.isEmpty();
  if (!filter.Setup.isEmpty()) {
    conditions << (bySerial ? QStringLiteral("+setup = ?") : QStringLiteral("setup = ?"));
    values << filter.Setup;
  }
  if (filter.From.isValid()) {
    conditions << QStringLiteral("utc_ms >= ?");
    values << filter.From.startOfDay().toMSecsSinceEpoch();
  }
  if (filter.To.isValid()) {
    conditions << QStringLiteral("utc_ms < ?");
    values << filter.To.addDays(1).startOfDay().toMSecsSinceEpoch();
  }
  if (filter.Result != RecordFilter::Verdict::Any) {
    conditions << (bySerial ? QStringLiteral("+verdict = ?") : QStringLiteral("verdict = ?"));
    values << (filter.Result == RecordFilter::Verdict::Pass ? QStringLiteral("PASS")
                                                            : QStringLiteral("FAIL"));
  }
  return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(" AND ");
}

}  // namespace

bool TRecord::ForEach(const RecordFilter& filter,
                      const std::function<void(const RecordRow&)>& visit, QString& reason) {
  if (!Open(reason)) return false;
  QVariantList values;
  QString text = QStringLiteral("SELECT %1 FROM vestra_records").arg(QLatin1String(kColumns)) +
                 FilterClause(filter, FLocation.Type == RecordLocation::Kind::SQLite, values) +
                 QStringLiteral(" ORDER BY utc_ms DESC, id DESC");
  if (filter.Limit > 0) text += QStringLiteral(" LIMIT %1").arg(filter.Limit);
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.setForwardOnly(true);
  query.prepare(text);
  for (const QVariant& value : values) query.addBindValue(value);
  if (!query.exec()) {
    reason = Failure(QStringLiteral("the record cannot be read"), query.lastError().text());
    return false;
  }
  while (query.next()) visit(ReadRow(query));
  return true;
}

bool TRecord::Query(const RecordFilter& filter, std::vector<RecordRow>& rows, QString& reason) {
  rows.clear();
  return ForEach(
      filter, [&rows](const RecordRow& row) { rows.push_back(row); }, reason);
}

bool TRecord::Setups(QStringList& setups, QString& reason) {
  setups.clear();
  if (!Open(reason)) return false;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.setForwardOnly(true);
  // One index step per setup instead of a walk over every record: each row
  // finds the next setup name after the one before.
  if (!query.exec(QStringLiteral(
          "WITH RECURSIVE names(setup) AS (SELECT MIN(setup) FROM vestra_records UNION ALL"
          " SELECT (SELECT MIN(setup) FROM vestra_records WHERE setup > names.setup) FROM names"
          " WHERE names.setup IS NOT NULL)"
          " SELECT setup FROM names WHERE setup IS NOT NULL ORDER BY setup"))) {
    reason = Failure(QStringLiteral("the record cannot be read"), query.lastError().text());
    return false;
  }
  while (query.next()) setups << query.value(0).toString();
  return true;
}

bool TRecord::DayCounts(const QDate& day, int& passed, int& failed, QString& reason) {
  passed = failed = 0;
  if (!Open(reason)) return false;
  QSqlQuery query(QSqlDatabase::database(FConnection, false));
  query.prepare(QStringLiteral(
      "SELECT verdict, COUNT(*) FROM vestra_records WHERE bench = ? AND local_date = ?"
      " GROUP BY verdict"));
  query.addBindValue(FBench);
  query.addBindValue(day.toString(Qt::ISODate));
  if (!query.exec()) {
    reason = Failure(QStringLiteral("the record cannot be read"), query.lastError().text());
    return false;
  }
  while (query.next()) {
    (query.value(0).toString() == QLatin1String("PASS") ? passed : failed) = query.value(1).toInt();
  }
  return true;
}

namespace {

QString CsvField(const QString& text) {
  if (!text.contains(QRegularExpression(QStringLiteral("[\",\r\n]")))) return text;
  QString quoted = text;
  quoted.replace('"', QStringLiteral("\"\""));
  return '"' + quoted + '"';
}

QString Hex4(const std::optional<int>& value) {
  return value ? QStringLiteral("%1").arg(*value, 4, 16, QLatin1Char('0')).toUpper() : QString();
}

}  // namespace

QString CsvHeader() {
  return QStringLiteral(
      "id,utc,local_time,bench,operator,setup,command,serial,vendor_id,product_id,groups,"
      "verdict,message,duration_ms,image_written,image_before_state,image_before");
}

QString CsvLine(const RecordRow& row) {
  const QStringList fields = {QString::number(row.Id),
                              row.Utc,
                              row.LocalTime,
                              row.Bench,
                              row.Operator,
                              row.Setup,
                              row.Command,
                              row.SerialNumber,
                              Hex4(row.VendorId),
                              Hex4(row.ProductId),
                              row.Groups,
                              row.Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                              row.Message,
                              QString::number(row.DurationMs),
                              QString::fromLatin1(row.ImageWritten.toHex()).toUpper(),
                              row.BeforeState,
                              QString::fromLatin1(row.ImageBefore.toHex()).toUpper()};
  QStringList quoted;
  for (const QString& field : fields) quoted << CsvField(field);
  return quoted.join(',');
}

bool WriteCsv(TRecord& record, const RecordFilter& filter, QIODevice& out, QString& reason) {
  bool written = out.write((CsvHeader() + "\r\n").toUtf8()) >= 0;
  RecordFilter all = filter;
  all.Limit = 0;
  const bool read = record.ForEach(
      all,
      [&](const RecordRow& row) {
        written = written && out.write((CsvLine(row) + "\r\n").toUtf8()) >= 0;
      },
      reason);
  if (read && !written) reason = out.errorString();
  return read && written;
}

}  // namespace vestra
