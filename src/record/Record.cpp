#include "record/Record.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

#include "record/SqlDialect.h"

namespace vestra {

namespace {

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

QString GroupsText(const std::vector<TGroupResult>& groups) {
  QStringList parts;
  for (const TGroupResult& group : groups)
    parts << QString::fromStdString(group.FLabel) + '=' + VerdictText(group.FPassed);
  return parts.join(';') + QLatin1String("");
}

QString OperatorName() {
  for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
    const QString name = qEnvironmentVariable(variable);
    if (!name.isEmpty()) return name;
  }
  return QDir::home().dirName();
}

// Where each of kColumns is in a query's result, found by name once per query.
struct RowColumns {
  explicit RowColumns(const QSqlRecord& result)
      : Id(result.indexOf(QLatin1String("id"))),
        UtcMs(result.indexOf(QLatin1String("utc_ms"))),
        Utc(result.indexOf(QLatin1String("utc"))),
        LocalTime(result.indexOf(QLatin1String("local_time"))),
        Bench(result.indexOf(QLatin1String("bench"))),
        Operator(result.indexOf(QLatin1String("operator"))),
        Setup(result.indexOf(QLatin1String("setup"))),
        Command(result.indexOf(QLatin1String("command"))),
        Serial(result.indexOf(QLatin1String("serial"))),
        VendorId(result.indexOf(QLatin1String("vendor_id"))),
        ProductId(result.indexOf(QLatin1String("product_id"))),
        Groups(result.indexOf(QLatin1String("test_groups"))),
        Verdict(result.indexOf(QLatin1String("verdict"))),
        Message(result.indexOf(QLatin1String("message"))),
        DurationMs(result.indexOf(QLatin1String("duration_ms"))),
        ImageWritten(result.indexOf(QLatin1String("image_written"))),
        BeforeState(result.indexOf(QLatin1String("image_before_state"))),
        ImageBefore(result.indexOf(QLatin1String("image_before"))) {}

  RecordRow Read(const QSqlQuery& query) const {
    RecordRow row;
    row.Id = query.value(Id).toLongLong();
    row.UtcMs = query.value(UtcMs).toLongLong();
    row.Utc = query.value(Utc).toString();
    row.LocalTime = query.value(LocalTime).toString();
    row.Bench = query.value(Bench).toString();
    row.Operator = query.value(Operator).toString();
    row.Setup = query.value(Setup).toString();
    row.Command = query.value(Command).toString();
    row.SerialNumber = query.value(Serial).toString();
    if (!query.isNull(VendorId)) row.VendorId = query.value(VendorId).toInt();
    if (!query.isNull(ProductId)) row.ProductId = query.value(ProductId).toInt();
    row.Groups = query.value(Groups).toString();
    row.Passed = query.value(Verdict).toString() == VerdictText(true);
    row.Message = query.value(Message).toString();
    row.DurationMs = query.value(DurationMs).toLongLong();
    row.ImageWritten = query.value(ImageWritten).toByteArray();
    row.BeforeState = query.value(BeforeState).toString();
    row.ImageBefore = query.value(ImageBefore).toByteArray();
    return row;
  }

  int Id, UtcMs, Utc, LocalTime, Bench, Operator, Setup, Command, Serial, VendorId, ProductId,
      Groups, Verdict, Message, DurationMs, ImageWritten, BeforeState, ImageBefore;
};

// The start of an SQLite database file.
constexpr char kSqliteMagic[] = "SQLite format 3";

// Only an SQLite file is ever opened: anything else stays as it is. A file
// that is not there yet gets its folder.
bool CheckSqliteFile(const QString& path, std::string& reason) {
  const QFileInfo info(path);
  if (info.exists()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      reason = QStringLiteral("it cannot be read: %1").arg(file.errorString()).toStdString();
      return false;
    }
    const QByteArray head = file.read(sizeof kSqliteMagic);
    if (!head.isEmpty() && head != QByteArray(kSqliteMagic, sizeof kSqliteMagic)) {
      reason = "it is not a VESTRA record (not an SQLite database)";
      return false;
    }
  } else if (!QDir().mkpath(info.absolutePath())) {
    reason = "its folder cannot be created";
    return false;
  }
  return true;
}

}  // namespace

int TRecord::SchemaVersion() { return kSchemaVersion; }

TRecord::TRecord(const RecordLocation& location)
    : FLocation(location),
      FDialect(&SqlDialect::Of(location.Type)),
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

bool TRecord::Open(std::string& reason) {
  if (FOpen) return true;
  Close();
  if (!Connect(reason) || !Migrate(reason)) {
    Close();
    return false;
  }
  FOpen = true;
  return true;
}

bool TRecord::Connect(std::string& reason) {
  if (!QSqlDatabase::isDriverAvailable(FDialect->Driver())) {
    reason = FDialect->MissingDriver().toStdString();
    return false;
  }
  if (FLocation.Type == RecordLocation::Kind::SQLite && !CheckSqliteFile(FLocation.Path, reason))
    return false;
  QSqlDatabase db = QSqlDatabase::addDatabase(FDialect->Driver(), FConnection);
  FDialect->Configure(db, FLocation);
  if (!db.open()) {
    reason = db.lastError().text().trimmed().toStdString();
    return false;
  }
  return true;
}

bool TRecord::Begin(QString& error) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FDialect->Begin().isEmpty()) {
    if (db.transaction()) return true;
    error = db.lastError().text();
    return false;
  }
  QSqlQuery query(db);
  if (query.exec(FDialect->Begin())) return true;
  error = query.lastError().text();
  return false;
}

bool TRecord::Commit() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FDialect->Begin().isEmpty()) return db.commit();
  QSqlQuery query(db);
  return query.exec(QStringLiteral("COMMIT"));
}

void TRecord::Rollback() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FDialect->Begin().isEmpty()) {
    db.rollback();
    return;
  }
  QSqlQuery query(db);
  query.exec(QStringLiteral("ROLLBACK"));
}

std::string TRecord::Failure(const QString& what, const QString& driverText) {
  // Queries may still hold the connection: the next Open drops and remakes it.
  FOpen = false;
  const QString text = driverText.trimmed();
  return (text.isEmpty() ? what : what + QStringLiteral(": ") + text).toStdString();
}

bool TRecord::Migrate(std::string& reason) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);

  // Reads the version without writing anything; refuses a foreign database.
  auto readVersion = [&](int& version) {
    QSqlQuery query(db);
    if (!query.exec(FDialect->Tables())) {
      reason =
          (FDialect->WholeDatabase() ? QStringLiteral("it is damaged or not a VESTRA record: %1")
                                           .arg(query.lastError().text())
                                     : query.lastError().text())
              .toStdString();
      return false;
    }
    QStringList tables;
    while (query.next()) tables << query.value(0).toString();
    if (!tables.contains(QStringLiteral("vestra_schema"))) {
      if (tables.isEmpty() || !FDialect->WholeDatabase()) {
        version = 0;
        return true;
      }
      reason = "it is not a VESTRA record (it holds another program's tables)";
      return false;
    }
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM vestra_schema")) || !query.next()) {
      reason = QStringLiteral("it is damaged: %1").arg(query.lastError().text()).toStdString();
      return false;
    }
    version = query.value(0).toInt();
    return true;
  };

  int version = 0;
  if (!readVersion(version)) return false;
  if (version > kSchemaVersion) {
    reason = QStringLiteral("it was written by a newer VESTRA (schema version %1)")
                 .arg(version)
                 .toStdString();
    return false;
  }
  // Only now, with the database known to be ours or empty, is anything set.
  QSqlQuery settings(db);
  for (const QString& setting : FDialect->Settings()) {
    if (!settings.exec(setting)) {
      reason = settings.lastError().text().toStdString();
      return false;
    }
  }
  if (version == kSchemaVersion) return true;

  if (QString error; !Begin(error)) {
    reason = error.toStdString();
    return false;
  }
  QSqlQuery query(db);
  auto fail = [&](const QString& text) {
    reason = text.toStdString();
    Rollback();
    return false;
  };
  if (!FDialect->MigrationLock().isEmpty() && !query.exec(FDialect->MigrationLock()))
    return fail(query.lastError().text());
  // Another bench may have migrated while this one waited for the lock.
  if (!readVersion(version)) {
    Rollback();
    return false;
  }
  for (int step = version; step < kSchemaVersion; ++step) {
    for (const char* statement : kMigrations[step]) {
      if (!statement) break;
      if (!query.exec(FDialect->Schema(statement))) return fail(query.lastError().text());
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
  if (!Open(reason)) return Reservation::Unavailable;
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
        Failure(QStringLiteral("the serial number cannot be reserved"), query.lastError().text());
    return Reservation::Unavailable;
  }
  return query.numRowsAffected() == 1 ? Reservation::Reserved : Reservation::Taken;
}

bool TRecord::Add(const RecordEntry& entry, std::string& reason) {
  if (!Open(reason)) return false;
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  const qint64 utcMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(entry.Started.time_since_epoch())
          .count();
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
  const QDateTime local = utc.toLocalTime();

  if (QString error; !Begin(error)) {
    reason = Failure(QStringLiteral("the record cannot be written"), error);
    return false;
  }
  QSqlQuery query(db);
  auto fail = [&](const QString& driverText) {
    Rollback();
    reason = Failure(QStringLiteral("the record cannot be written"), driverText);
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
  query.addBindValue(Text(entry.Setup));
  query.addBindValue(QString::fromLatin1(CommandName(entry.Command)));
  query.addBindValue(Text(entry.SerialNumber));
  query.addBindValue(OptionalInt(entry.VendorId));
  query.addBindValue(OptionalInt(entry.ProductId));
  query.addBindValue(GroupsText(entry.Groups));
  query.addBindValue(VerdictText(entry.Passed));
  query.addBindValue(Text(entry.Message));
  query.addBindValue(static_cast<qint64>(entry.DurationMs));
  query.addBindValue(OptionalBlob(Bytes(entry.ImageWritten)));
  query.addBindValue(Text(BeforeStateName(entry.BeforeState)));
  query.addBindValue(OptionalBlob(Bytes(entry.ImageBeforeData)));
  if (!query.exec() || !query.next()) return fail(query.lastError().text());
  const qint64 id = query.value(0).toLongLong();
  query.finish();

  if (entry.Command == CommandKind::Program && !entry.SerialNumber.empty() && entry.VendorId &&
      entry.ProductId) {
    QSqlQuery settle(db);
    settle.prepare(QStringLiteral(
        "UPDATE vestra_serials SET state = ?, record_id = ? WHERE serial = ? AND vendor_id = ?"
        " AND product_id = ? AND state = 'reserved'"));
    settle.addBindValue(entry.Passed ? QStringLiteral("programmed") : QStringLiteral("failed"));
    settle.addBindValue(id);
    settle.addBindValue(QString::fromStdString(entry.SerialNumber));
    settle.addBindValue(int{*entry.VendorId});
    settle.addBindValue(int{*entry.ProductId});
    if (!settle.exec()) return fail(settle.lastError().text());
  }
  if (!Commit()) return fail(db.lastError().text());
  return true;
}

namespace {

// The WHERE clause for a filter, from fixed pieces; the values are bound.
QString FilterClause(const RecordFilter& filter, const SqlDialect& dialect, QVariantList& values) {
  QStringList conditions;
  if (!filter.SerialNumber.isEmpty()) {
    conditions << QStringLiteral("serial = ?");
    values << filter.SerialNumber;
  }
  // A serial's few rows are always the narrowest index: the others' columns
  // then stay off theirs.
  const bool bySerial = !filter.SerialNumber.isEmpty();
  auto equals = [&](const char* column) {
    const QString name = QLatin1String(column);
    return bySerial ? dialect.Unindexed(name) : name + QStringLiteral(" = ?");
  };
  if (!filter.Setup.isEmpty()) {
    conditions << equals("setup");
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
    conditions << equals("verdict");
    values << VerdictText(filter.Result == RecordFilter::Verdict::Pass);
  }
  return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(" AND ");
}

}  // namespace

bool TRecord::ForEach(const RecordFilter& filter,
                      const std::function<void(const RecordRow&)>& visit, std::string& reason) {
  if (!Open(reason)) return false;
  QVariantList values;
  QString text = QStringLiteral("SELECT %1 FROM vestra_records").arg(QLatin1String(kColumns)) +
                 FilterClause(filter, *FDialect, values) +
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
  const RowColumns columns(query.record());
  while (query.next()) visit(columns.Read(query));
  return true;
}

bool TRecord::Query(const RecordFilter& filter, std::vector<RecordRow>& rows, std::string& reason) {
  rows.clear();
  return ForEach(
      filter, [&rows](const RecordRow& row) { rows.push_back(row); }, reason);
}

bool TRecord::Setups(QStringList& setups, std::string& reason) {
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

bool TRecord::DayCounts(const QDate& day, int& passed, int& failed, std::string& reason) {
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
  while (query.next())
    (query.value(0).toString() == VerdictText(true) ? passed : failed) = query.value(1).toInt();
  return true;
}

bool WriteCsv(TRecord& record, const RecordFilter& filter, QIODevice& out, std::string& reason) {
  bool written = out.write((CsvHeader() + "\r\n").toUtf8()) >= 0;
  RecordFilter all = filter;
  all.Limit = 0;
  const bool read = record.ForEach(
      all,
      [&](const RecordRow& row) {
        written = written && out.write((CsvLine(row) + "\r\n").toUtf8()) >= 0;
      },
      reason);
  if (read && !written) reason = out.errorString().toStdString();
  return read && written;
}

}  // namespace vestra
