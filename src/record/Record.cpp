#include "record/Record.h"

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
#include "record/SqlDialect.h"

namespace vestra {

namespace {

// Each step takes the schema from its index to the next version, in the
// dialect's words; nothing here comes from input.
QStringList MigrationStep(int step, const SqlDialect& dialect) {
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

// The columns an entry fills, in the order EntryValues gives them.
constexpr const char* kEntryColumns[] = {"utc_ms",
                                         "utc",
                                         "local_time",
                                         "local_date",
                                         "bench",
                                         "operator",
                                         "setup",
                                         "command",
                                         "serial",
                                         "vendor_id",
                                         "product_id",
                                         "test_groups",
                                         "verdict",
                                         "message",
                                         "duration_ms",
                                         "image_written",
                                         "image_before_state",
                                         "image_before",
                                         "station",
                                         "unit",
                                         "serial_before"};

// The columns a row is read from: its id and what its entry filled.
QString RowColumnList() {
  QStringList columns = {QStringLiteral("id")};
  for (const char* column : kEntryColumns) columns << QLatin1String(column);
  return columns.join(QStringLiteral(", "));
}

QAtomicInt gConnectionCount;

using Clock = std::chrono::steady_clock;
// Between two tries of the same work; a little apart, so that two benches
// that collided do not collide again in step.
void PauseBeforeRetry() { QThread::msleep(20 + QRandomGenerator::global()->bounded(30)); }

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

// Bound as text, never as NULL: Qt binds a null QString as NULL. The setup's
// name is the store's (UTF-8); what the device and the commands report
// (serials, messages, group names) is 8-bit text as the device holds it.
QString Text(const std::string& text) { return QString::fromStdString(text) + QLatin1String(""); }
QString DeviceText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())) + QLatin1String("");
}

// NULL for none, so that no empty serial links two units.
QVariant OptionalText(const std::string& text) {
  return text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(DeviceText(text));
}

QString GroupsText(const std::vector<TGroupResult>& groups) {
  QStringList parts;
  for (const TGroupResult& group : groups)
    parts << DeviceText(group.FLabel) + '=' + VerdictText(group.FPassed);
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
        ImageBefore(result.indexOf(QLatin1String("image_before"))),
        Station(result.indexOf(QLatin1String("station"))),
        Unit(result.indexOf(QLatin1String("unit"))),
        SerialBefore(result.indexOf(QLatin1String("serial_before"))) {}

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
    const QString verdict = query.value(Verdict).toString();
    row.Passed = verdict == VerdictText(true);
    row.Reserved = verdict == QLatin1String(kReservedVerdict);
    row.Message = query.value(Message).toString();
    row.DurationMs = query.value(DurationMs).toLongLong();
    row.ImageWritten = query.value(ImageWritten).toByteArray();
    row.BeforeState = query.value(BeforeState).toString();
    row.ImageBefore = query.value(ImageBefore).toByteArray();
    row.Station = query.value(Station).toString();
    row.Unit = query.value(Unit).toString();
    if (!query.isNull(SerialBefore)) row.SerialBefore = query.value(SerialBefore).toString();
    return row;
  }

  int Id, UtcMs, Utc, LocalTime, Bench, Operator, Setup, Command, Serial, VendorId, ProductId,
      Groups, Verdict, Message, DurationMs, ImageWritten, BeforeState, ImageBefore, Station, Unit,
      SerialBefore;
};

// The start of an SQLite database file.
constexpr char kSqliteMagic[] = "SQLite format 3";

// Why a path that is there is no file to open as a record: a folder, a FIFO
// (opening one waits for a writer forever), a device; empty for a file.
std::string NotAFile(const QString& path) {
  std::error_code error;
  const auto type =
      std::filesystem::status(std::filesystem::path(path.toStdU16String()), error).type();
  switch (type) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::not_found: return {};
    case std::filesystem::file_type::directory: return "a folder, not a file: name a file in it";
    case std::filesystem::file_type::fifo: return "a FIFO (a named pipe), not a file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block: return "a device, not a file";
    case std::filesystem::file_type::socket: return "a socket, not a file";
    default: return error ? error.message() : "not a regular file";
  }
}

// Only an SQLite file on this host is ever opened: anything else stays as it
// is. A file that is not there yet gets its folder.
bool CheckSqliteFile(const QString& path, std::string& reason) {
  const QFileInfo info(path);
  if (const std::string what = NotAFile(path); !what.empty()) {
    reason = "it is " + what;
    return false;
  }
  // SQLite's own files beside it must be files too.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (const std::string what = NotAFile(path + QLatin1String(suffix)); !what.empty()) {
      reason = "its file " +
               QDir::toNativeSeparators(info.fileName() + QLatin1String(suffix)).toStdString() +
               " is " + what;
      return false;
    }
  }
  // WAL's locks and shared memory do not reach from one host to another.
  if (const std::string share = platform::NetworkShareOf(path.toStdString()); !share.empty()) {
    reason = "it lies on a network share (" + share +
             "): an SQLite record needs every bench that writes it on one host; use a local"
             " file, or PostgreSQL for a line of benches";
    return false;
  }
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
  // Another thread's connection is only dropped: it is not this thread's to use.
  if (FThread == QThread::currentThread()) {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(FConnection);
}

bool TRecord::Open(std::string& reason) {
  if (FOpen && FThread == QThread::currentThread()) return true;
  // Another bench may be bringing the schema forward: wait for it.
  const Clock::time_point deadline = Clock::now() + FRetryWindow;
  for (;;) {
    Close();
    FThread = QThread::currentThread();
    FError = QSqlError();
    if (Connect(reason) && Migrate(reason)) break;
    Close();
    FAway = FError.isValid() && FDialect->IsAway(FError);
    if (!FDialect->IsTransient(FError) || Clock::now() >= deadline) {
      reason = DiskFull(reason);
      return false;
    }
    PauseBeforeRetry();
  }
  FOpen = true;
  return true;
}

bool TRecord::Answers(std::string& reason) {
  // A connection the server dropped while idle is only found by using it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Open(reason)) return false;
    if (Alive()) {
      FAway = false;
      return true;
    }
    const QSqlError error = QSqlDatabase::database(FConnection, false).lastError();
    reason = Failure(QStringLiteral("it does not answer"), error.text());
    Close();
  }
  FAway = true;
  return false;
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
    FError = db.lastError();
    // libpq says why over several indented lines: one line reads better.
    reason = FError.text().simplified().toStdString();
    return false;
  }
  if (FWaitBound.count() > 0) {
    QSqlQuery bound(db);
    for (const QString& statement : FDialect->Bounds(static_cast<int>(FWaitBound.count()))) {
      if (!bound.exec(statement)) {
        FError = bound.lastError();
        reason = FError.text().trimmed().toStdString();
        return false;
      }
    }
  }
  return true;
}

bool TRecord::Begin() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FDialect->Begin().isEmpty()) {
    if (db.transaction()) return true;
    FError = db.lastError();
    return false;
  }
  QSqlQuery query(db);
  if (query.exec(FDialect->Begin())) return true;
  FError = query.lastError();
  return false;
}

bool TRecord::Commit() {
  QSqlDatabase db = QSqlDatabase::database(FConnection, false);
  if (FDialect->Begin().isEmpty()) return db.commit() || Abort(db.lastError());
  QSqlQuery query(db);
  return query.exec(QStringLiteral("COMMIT")) || Abort(query.lastError());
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

bool TRecord::Abort(const QSqlError& error) {
  FError = error;
  Rollback();
  return false;
}

bool TRecord::Alive() {
  QSqlQuery probe(QSqlDatabase::database(FConnection, false));
  return probe.exec(QStringLiteral("SELECT 1"));
}

std::string TRecord::Failure(const QString& what, const QString& driverText) {
  // Queries may still hold the connection: the next Open drops and remakes it.
  FOpen = false;
  const QString text = driverText.trimmed();
  return DiskFull((text.isEmpty() ? what : what + QStringLiteral(": ") + text).toStdString());
}

std::string TRecord::DiskFull(const std::string& reason) const {
  // SQLite meets a full disk as an I/O error where it grows its shared
  // memory or its log: a full disk is named, lest a healthy file be taken
  // for a damaged one.
  if (FLocation.Type != RecordLocation::Kind::SQLite || !FDialect->IsAway(FError)) return reason;
  const std::optional<std::uint64_t> free = platform::FreeBytes(FLocation.Path.toStdString());
  constexpr std::uint64_t kTooLittle = 64 * 1024;
  if (!free || *free >= kTooLittle) return reason;
  return "the disk holding it is full (" + reason + ")";
}

bool TRecord::Attempt(const QString& what, const std::function<bool(bool again)>& work,
                      std::string& reason) {
  const Clock::time_point deadline = Clock::now() + FRetryWindow;
  bool reconnected = false;
  QSqlError lost;
  for (;;) {
    if (!Open(reason)) {
      // A new connection after a lost one: the loss is the reason.
      if (reconnected) reason = Failure(what, lost.text());
      return false;
    }
    FError = QSqlError();
    if (work(reconnected)) {
      FAway = false;
      return true;
    }
    const QSqlError error = FError;
    FAway = FDialect->IsAway(error);
    if (FDialect->IsTransient(error) && Clock::now() < deadline) {
      PauseBeforeRetry();
      continue;
    }
    // A server that went away mid-command, or closed this connection, gets
    // one new connection and the same work again.
    if (!reconnected && !Alive()) {
      reconnected = true;
      lost = error;
      Close();
      continue;
    }
    reason = Failure(what, error.text());
    return false;
  }
}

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

namespace {

// The values of kEntryColumns for an entry, with its verdict and message.
QVariantList EntryValues(const RecordEntry& entry, const QString& bench, const QString& user,
                         const QString& verdict, const QString& message) {
  const qint64 utcMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(entry.Started.time_since_epoch())
          .count();
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
  const QDateTime local = utc.toLocalTime();
  return {utcMs,
          utc.toString(Qt::ISODateWithMs),
          local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs),
          local.date().toString(Qt::ISODate),
          bench,
          user,
          Text(entry.Setup),
          QString::fromLatin1(CommandName(entry.Command)),
          DeviceText(entry.SerialNumber),
          OptionalInt(entry.VendorId),
          OptionalInt(entry.ProductId),
          GroupsText(entry.Groups),
          verdict,
          message,
          static_cast<qint64>(entry.DurationMs),
          OptionalBlob(Bytes(entry.ImageWritten)),
          Text(BeforeStateName(entry.BeforeState)),
          OptionalBlob(Bytes(entry.ImageBeforeData)),
          Text(entry.Station),
          Text(entry.Unit),
          OptionalText(entry.SerialBefore)};
}

QString InsertEntry() {
  QStringList columns, marks;
  for (const char* column : kEntryColumns) {
    columns << QLatin1String(column);
    marks << QStringLiteral("?");
  }
  return QStringLiteral("INSERT INTO vestra_records (%1) VALUES (%2) RETURNING id")
      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString UpdateEntry() {
  QStringList columns;
  for (const char* column : kEntryColumns)
    columns << QLatin1String(column) + QStringLiteral(" = ?");
  return QStringLiteral("UPDATE vestra_records SET %1 WHERE id = ?")
      .arg(columns.join(QStringLiteral(", ")));
}

void Bind(QSqlQuery& query, const QVariantList& values) {
  for (const QVariant& value : values) query.addBindValue(value);
}

// A Program with a serial and IDs had them reserved first.
bool HasReservation(const RecordEntry& entry) {
  return entry.Command == CommandKind::Program && !entry.SerialNumber.empty() && entry.VendorId &&
         entry.ProductId;
}

void BindKey(QSqlQuery& query, const RecordEntry& entry) {
  query.addBindValue(DeviceText(entry.SerialNumber));
  query.addBindValue(int{entry.VendorId.value_or(0)});
  query.addBindValue(int{entry.ProductId.value_or(0)});
}

}  // namespace

CommandRecord::Reservation TRecord::ReserveSerial(RecordEntry& entry, const SerialStep& at,
                                                  std::uint32_t steps, std::uint32_t& step,
                                                  std::string& reason) {
  // Steps looked at per query: a line's stations keep a few claimed ahead.
  constexpr std::uint32_t kWindow = 32;
  Reservation result = Reservation::Unavailable;
  RecordEntry claim = entry;
  std::uint32_t claimed = 0;
  const bool done = Attempt(
      QStringLiteral("the serial number cannot be reserved"),
      [&](bool) {
        if (!Begin()) return false;
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (!entry.Unit.empty()) {
          // The unit's own reservation, made by an attempt whose answer was
          // lost: a second one would leave it without a result for good.
          QSqlQuery own(db);
          if (!own.prepare(QStringLiteral(
                  "SELECT s.serial FROM vestra_records r JOIN vestra_serials s ON s.serial = "
                  "r.serial"
                  " AND s.vendor_id = r.vendor_id AND s.product_id = r.product_id AND s.record_id "
                  "= "
                  "r.id"
                  " WHERE r.unit = ? AND r.command = 'Program' AND s.state = 'reserved'"
                  " AND s.vendor_id = ? AND s.product_id = ?")))
            return Abort(own.lastError());
          own.addBindValue(Text(entry.Unit));
          own.addBindValue(int{entry.VendorId.value_or(0)});
          own.addBindValue(int{entry.ProductId.value_or(0)});
          if (!own.exec()) return Abort(own.lastError());
          if (own.next()) {
            const QByteArray serial = own.value(0).toString().toLatin1();
            own.finish();
            Rollback();
            const std::string text(serial.constData(), static_cast<std::size_t>(serial.size()));
            claimed = 0;
            for (std::uint32_t k = 0; k < steps; ++k) {
              at(k, claim);
              if (claim.SerialNumber == text) {
                claimed = k;
                break;
              }
            }
            claim.SerialNumber = text;
            result = Reservation::Reserved;
            return true;
          }
        }
        QSqlQuery taken(db), insert(db), row(db), link(db);
        if (!insert.prepare(QStringLiteral(
                "INSERT INTO vestra_serials (serial, vendor_id, product_id, state, reserved_utc_ms,"
                " bench) VALUES (?, ?, ?, 'reserved', ?, ?) ON CONFLICT DO NOTHING")))
          return Abort(insert.lastError());
        for (std::uint32_t first = 0; first < steps; first += kWindow) {
          const std::uint32_t count = std::min(kWindow, steps - first);
          std::vector<RecordEntry> candidates(count, entry);
          QStringList marks;
          for (std::uint32_t i = 0; i < count; ++i) {
            at(first + i, candidates[i]);
            marks << QStringLiteral("?");
          }
          // What the others hold of these steps, read at once; a claim made
          // since is still caught by the key.
          if (!taken.prepare(QStringLiteral("SELECT serial FROM vestra_serials WHERE vendor_id = ?"
                                            " AND product_id = ? AND serial IN (%1)")
                                 .arg(marks.join(QStringLiteral(", ")))))
            return Abort(taken.lastError());
          taken.addBindValue(int{entry.VendorId.value_or(0)});
          taken.addBindValue(int{entry.ProductId.value_or(0)});
          for (const RecordEntry& candidate : candidates)
            taken.addBindValue(DeviceText(candidate.SerialNumber));
          if (!taken.exec()) return Abort(taken.lastError());
          QSet<QString> held;
          while (taken.next()) held.insert(taken.value(0).toString());
          taken.finish();
          for (std::uint32_t i = 0; i < count; ++i) {
            const RecordEntry& candidate = candidates[i];
            if (held.contains(DeviceText(candidate.SerialNumber))) continue;
            BindKey(insert, candidate);
            insert.addBindValue(QDateTime::currentMSecsSinceEpoch());
            insert.addBindValue(FBench);
            if (!insert.exec()) return Abort(insert.lastError());
            if (insert.numRowsAffected() != 1) continue;
            // The Program is in the record from now on, without a result yet.
            if (!row.prepare(InsertEntry())) return Abort(row.lastError());
            Bind(row,
                 EntryValues(candidate, FBench, FOperator, QString::fromLatin1(kReservedVerdict),
                             QString::fromLatin1(kReservedMessage)));
            if (!row.exec() || !row.next()) return Abort(row.lastError());
            const qint64 id = row.value(0).toLongLong();
            row.finish();
            if (!link.prepare(QStringLiteral(
                    "UPDATE vestra_serials SET record_id = ? WHERE serial = ? AND vendor_id = ?"
                    " AND product_id = ?")))
              return Abort(link.lastError());
            link.addBindValue(id);
            BindKey(link, candidate);
            if (!link.exec()) return Abort(link.lastError());
            if (!Commit()) return false;
            claim = candidate;
            claimed = first + i;
            result = Reservation::Reserved;
            return true;
          }
        }
        Rollback();
        result = Reservation::Taken;
        return true;
      },
      reason);
  if (!done) return Reservation::Unavailable;
  if (result == Reservation::Reserved) {
    entry.SerialNumber = claim.SerialNumber;
    entry.ImageWritten = claim.ImageWritten;
    step = claimed;
  }
  return result;
}

bool TRecord::Add(const RecordEntry& entry, std::string& reason) {
  const QVariantList values =
      EntryValues(entry, FBench, FOperator, VerdictText(entry.Passed), DeviceText(entry.Message));
  return Attempt(
      QStringLiteral("the record cannot be written"),
      [&](bool again) {
        if (!Begin()) return false;
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (!entry.Unit.empty()) {
          // Sent before, its answer lost, or spooled and sent by another run.
          QSqlQuery done(db);
          if (!done.prepare(
                  QStringLiteral("SELECT 1 FROM vestra_records WHERE unit = ? AND command = ?"
                                 " AND verdict <> '%1'")
                      .arg(QLatin1String(kReservedVerdict))))
            return Abort(done.lastError());
          done.addBindValue(values[19]);
          done.addBindValue(values[7]);
          if (!done.exec()) return Abort(done.lastError());
          if (done.next()) {
            done.finish();
            return Commit();
          }
        }
        // A Program's reservation is its row already: the result completes it.
        std::optional<qint64> id;
        if (HasReservation(entry)) {
          QSqlQuery find(db);
          if (!find.prepare(QStringLiteral(
                  "SELECT record_id FROM vestra_serials WHERE serial = ? AND vendor_id = ?"
                  " AND product_id = ?")))
            return Abort(find.lastError());
          BindKey(find, entry);
          if (!find.exec()) return Abort(find.lastError());
          if (find.next() && !find.isNull(0)) id = find.value(0).toLongLong();
        } else if (again) {
          // The lost connection may have taken the commit with it, not the row.
          QSqlQuery find(db);
          if (!find.prepare(QStringLiteral(
                  "SELECT id FROM vestra_records WHERE utc_ms = ? AND bench = ? AND operator = ?"
                  " AND command = ? AND serial = ? AND duration_ms = ?")))
            return Abort(find.lastError());
          for (int column : {0, 4, 5, 7, 8, 14}) find.addBindValue(values[column]);
          if (!find.exec()) return Abort(find.lastError());
          if (find.next()) return Commit();
        }
        QSqlQuery write(db);
        if (!write.prepare(id ? UpdateEntry() : InsertEntry())) return Abort(write.lastError());
        Bind(write, values);
        if (id) write.addBindValue(*id);
        if (!write.exec()) return Abort(write.lastError());
        if (!id) {
          if (!write.next()) return Abort(write.lastError());
          id = write.value(0).toLongLong();
        }
        write.finish();
        if (HasReservation(entry)) {
          QSqlQuery settle(db);
          if (!settle.prepare(QStringLiteral(
                  "UPDATE vestra_serials SET state = ?, record_id = ? WHERE serial = ?"
                  " AND vendor_id = ? AND product_id = ? AND state = 'reserved'")))
            return Abort(settle.lastError());
          settle.addBindValue(entry.Passed ? QStringLiteral("programmed")
                                           : QStringLiteral("failed"));
          settle.addBindValue(*id);
          BindKey(settle, entry);
          if (!settle.exec()) return Abort(settle.lastError());
        }
        return Commit();
      },
      reason);
}

namespace {

// The WHERE clause for a filter, from fixed pieces; the values are bound.
QString FilterClause(const RecordFilter& filter, const SqlDialect& dialect, QVariantList& values) {
  QStringList conditions;
  // A unit's or a serial's few rows are always the narrowest index: the other
  // columns then stay off theirs.
  const char* narrowest = !filter.Unit.isEmpty()           ? "unit"
                          : !filter.SerialNumber.isEmpty() ? "serial"
                                                           : nullptr;
  auto equals = [&](const char* column) {
    const QString name = QLatin1String(column);
    return narrowest && qstrcmp(column, narrowest) != 0 ? dialect.Unindexed(name)
                                                        : name + QStringLiteral(" = ?");
  };
  for (const auto& [column, value] :
       {std::pair{"serial", &filter.SerialNumber}, std::pair{"setup", &filter.Setup},
        std::pair{"station", &filter.Station}, std::pair{"unit", &filter.Unit}}) {
    if (value->isEmpty()) continue;
    conditions << equals(column);
    values << *value;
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
    values << (filter.Result == RecordFilter::Verdict::Reserved
                   ? QString::fromLatin1(kReservedVerdict)
                   : VerdictText(filter.Result == RecordFilter::Verdict::Pass));
  }
  return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(" AND ");
}

}  // namespace

bool TRecord::ForEach(const RecordFilter& filter,
                      const std::function<void(const RecordRow&)>& visit, std::string& reason) {
  QVariantList values;
  QString text = QStringLiteral("SELECT %1 FROM vestra_records").arg(RowColumnList()) +
                 FilterClause(filter, *FDialect, values) +
                 QStringLiteral(" ORDER BY utc_ms DESC, id DESC");
  if (filter.Limit > 0) text += QStringLiteral(" LIMIT %1").arg(filter.Limit);
  const QString what = QStringLiteral("the record cannot be read");
  std::optional<QSqlQuery> query;
  if (!Attempt(
          what,
          [&](bool) {
            query.emplace(QSqlDatabase::database(FConnection, false));
            query->setForwardOnly(true);
            query->prepare(text);
            Bind(*query, values);
            if (query->exec()) return true;
            FError = query->lastError();
            query.reset();
            return false;
          },
          reason))
    return false;
  // Rows already visited are not visited again: a failure from here on is final.
  const RowColumns columns(query->record());
  while (query->next()) visit(columns.Read(*query));
  if (query->lastError().type() != QSqlError::NoError) {
    reason = Failure(what, query->lastError().text());
    return false;
  }
  return true;
}

bool TRecord::Query(const RecordFilter& filter, std::vector<RecordRow>& rows, std::string& reason) {
  rows.clear();
  return ForEach(
      filter, [&rows](const RecordRow& row) { rows.push_back(row); }, reason);
}

bool TRecord::Setups(QStringList& setups, std::string& reason) {
  return Names("setup", setups, reason);
}

bool TRecord::Stations(QStringList& stations, std::string& reason) {
  return Names("station", stations, reason);
}

bool TRecord::Names(const char* column, QStringList& names, std::string& reason) {
  // One index step per name instead of a walk over every record: each row
  // finds the next name after the one before.
  const QString text =
      QStringLiteral(
          "WITH RECURSIVE names(name) AS (SELECT MIN(%1) FROM vestra_records WHERE %1 > ''"
          " UNION ALL SELECT (SELECT MIN(%1) FROM vestra_records WHERE %1 > names.name)"
          " FROM names WHERE names.name IS NOT NULL)"
          " SELECT name FROM names WHERE name IS NOT NULL ORDER BY name")
          .arg(QLatin1String(column));
  return Attempt(
      QStringLiteral("the record cannot be read"),
      [&](bool) {
        names.clear();
        QSqlQuery query(QSqlDatabase::database(FConnection, false));
        query.setForwardOnly(true);
        if (!query.exec(text)) {
          FError = query.lastError();
          return false;
        }
        while (query.next()) names << query.value(0).toString();
        FError = query.lastError();
        return FError.type() == QSqlError::NoError;
      },
      reason);
}

bool TRecord::Read(const std::function<bool(QSqlDatabase& db, QSqlError& error)>& work,
                   std::string& reason) {
  return Attempt(
      QStringLiteral("the record cannot be read"),
      [&](bool) {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        QSqlError error;
        if (work(db, error)) return true;
        FError = error;
        return false;
      },
      reason);
}

bool TRecord::DayCounts(const QDate& day, int& passed, int& failed, std::string& reason) {
  return Attempt(
      QStringLiteral("the record cannot be read"),
      [&](bool) {
        passed = failed = 0;
        QSqlQuery query(QSqlDatabase::database(FConnection, false));
        query.prepare(QStringLiteral(
            "SELECT verdict, COUNT(*) FROM vestra_records WHERE bench = ? AND local_date = ?"
            " GROUP BY verdict"));
        query.addBindValue(FBench);
        query.addBindValue(day.toString(Qt::ISODate));
        if (!query.exec()) {
          FError = query.lastError();
          return false;
        }
        // A reservation without its result is neither.
        while (query.next()) {
          const QString verdict = query.value(0).toString();
          if (verdict == VerdictText(true)) passed = query.value(1).toInt();
          if (verdict == VerdictText(false)) failed = query.value(1).toInt();
        }
        FError = query.lastError();
        return FError.type() == QSqlError::NoError;
      },
      reason);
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
