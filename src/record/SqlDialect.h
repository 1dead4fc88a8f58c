// The SQL that differs between the record's two databases, in one object
// chosen when a record opens: Qt's driver and the connection, the words of the
// schema, how a write transaction starts, what a database must hold to be the
// record's, and the expressions vestra-benchmark generates a year of rows with.
// Nothing here comes from input.
#pragma once

#include <QString>
#include <QStringList>

#include "record/RecordLocation.h"

class QSqlDatabase;
class QSqlError;

namespace vestra {

class TSqlDialect {
 public:
  virtual ~TSqlDialect() = default;

  // The dialect of a kind of record.
  static const TSqlDialect& Of(RecordLocation::Kind kind);

  // Qt's driver, and why there is no record when it is not installed.
  virtual QString Driver() const = 0;
  virtual QString MissingDriver() const = 0;
  // Sets up a connection added under Driver() for the location; the password
  // is never part of it.
  virtual void Configure(QSqlDatabase& db, const RecordLocation& location) const = 0;

  // A schema statement with {ID}, {I64} and {BLOB} in this dialect's words.
  virtual QString Schema(const char* statement) const = 0;
  // The statement that starts a transaction that writes; empty where the
  // driver's own transaction() does, with its commit() and rollback().
  virtual QString Begin() const = 0;
  // Lists the tables among which the record's own are found.
  virtual QString Tables() const = 0;
  // Whether the database is the record's alone (an SQLite file): another
  // program's tables there make it foreign, and a failure to list them means
  // it is damaged. A server's database may hold other tables.
  virtual bool WholeDatabase() const = 0;
  // Statements run once the database is known to be the record's.
  virtual QStringList Settings() const = 0;
  // Run first in the migration's transaction: holds other benches off while
  // the schema changes, and lets the migration see what the bench before it
  // committed whatever the database's default isolation; empty where Begin()
  // holds them off already.
  virtual QStringList MigrationLock() const = 0;
  // A failure that goes away when the same work is tried again: a database
  // busy with another writer, or a transaction the server could not
  // serialise with another.
  virtual bool IsTransient(const QSqlError& error) const = 0;
  // A failure of a record that is away rather than one that refused: it
  // cannot be reached, refuses connections (too many clients, shutting down,
  // no such database), a lock or a statement outlasted its bound, the disk is
  // full. A line pauses for it, and its results wait in a spool.
  virtual bool IsAway(const QSqlError& error) const = 0;
  // The disk (or the server's) holding the record is full.
  virtual bool IsFull(const QSqlError& error) const = 0;
  // Statements that bound, on a new connection, how long one lock wait may
  // take (and a statement, three times that); empty where the driver's busy
  // time-out and the retry window bound them.
  virtual QStringList Bounds(int milliseconds) const = 0;
  // UTC text "YYYY-MM-DDTHH:MM:SS.mmm" and date of milliseconds since the epoch.
  virtual QString UtcText(const QString& ms) const = 0;
  virtual QString UtcDate(const QString& ms) const = 0;
  // "column = ?" that does not pick the column's index: where a narrower one
  // is known and the database keeps no statistics to see it.
  virtual QString Unindexed(const QString& column) const = 0;

  // ---- Generating rows in SQL (vestra-benchmark) ----
  // The numbers first..last as a column i: With goes before the statement,
  // From is the row source.
  struct Numbers {
    QString With;
    QString From;
  };
  virtual Numbers Count(qint64 first, qint64 last) const = 0;
  // A number below 2^24 as six upper-case hex digits.
  virtual QString Hex6(const QString& value) const = 0;
  // 128 bytes of noise; the seed is used where the database has no random bytes.
  virtual QString Noise128(const QString& seed) const = 0;
  // Around a bulk load: the durability a load may go without, and the
  // statistics a server's autovacuum would have gathered on a table that old.
  virtual QStringList BeforeBulkLoad() const = 0;
  virtual QStringList AfterBulkLoad() const = 0;
};

}  // namespace vestra
