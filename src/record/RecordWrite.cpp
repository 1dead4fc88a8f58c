/*
 * Writes commands to the record in two stages: ReserveSerial claims a free serial for a Program,
 * and Add stores a command's result. A claim is a row in vestra_serials, whose primary key keeps
 * two benches from holding the same serial and IDs, linked by record_id to a RESERVED row in
 * vestra_records that Add later completes. Both methods do their work in one transaction inside
 * Attempt. An attempt may follow one that committed but whose answer was lost, so both look for
 * what is already written before they write.
 */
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

// One mark per column, so the values must be bound in the order of EntryColumns(). RETURNING makes
// the insert yield a row: the caller has to call next() to read the new id.
QString InsertEntry() {
  const QStringList columns = EntryColumns();
  const QStringList marks(columns.size(), QStringLiteral("?"));
  return QStringLiteral("INSERT INTO vestra_records (%1) VALUES (%2) RETURNING id")
      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The id's mark comes after those of the columns, so the id is bound last.
QString UpdateEntry() {
  QStringList columns;
  for (const QString& column : EntryColumns()) columns << column + QStringLiteral(" = ?");
  return QStringLiteral("UPDATE vestra_records SET %1 WHERE id = ?")
      .arg(columns.join(QStringLiteral(", ")));
}

// A Program with a serial and IDs had them reserved first.
bool HasReservation(const RecordEntry& entry) {
  // The IDs are tested for being there, not for their value: an ID of 0 still counts. Add asks
  // this twice, to find the reserved row and to settle the serial.
  return entry.Command == CommandKind::Program && !entry.SerialNumber.empty() && entry.VendorId &&
         entry.ProductId;
}

// Binds serial, vendor ID and product ID, in that order, at the next three free marks. A statement
// using it must name the three together in this order, with its other values bound before or after
// to match. A missing ID becomes 0, as the key's columns are NOT NULL.
void BindKey(QSqlQuery& query, const RecordEntry& entry) {
  query.addBindValue(DeviceText(entry.SerialNumber));
  query.addBindValue(int{entry.VendorId.value_or(0)});
  query.addBindValue(int{entry.ProductId.value_or(0)});
}

}  // namespace

// Tries the steps in order and claims the first whose serial is free. Reserved fills in the
// entry's serial and image and the step; Taken means that no step was free, and Unavailable that
// the database could not answer. In the last two cases entry and step stay as they were.
TCommandRecord::Reservation TRecord::ReserveSerial(RecordEntry& entry, const SerialStep& at,
                                                   std::uint32_t steps, std::uint32_t& step,
                                                   std::string& reason) {
  // Steps looked at per query: a line's stations keep a few claimed ahead.
  constexpr std::uint32_t kWindow = 32;
  Reservation result = Reservation::Unavailable;
  // A working copy, so that entry changes only once the claim is certain.
  RecordEntry claim = entry;
  std::uint32_t claimed = 0;
  const bool done = Attempt(
      QStringLiteral("the serial number cannot be reserved"),
      [&](bool) {
        if (!Begin()) return false;
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (!entry.UnitId.empty()) {
          // The unit's own reservation, made by an attempt whose answer was
          // lost: a second one would leave it without a result for good.
          QSqlQuery own(db);
          // The join through record_id accepts a serial only while it is linked to this unit's own
          // row, and the state leaves out one that already has its result.
          if (!own.prepare(QStringLiteral(
                  "SELECT s.serial FROM vestra_records r JOIN vestra_serials s ON s.serial = "
                  "r.serial"
                  " AND s.vendor_id = r.vendor_id AND s.product_id = r.product_id AND s.record_id "
                  "= "
                  "r.id"
                  " WHERE r.unit = ? AND r.command = 'Program' AND s.state = 'reserved'"
                  " AND s.vendor_id = ? AND s.product_id = ?")))
            return Abort(own.lastError());
          own.addBindValue(Text(entry.UnitId));
          own.addBindValue(int{entry.VendorId.value_or(0)});
          own.addBindValue(int{entry.ProductId.value_or(0)});
          if (!own.exec()) return Abort(own.lastError());
          if (own.next()) {
            // Back to the 8-bit form the entries hold, so that the comparison below is byte for
            // byte.
            const QByteArray serial = own.value(0).toString().toLatin1();
            own.finish();
            // The search wrote nothing, so there is nothing to commit.
            Rollback();
            const std::string text(serial.constData(), static_cast<std::size_t>(serial.size()));
            claimed = 0;
            // The database knows the serial but not its step, so the steps are replayed until one
            // gives that serial; claim then holds what that step made of it.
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
        // With 40 steps the first pass takes 0 to 31 and the second 32 to 39, where count is 8.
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
            // The statement is prepared once and bound afresh for each candidate: key, time,
            // bench, in the order of its marks.
            BindKey(insert, candidate);
            insert.addBindValue(QDateTime::currentMSecsSinceEpoch());
            insert.addBindValue(FBench);
            if (!insert.exec()) return Abort(insert.lastError());
            // Another bench took the key after the read above. The conflict is no error, it just
            // inserts no row, and the next step is tried.
            if (insert.numRowsAffected() != 1) continue;
            // The Program is in the record from now on, without a result yet.
            if (!row.prepare(InsertEntry())) return Abort(row.lastError());
            Bind(row,
                 EntryValues(candidate, FBench, FOperator, QString::fromLatin1(kReservedVerdict),
                             QString::fromLatin1(kReservedMessage)));
            if (!row.exec() || !row.next()) return Abort(row.lastError());
            const qint64 id = row.value(0).toLongLong();
            // Releases the RETURNING result before the next statement and the commit.
            row.finish();
            if (!link.prepare(QStringLiteral(
                    "UPDATE vestra_serials SET record_id = ? WHERE serial = ? AND vendor_id = ?"
                    " AND product_id = ?")))
              return Abort(link.lastError());
            link.addBindValue(id);
            BindKey(link, candidate);
            if (!link.exec()) return Abort(link.lastError());
            // Serial, record row and link become visible together. The claim is noted only after
            // this, so a failed commit never reports a serial as reserved.
            if (!Commit()) return false;
            claim = candidate;
            claimed = first + i;
            result = Reservation::Reserved;
            return true;
          }
        }
        // No insert took effect on the way here, as one that does leads to a return. Taken is an
        // answer and not a failure, hence true.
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
  // Made once, outside the attempts, so that each sends the same values; the search for an earlier
  // attempt's row compares them.
  const QVariantList values =
      EntryValues(entry, FBench, FOperator, VerdictText(entry.Passed), DeviceText(entry.Message));
  return Attempt(
      QStringLiteral("the record cannot be written"),
      [&](bool again) {
        if (!Begin()) return false;
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (!entry.UnitId.empty()) {
          // Sent before, its answer lost, or spooled and sent by another run.
          QSqlQuery done(db);
          // A RESERVED row does not count as done, or the reservation would never get its result.
          if (!done.prepare(
                  QStringLiteral("SELECT 1 FROM vestra_records WHERE unit = ? AND command = ?"
                                 " AND verdict <> '%1'")
                      .arg(QLatin1String(kReservedVerdict))))
            return Abort(done.lastError());
          done.addBindValue(EntryValue(values, "unit"));
          done.addBindValue(EntryValue(values, "command"));
          if (!done.exec()) return Abort(done.lastError());
          if (done.next()) {
            done.finish();
            // The result is already stored: the transaction ends with nothing written, and the
            // caller is told it succeeded.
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
          // Without a serial row, or with a NULL record_id, id stays empty and the result is
          // inserted as a new row.
          if (find.next() && !find.isNull(0)) id = find.value(0).toLongLong();
        } else if (again) {
          // The lost connection may have taken the commit with it, not the row.
          QSqlQuery find(db);
          // The row an earlier attempt wrote is the same in these columns.
          const char* const same[] = {"utc_ms",  "bench",  "operator",
                                      "command", "serial", "duration_ms"};
          QStringList conditions;
          for (const char* column : same)
            conditions << QLatin1String(column) + QStringLiteral(" = ?");
          if (!find.prepare(QStringLiteral("SELECT id FROM vestra_records WHERE ") +
                            conditions.join(QStringLiteral(" AND "))))
            return Abort(find.lastError());
          // Walks the same array as the conditions, so each value meets its own column's mark.
          for (const char* column : same) find.addBindValue(EntryValue(values, column));
          if (!find.exec()) return Abort(find.lastError());
          if (find.next()) return Commit();
        }
        QSqlQuery write(db);
        if (!write.prepare(id ? UpdateEntry() : InsertEntry())) return Abort(write.lastError());
        // Both statements name the columns in the order of EntryColumns(), so the same values fit
        // either; only the update takes an id after them.
        Bind(write, values);
        if (id) write.addBindValue(*id);
        if (!write.exec()) return Abort(write.lastError());
        // An insert's new id is needed below to link the serial to its record.
        if (!id) {
          if (!write.next()) return Abort(write.lastError());
          id = write.value(0).toLongLong();
        }
        write.finish();
        if (HasReservation(entry)) {
          QSqlQuery settle(db);
          // Only a serial still reserved is settled; one settled before keeps its state, and
          // matching no row is not an error.
          if (!settle.prepare(QStringLiteral(
                  "UPDATE vestra_serials SET state = ?, record_id = ? WHERE serial = ?"
                  " AND vendor_id = ? AND product_id = ? AND state = 'reserved'")))
            return Abort(settle.lastError());
          // A failed Program's serial keeps its row, and ReserveSerial looks for serials whatever
          // their state, so it is not given out again for the same IDs.
          settle.addBindValue(entry.Passed ? QStringLiteral("programmed")
                                           : QStringLiteral("failed"));
          settle.addBindValue(*id);
          BindKey(settle, entry);
          if (!settle.exec()) return Abort(settle.lastError());
        }
        // The result and the serial's new state are stored together or not at all.
        return Commit();
      },
      reason);
}

}  // namespace vestra
