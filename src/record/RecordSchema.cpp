#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "record/Record.h"
#include "record/RecordSql.h"
#include "record/SqlDialect.h"

namespace vestra {

using namespace recordsql;

namespace {

// Each step takes the schema from its index to the next version, in the
// dialect's words; nothing here comes from input.
QStringList MigrationStep(int step, const TSqlDialect& dialect) {
  switch (step) {
    case 0:  // 1: the records and the reserved serial numbers.
      return {dialect.Schema("CREATE TABLE vestra_schema (version INTEGER NOT NULL)"),
              dialect.Schema(
                  "CREATE TABLE vestra_records ("
                  " id {ID}, utc_ms {I64} NOT NULL, utc TEXT NOT NULL, local_time TEXT NOT NULL,"
                  " local_date TEXT NOT NULL, bench TEXT NOT NULL, operator TEXT NOT NULL,"
                  " setup TEXT NOT NULL, command TEXT NOT NULL, serial TEXT NOT NULL,"
                  " vendor_id INTEGER, product_id INTEGER, test_groups TEXT NOT NULL,"
                  " verdict TEXT NOT NULL, message TEXT NOT NULL, duration_ms {I64} NOT NULL,"
                  " image_written {BLOB}, image_before_state TEXT NOT NULL, image_before {BLOB})"),
              dialect.Schema(
                  "CREATE TABLE vestra_serials ("
                  " serial TEXT NOT NULL, vendor_id INTEGER NOT NULL, product_id INTEGER NOT NULL,"
                  " state TEXT NOT NULL, reserved_utc_ms {I64} NOT NULL, bench TEXT NOT NULL,"
                  " record_id {I64}, PRIMARY KEY (serial, vendor_id, product_id))")};
    case 1:  // 2: what History filters by, newest first.
      return {
          QStringLiteral("CREATE INDEX vestra_records_time ON vestra_records (utc_ms, id)"),
          QStringLiteral(
              "CREATE INDEX vestra_records_serial ON vestra_records (serial, utc_ms, id)"),
          QStringLiteral("CREATE INDEX vestra_records_setup ON vestra_records (setup, utc_ms, id)"),
          QStringLiteral("CREATE INDEX vestra_records_day ON vestra_records"
                         " (bench, local_date, verdict)")};
    case 2:  // 3: a verdict, alone or with a setup, without walking the other verdict's rows.
      return {QStringLiteral(
                  "CREATE INDEX vestra_records_verdict ON vestra_records (verdict, utc_ms, id)"),
              QStringLiteral("CREATE INDEX vestra_records_setup_verdict ON vestra_records"
                             " (setup, verdict, utc_ms, id)")};
    case 3: {  // 4: every reservation is a record, RESERVED until its Program's result.
      // An older bench's reservation that never got its result becomes one,
      // with what the reservation knew: when (its local time is shown in UTC),
      // the bench, the serial and its IDs.
      const QString time = dialect.UtcText(QStringLiteral("reserved_utc_ms"));
      return {QStringLiteral(
                  "INSERT INTO vestra_records (utc_ms, utc, local_time, local_date, bench,"
                  " operator, setup, command, serial, vendor_id, product_id, test_groups, verdict,"
                  " message, duration_ms, image_written, image_before_state, image_before)"
                  " SELECT reserved_utc_ms, %1 || 'Z', %1 || '+00:00', %2, bench, '', '',"
                  " 'Program', serial, vendor_id, product_id, '', '%3', '%4', 0, NULL, '', NULL"
                  " FROM vestra_serials WHERE state = 'reserved' AND record_id IS NULL")
                  .arg(time, dialect.UtcDate(QStringLiteral("reserved_utc_ms")),
                       QLatin1String(kReservedVerdict), QLatin1String(kReservedMessage)),
              QStringLiteral(
                  "UPDATE vestra_serials SET record_id = (SELECT MAX(id) FROM vestra_records r"
                  " WHERE r.verdict = '%1' AND r.serial = vestra_serials.serial"
                  " AND r.vendor_id = vestra_serials.vendor_id"
                  " AND r.product_id = vestra_serials.product_id)"
                  " WHERE state = 'reserved' AND record_id IS NULL")
                  .arg(QLatin1String(kReservedVerdict))};
    }
    case 4:  // 5: a station's records, and the steps of one unit in it.
      return {
          QStringLiteral("ALTER TABLE vestra_records ADD COLUMN station TEXT NOT NULL DEFAULT ''"),
          QStringLiteral("ALTER TABLE vestra_records ADD COLUMN unit TEXT NOT NULL DEFAULT ''"),
          QStringLiteral(
              "CREATE INDEX vestra_records_station ON vestra_records (station, utc_ms, id)"),
          QStringLiteral("CREATE INDEX vestra_records_unit ON vestra_records (unit, utc_ms, id)"),
          QStringLiteral("CREATE INDEX vestra_records_station_verdict ON vestra_records"
                         " (station, verdict, utc_ms, id)")};
    case 5:  // 6: the serial a unit carried before Program, which links a retest to its run before.
      return {QStringLiteral("ALTER TABLE vestra_records ADD COLUMN serial_before TEXT"),
              QStringLiteral("CREATE INDEX vestra_records_serial_before ON vestra_records"
                             " (serial_before)")};
  }
  return {};
}
constexpr int kSchemaVersion = 6;

}  // namespace

int TRecord::SchemaVersion() { return kSchemaVersion; }

bool TRecord::Migrate(std::string& reason) {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  auto failed = [&](const QSqlError& error, const QString& text) {
    FError = error;
    reason = text.toStdString();
    return false;
  };

  // Reads the version without writing anything; refuses a foreign database.
  auto readVersion = [&](int& version) {
    QSqlQuery query(db);
    if (!query.exec(FDialect->Tables())) {
      const QSqlError error = query.lastError();
      // A file that cannot be read for want of room is not damaged: nothing
      // is to be done to it but make room.
      if (FDialect->IsFull(error))
        return failed(error, QStringLiteral("its disk is full: %1").arg(error.text()));
      return failed(
          error, FDialect->WholeDatabase() && !FDialect->IsAway(error)
                     ? QStringLiteral("it is damaged or not a VESTRA record: %1").arg(error.text())
                     : error.text());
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
      return failed(query.lastError(),
                    QStringLiteral("it is damaged: %1").arg(query.lastError().text()));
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
    if (!settings.exec(setting)) return failed(settings.lastError(), settings.lastError().text());
  }
  if (version == kSchemaVersion) return true;

  if (!Begin()) {
    reason = FError.text().toStdString();
    return false;
  }
  QSqlQuery query(db);
  auto fail = [&](const QSqlError& error) {
    Abort(error);
    reason = error.text().toStdString();
    return false;
  };
  for (const QString& statement : FDialect->MigrationLock())
    if (!query.exec(statement)) return fail(query.lastError());
  // Another bench may have migrated while this one waited for the lock.
  if (!readVersion(version)) {
    Rollback();
    return false;
  }
  for (int step = version; step < kSchemaVersion; ++step) {
    for (const QString& statement : MigrationStep(step, *FDialect))
      if (!query.exec(statement)) return fail(query.lastError());
  }
  if (!query.exec(QStringLiteral("DELETE FROM vestra_schema"))) return fail(query.lastError());
  query.prepare(QStringLiteral("INSERT INTO vestra_schema (version) VALUES (?)"));
  query.addBindValue(kSchemaVersion);
  if (!query.exec()) return fail(query.lastError());
  if (!Commit()) {
    reason = FError.text().toStdString();
    return false;
  }
  return true;
}

}  // namespace vestra
