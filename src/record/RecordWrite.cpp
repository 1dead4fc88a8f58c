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

QString GroupsText(const std::vector<GroupResult>& groups) {
  QStringList parts;
  for (const GroupResult& group : groups)
    parts << DeviceText(group.Label) + '=' + VerdictText(group.Passed);
  return parts.join(';') + QLatin1String("");
}

}  // namespace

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
          Text(entry.UnitId),
          OptionalText(entry.SerialNumberBefore)};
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

TCommandRecord::Reservation TRecord::ReserveSerial(RecordEntry& entry, const SerialStep& at,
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
        if (!entry.UnitId.empty()) {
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
          own.addBindValue(Text(entry.UnitId));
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
        if (!entry.UnitId.empty()) {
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

}  // namespace vestra
