// The production record through Qt SQL: every finished device command as one
// row, and the serial numbers Program reserved. SQLite (WAL, one transaction
// per record) or PostgreSQL, with one schema and forward migrations.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "commands/CommandRecord.h"
#include "record/RecordLocation.h"

namespace vestra {

// One recorded command as History shows it.
struct RecordRow {
  qint64 Id = 0;
  qint64 UtcMs = 0;
  QString Utc;        // ISO 8601, UTC
  QString LocalTime;  // ISO 8601 with the bench's offset
  QString Bench;
  QString Operator;
  QString Setup;
  QString Command;
  QString SerialNumber;
  std::optional<int> VendorId;
  std::optional<int> ProductId;
  QString Groups;  // "CTS Test=PASS;DSR Test=FAIL;..."
  bool Passed = false;
  QString Message;
  qint64 DurationMs = 0;
  QByteArray ImageWritten;  // empty when none
  QString BeforeState;      // "", "read", "erased", "unreadable"
  QByteArray ImageBefore;
};

struct RecordFilter {
  enum class Verdict { Any, Pass, Fail };
  QString SerialNumber;  // exact, when not empty
  QString Setup;         // exact, when not empty
  QDate From;            // local dates, inclusive; invalid: open
  QDate To;
  Verdict Result = Verdict::Any;
  int Limit = 1000;  // newest first; 0: all
};

class TRecord : public CommandRecord {
 public:
  explicit TRecord(const RecordLocation& location);
  ~TRecord() override;
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  // Connects and brings the schema up to date, creating it in an empty
  // record. A file that is not an SQLite database or holds another program's
  // tables is left as it was. Called again after a failure, it retries.
  bool Open(QString& reason);
  bool IsOpen() const;
  void Close();

  Reservation ReserveSerial(const std::string& serial, std::uint16_t vendorId,
                            std::uint16_t productId, std::string& reason) override;
  bool Add(const CommandResult& result, std::string& reason) override;
  std::string Name() const override;

  const RecordLocation& Location() const { return FLocation; }
  // Who records: the host name and the OS user, unless set otherwise.
  QString Bench() const { return FBench; }
  void SetBench(const QString& bench) { FBench = bench; }
  void SetOperator(const QString& name) { FOperator = name; }

  // History: the rows the filter lets through, newest first.
  bool Query(const RecordFilter& filter, std::vector<RecordRow>& rows, QString& reason);
  // Every row the filter lets through (its limit ignored), newest first, one at a time.
  bool ForEach(const RecordFilter& filter, const std::function<void(const RecordRow&)>& visit,
               QString& reason);
  bool Setups(QStringList& setups, QString& reason);
  // PASS and FAIL records of this bench on the given local day.
  bool DayCounts(const QDate& day, int& passed, int& failed, QString& reason);

  // The schema version this program writes.
  static int SchemaVersion();

 private:
  bool OpenSqlite(QString& reason);
  bool OpenPostgres(QString& reason);
  bool Migrate(QString& reason);
  bool Begin(QString& error);
  bool Commit();
  void Rollback();
  // A lost server connection is dropped, so the next command reconnects.
  QString Failure(const QString& what, const QString& driverText);

  RecordLocation FLocation;
  QString FConnection;
  QString FBench;
  QString FOperator;
  bool FOpen = false;
};

// The rows as CSV: a header line, then one line per row.
bool WriteCsv(TRecord& record, const RecordFilter& filter, QIODevice& out, QString& reason);
QString CsvHeader();
QString CsvLine(const RecordRow& row);

}  // namespace vestra
