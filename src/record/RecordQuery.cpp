/*
 * Reads the record back: filtered rows, the names a filter can offer, the counts of a day, and the
 * CSV export. Query and WriteCsv both go through ForEach, which turns the filter into SQL with
 * bound values and streams the rows. The reads run their statement inside Attempt, which may run
 * it again, so each try looks up the connection by name and starts its results afresh. A failed
 * step leaves its error in FError before it returns false.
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

// The WHERE clause for a filter, from fixed pieces; the values are bound.
QString FilterClause(const RecordFilter& filter, const TSqlDialect& dialect, QVariantList& values) {
  // Conditions and values grow in step, since each '?' takes its value by position. With the setup
  // "A" and the unit "U1", unit is the narrowest: setup gets the dialect's Unindexed form, unit
  // gets "unit = ?", and the values are "A", "U1".
  QStringList conditions;
  // A unit's or a serial's few rows are always the narrowest index: the other
  // columns then stay off theirs.
  const char* narrowest = !filter.UnitId.isEmpty()         ? "unit"
                          : !filter.SerialNumber.isEmpty() ? "serial"
                                                           : nullptr;
  auto equals = [&](const char* column) {
    const QString name = QLatin1String(column);
    return narrowest && qstrcmp(column, narrowest) != 0 ? dialect.Unindexed(name)
                                                        : name + QStringLiteral(" = ?");
  };
  for (const auto& [column, value] :
       {std::pair{"serial", &filter.SerialNumber}, std::pair{"setup", &filter.Setup},
        std::pair{"station", &filter.Station}, std::pair{"unit", &filter.UnitId}}) {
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
    // The bound is the start of the day after To and is itself excluded, so the last day counts in
    // full, even where a clock change makes it 23 or 25 hours long. Days are those of the reading
    // machine's time zone.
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
  // The text and values are made once, as they do not depend on the connection; only preparing and
  // running them is repeated.
  QVariantList values;
  QString text = QStringLiteral("SELECT %1 FROM vestra_records").arg(RowColumnList()) +
                 FilterClause(filter, *FDialect, values) +
                 QStringLiteral(" ORDER BY utc_ms DESC, id DESC");
  // The id in the order above settles rows of the same millisecond, so a limit cuts at a definite
  // row.
  if (filter.Limit > 0) text += QStringLiteral(" LIMIT %1").arg(filter.Limit);
  const QString what = QStringLiteral("the record cannot be read");
  // Lives outside the lambda because the rows are read after Attempt has returned.
  std::optional<QSqlQuery> query;
  if (!Attempt(
          what,
          [&](bool) {
            // Looked up on each try, as a retry may run on a new connection; false keeps Qt from
            // opening it here.
            query.emplace(QSqlDatabase::database(FConnection, false));
            // Lets the driver hand rows over without caching them, which matters when a limit of 0
            // walks the whole record.
            query->setForwardOnly(true);
            query->prepare(text);
            Bind(*query, values);
            if (query->exec()) return true;
            FError = query->lastError();
            // The error is copied first, then the query goes, so that none is left on a connection
            // that may be replaced before the next try.
            query.reset();
            return false;
          },
          reason))
    return false;
  // Rows already visited are not visited again: a failure from here on is final.
  while (query->next()) visit(ReadRow(*query));
  // next() returns false both at the end and on an error; only lastError tells a complete result
  // from one cut short.
  if (query->lastError().type() != QSqlError::NoError) {
    reason = Failure(what, query->lastError().text());
    return false;
  }
  return true;
}

// When this returns false after a failure midway, rows holds those read before it, so only a true
// result makes the list complete.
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

// column is pasted into the SQL, not bound, so it must be a fixed column name and never user text.
// With "A", "A", "B" the steps give "A", "B" and then NULL, which stops the recursion and is
// filtered out at the end; an empty table gives NULL at once and so no names.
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
        // Cleared on each try, or names from an attempt that broke off would appear twice.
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

// work may be called more than once, so it must reset its own results at the start and keep no
// query on db after it returns.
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

// Matches the local date stored with each row, so the day is the one on the recording machine's
// clock.
bool TRecord::DayCounts(const QDate& day, int& passed, int& failed, std::string& reason) {
  return Attempt(
      QStringLiteral("the record cannot be read"),
      [&](bool) {
        // A verdict without rows has no group in the result, so its count stays at this 0.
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

// The header is written before the first read, so out can hold a header or part of the rows when
// this fails.
bool WriteCsv(TRecord& record, const RecordFilter& filter, QIODevice& out, std::string& reason) {
  bool written = out.write((CsvHeader() + "\r\n").toUtf8()) >= 0;
  RecordFilter all = filter;
  all.Limit = 0;
  const bool read = record.ForEach(
      all,
      [&](const RecordRow& row) {
        // After one failed write nothing more is written, though the remaining rows are still
        // read.
        written = written && out.write((CsvLine(row) + "\r\n").toUtf8()) >= 0;
      },
      reason);
  // A read failure keeps the reason ForEach gave; the device's error is used only when the reading
  // went through.
  if (read && !written) reason = out.errorString().toStdString();
  return read && written;
}

}  // namespace vestra
