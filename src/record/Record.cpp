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
#include "record/RecordSql.h"
#include "record/SqlDialect.h"

namespace vestra {

using namespace recordsql;

namespace {

QAtomicInt gConnectionCount;

using Clock = std::chrono::steady_clock;
// Between two tries of the same work; a little apart, so that two benches
// that collided do not collide again in step.
void PauseBeforeRetry() { QThread::msleep(20 + QRandomGenerator::global()->bounded(30)); }

QString OperatorName() {
  for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
    const QString name = qEnvironmentVariable(variable);
    if (!name.isEmpty()) return name;
  }
  return QDir::home().dirName();
}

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

TRecord::TRecord(const RecordLocation& location)
    : FLocation(location),
      FDialect(&TSqlDialect::Of(location.Type)),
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

}  // namespace vestra
