// The production record through Qt SQL: every finished device command as one
// row, and the serial numbers Program reserved. SQLite (WAL, one transaction
// per record) or PostgreSQL, with one schema and forward migrations. Every
// call that can fail says why in a std::string (UTF-8), as TCommandRecord does.
#pragma once

#include <QDate>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "commands/CommandRecord.h"
#include "record/RecordLocation.h"
#include "record/RecordRow.h"

namespace vestra {

class TSqlDialect;

struct RecordFilter {
  enum class Verdict { Any, Pass, Fail, Reserved };
  QString SerialNumber;  // exact, when not empty
  QString Setup;         // exact, when not empty
  QString Station;       // exact, when not empty
  QString UnitId;        // exact, when not empty: the steps of one unit
  QDate From;            // local dates, inclusive; invalid: open
  QDate To;
  Verdict Result = Verdict::Any;
  int Limit = 1000;  // newest first; 0: all
};

// One TRecord serves one thread at a time, on a Qt SQL connection of its own
// (Qt's connections belong to the thread that made them): each station's
// thread has its own TRecord, on the same location. Used from another thread
// than the one that opened it, it makes its connection anew there.
class TRecord : public TCommandRecord {
 public:
  explicit TRecord(const RecordLocation& location);
  ~TRecord() override;
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  // Connects and brings the schema up to date, creating it in an empty
  // record. A file that is not an SQLite database or holds another program's
  // tables is left as it was. Called again after a failure, it retries.
  bool Open(std::string& reason);
  bool IsOpen() const;
  void Close();

  using TCommandRecord::ReserveSerial;
  Reservation ReserveSerial(RecordEntry& entry, const SerialStep& at, std::uint32_t steps,
                            std::uint32_t& step, std::string& reason) override;
  // A station's entry (one with a unit id) whose unit has that command's
  // result already is taken as added: a result sent again, after its answer
  // was lost or from a spool, is recorded once.
  bool Add(const RecordEntry& entry, std::string& reason) override;
  std::string Name() const override;
  bool Away() const override { return FAway; }
  // Connects if it must, and asks the database something.
  bool Answers(std::string& reason) override;

  // How long a write waits for a database that another bench keeps busy (an
  // SQLite file's lock, a transaction PostgreSQL could not serialise with
  // another's) before it fails: longer than the longest schema migration.
  static constexpr std::chrono::milliseconds kRetryWindow{60000};
  void SetRetryWindow(std::chrono::milliseconds window) { FRetryWindow = window; }
  // How long one statement or one lock wait may take on a server, from the
  // next connection on (0: as long as the server lets it); past it the call
  // fails as a record that is away. A station bounds its waits, so that a
  // transaction left open elsewhere pauses the line rather than hanging it.
  void SetWaitBound(std::chrono::milliseconds bound) { FWaitBound = bound; }

  const RecordLocation& Location() const { return FLocation; }
  // Who records: the host name and the OS user, unless set otherwise.
  QString Bench() const { return FBench; }
  QString Operator() const { return FOperator; }
  void SetBench(const QString& bench) { FBench = bench; }
  void SetOperator(const QString& name) { FOperator = name; }

  // History: the rows the filter lets through, newest first, up to its limit.
  bool Query(const RecordFilter& filter, std::vector<RecordRow>& rows, std::string& reason);
  // The same rows one at a time, without keeping them: up to the filter's
  // limit, every one with a limit of 0.
  bool ForEach(const RecordFilter& filter, const std::function<void(const RecordRow&)>& visit,
               std::string& reason);
  // The setups and the stations that records name, for a filter to offer.
  bool Setups(QStringList& setups, std::string& reason);
  bool Stations(QStringList& stations, std::string& reason);
  // Runs work on this record's connection, retried as every read is: for
  // the report's own SQL over the record's tables. work says why it failed
  // in error.
  bool Read(const std::function<bool(QSqlDatabase& db, QSqlError& error)>& work,
            std::string& reason);
  // PASS and FAIL records of this bench on the given local day.
  bool DayCounts(const QDate& day, int& passed, int& failed, std::string& reason);

  // The schema version this program writes.
  static int SchemaVersion();

 private:
  bool Connect(std::string& reason);
  bool Migrate(std::string& reason);
  // The distinct non-empty values of one of the record's columns, in order.
  bool Names(const char* column, QStringList& names, std::string& reason);
  // Runs work, then again after a failure that may go away: a busy database
  // or a serialization failure until the retry window ends, a lost connection
  // once on a new one. work learns whether an attempt before it may have
  // committed (its connection was lost).
  bool Attempt(const QString& what, const std::function<bool(bool again)>& work,
               std::string& reason);
  bool Alive();
  bool Begin();
  bool Commit();
  void Rollback();
  bool Abort(const QSqlError& error);
  // Says why, and drops the connection, so the next command reconnects.
  std::string Failure(const QString& what, const QString& driverText);
  // The reason, saying so when the last failure came from a full disk.
  std::string DiskFull(const std::string& reason) const;

  RecordLocation FLocation;
  const TSqlDialect* FDialect;
  QString FConnection;
  QString FBench;
  QString FOperator;
  bool FOpen = false;
  const void* FThread = nullptr;  // the thread the connection belongs to
  std::chrono::milliseconds FRetryWindow = kRetryWindow;
  std::chrono::milliseconds FWaitBound{0};
  bool FAway = false;  // the last call failed because the record is away
  QSqlError FError;    // the last step's failure
};

// Every row the filter lets through (its limit ignored) as CSV: a header
// line, then one line per row, each ended by CR LF.
bool WriteCsv(TRecord& record, const RecordFilter& filter, QIODevice& out, std::string& reason);

}  // namespace vestra
