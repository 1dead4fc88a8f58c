#include "report/Report.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <map>

#include "record/Record.h"

namespace vestra {

namespace {

double Percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0; }

// The report's working tables live on the record's connection only, and are
// dropped whichever way a report ends, so that the next one can make them.
const char* const kTables[] = {"vestra_report_chain", "vestra_report_runs"};

class TDropTables {
 public:
  explicit TDropTables(QSqlDatabase& db) : FDb(db) {}
  ~TDropTables() {
    // Only those a failure left out are missing; nothing more to say then.
    for (const char* table : kTables)
      QSqlQuery(FDb).exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
  }
  TDropTables(const TDropTables&) = delete;
  TDropTables& operator=(const TDropTables&) = delete;

 private:
  QSqlDatabase& FDb;
};

// What the report sets on a PostgreSQL connection for its own queries, set
// back as it ends, since the connection serves on.
class TSessionSettings {
 public:
  TSessionSettings(QSqlDatabase& db, bool postgres) : FDb(db), FPostgres(postgres) {
    if (!FPostgres) return;
    // A server that refuses them only runs the report slower.
    QSqlQuery(FDb).exec(QStringLiteral("SET work_mem = '64MB'"));
    QSqlQuery(FDb).exec(QStringLiteral("SET jit = off"));
  }
  ~TSessionSettings() {
    if (!FPostgres) return;
    QSqlQuery(FDb).exec(QStringLiteral("RESET work_mem"));
    QSqlQuery(FDb).exec(QStringLiteral("RESET jit"));
  }
  TSessionSettings(const TSessionSettings&) = delete;
  TSessionSettings& operator=(const TSessionSettings&) = delete;

 private:
  QSqlDatabase& FDb;
  bool FPostgres;
};

// One row per run of the period: its station, setup and times, whether a
// step failed, the serial its Program wrote and the one the unit carried
// before, and its first failing step as "utc_ms|command|groups|message"
// (the time first, 13 digits from 2001 to 2286, so that MIN takes the
// earliest; the command and groups hold no '|'). Rows without a unit are
// the single bench's.
QString RunsInsert(const QString& where) {
  return QStringLiteral(
             "INSERT INTO vestra_report_runs (unit, station, setup, started, ended, local_time,"
             " failed_steps, serial, serial_before, failure)"
             " SELECT unit, MIN(station), MIN(setup), MIN(utc_ms), MAX(utc_ms + duration_ms),"
             " MIN(local_time), SUM(CASE WHEN verdict = 'PASS' THEN 0 ELSE 1 END),"
             " MAX(CASE WHEN command = 'Program' THEN serial END), MAX(serial_before),"
             " MIN(CASE WHEN verdict = 'PASS' THEN NULL ELSE CAST(utc_ms AS TEXT) || '|' ||"
             " command || '|' || test_groups || '|' || message END)"
             " FROM vestra_records WHERE %1 GROUP BY unit")
      .arg(where);
}

// Each run once, with what the report counts it by: its station, times and
// whether it passed; its place in its unit's chain of retests (a run whose
// serial before no earlier run of the period wrote starts one) and the hour
// and setup of the unit's first run, carried down the chain; and whether it
// is the unit's last run (no later run carries the serial it wrote: one
// join with the latest run that carries each serial, not a lookup a run). Every
// other figure is one pass over this table or the runs', without joins.
const char kChain[] =
    "CREATE TEMP TABLE vestra_report_chain AS"
    " WITH RECURSIVE chain (serial, started, depth, hour, setup, station, pass) AS ("
    " SELECT r.serial, r.started, 0, SUBSTR(r.local_time, 1, 13), r.setup, r.station,"
    " CASE WHEN r.failed_steps = 0 THEN 1 ELSE 0 END"
    " FROM vestra_report_runs r"
    " WHERE r.serial_before IS NULL OR NOT EXISTS (SELECT 1 FROM vestra_report_runs p"
    " WHERE p.serial = r.serial_before AND p.started < r.started)"
    " UNION ALL"
    " SELECT r.serial, r.started, c.depth + 1, c.hour, c.setup, r.station,"
    " CASE WHEN r.failed_steps = 0 THEN 1 ELSE 0 END FROM chain c"
    " JOIN vestra_report_runs r ON r.serial_before = c.serial AND r.started > c.started)"
    " SELECT depth, hour, setup, station, pass,"
    " CASE WHEN n.latest > c.started THEN 0 ELSE 1 END AS last"
    " FROM chain c LEFT JOIN (SELECT serial_before, MAX(started) AS latest"
    " FROM vestra_report_runs WHERE serial_before IS NOT NULL GROUP BY serial_before) n"
    " ON n.serial_before = c.serial";

// The median and 90th percentile (nearest rank: the value at rank
// ceil(n * p)) of each station's values: rows of station, count, median and
// 90th percentile. PostgreSQL's percentile_disc is that rank in one sort a
// station; its 0.9 is just below, since ceil(0.9 * n) in floating point is
// one rank too high where 0.9 * n is whole (n < 10^8 keeps the rank exact).
QString Spreads(const QString& values, bool postgres) {
  if (postgres)
    return QStringLiteral(
               "SELECT station, COUNT(*), percentile_disc(0.5) WITHIN GROUP (ORDER BY value),"
               " percentile_disc(0.899999999) WITHIN GROUP (ORDER BY value)"
               " FROM (%1) v GROUP BY station")
        .arg(values);
  return QStringLiteral(
             "SELECT station, total, MAX(CASE WHEN n = (total * 50 + 99) / 100 THEN value END),"
             " MAX(CASE WHEN n = (total * 90 + 99) / 100 THEN value END) FROM ("
             "SELECT station, value, ROW_NUMBER() OVER (PARTITION BY station ORDER BY value) AS n,"
             " COUNT(*) OVER (PARTITION BY station) AS total FROM (%1) v) t"
             " WHERE n = (total * 50 + 99) / 100 OR n = (total * 90 + 99) / 100"
             " GROUP BY station, total")
      .arg(values);
}

const char kUnitTimes[] = "SELECT station, ended - started AS value FROM vestra_report_runs";
const char kWaits[] =
    "SELECT station, value FROM (SELECT station,"
    " LEAD(started) OVER (PARTITION BY station ORDER BY started) - ended AS value"
    " FROM vestra_report_runs) w WHERE value IS NOT NULL";

class TReader {
 public:
  explicit TReader(QSqlDatabase& db, QSqlError& error) : FDb(db), FError(error) {}

  bool Exec(const QString& text) {
    QSqlQuery query(FDb);
    if (query.exec(text)) return true;
    FError = query.lastError();
    return false;
  }

  // Runs a query and hands each row to visit.
  bool Rows(const QString& text, const std::function<void(const QSqlQuery&)>& visit,
            const QVariantList& values = {}) {
    QSqlQuery query(FDb);
    query.setForwardOnly(true);
    bool ran = false;
    if (values.isEmpty()) {
      ran = query.exec(text);
    } else {
      ran = query.prepare(text);
      for (const QVariant& value : values) query.addBindValue(value);
      ran = ran && query.exec();
    }
    if (!ran) {
      FError = query.lastError();
      return false;
    }
    while (query.next()) visit(query);
    FError = query.lastError();
    return FError.type() == QSqlError::NoError;
  }

 private:
  QSqlDatabase& FDb;
  QSqlError& FError;
};

int Int(const QSqlQuery& query, int column) { return query.value(column).toInt(); }
double Seconds(const QSqlQuery& query, int column) {
  return query.value(column).toLongLong() / 1000.0;
}

// The stations' spreads of one kind from the rows of Spreads.
bool ReadSpreads(TReader& reader, const char* values, bool postgres,
                 std::vector<StationFigures>& stations, Spread StationFigures::*spread) {
  return reader.Rows(Spreads(QLatin1String(values), postgres), [&](const QSqlQuery& row) {
    const QString station = row.value(0).toString();
    const auto at = std::find_if(stations.begin(), stations.end(),
                                 [&](const StationFigures& s) { return s.Station == station; });
    if (at == stations.end()) return;
    Spread& into = (*at).*spread;
    into.Count = Int(row, 1);
    into.Median = Seconds(row, 2);
    into.P90 = Seconds(row, 3);
  });
}

bool Compute(QSqlDatabase& db, const ReportFilter& filter, ReportFigures& figures,
             QSqlError& error) {
  figures = ReportFigures();
  TReader reader(db, error);
  const TDropTables dropped(db);
  if (!reader.Exec(QStringLiteral(
          "CREATE TEMP TABLE vestra_report_runs (unit TEXT NOT NULL, station TEXT, setup TEXT,"
          " started BIGINT, ended BIGINT, local_time TEXT, failed_steps INTEGER, serial TEXT,"
          " serial_before TEXT, failure TEXT)")))
    return false;
  // PostgreSQL plans the working tables by their statistics, which only
  // ANALYZE gathers for a temporary table; its sorts and hashes of a year's
  // runs fit in a bounded work_mem instead of spilling to disk; and the
  // compiling of expressions (JIT) costs more than it saves on these
  // queries. SQLite groups the runs best in the unit index's order, which
  // "+" keeps it from trading for the time index's.
  const bool postgres = db.driverName() == QLatin1String("QPSQL");
  const TSessionSettings session(db, postgres);
  QString where = postgres ? QStringLiteral("unit <> ''") : QStringLiteral("unit > ''");
  const QString time = postgres ? QStringLiteral("utc_ms") : QStringLiteral("+utc_ms");
  QVariantList values;
  if (filter.From.isValid()) {
    where += QStringLiteral(" AND %1 >= ?").arg(time);
    values << filter.From.startOfDay().toMSecsSinceEpoch();
  }
  if (filter.To.isValid()) {
    where += QStringLiteral(" AND %1 < ?").arg(time);
    values << filter.To.addDays(1).startOfDay().toMSecsSinceEpoch();
  }
  if (!filter.Station.isEmpty()) {
    where += QStringLiteral(" AND station = ?");
    values << filter.Station;
  }
  if (!filter.Setup.isEmpty()) {
    where += QStringLiteral(" AND setup = ?");
    values << filter.Setup;
  }
  if (!reader.Rows(
          RunsInsert(where), [](const QSqlQuery&) {}, values))
    return false;
  for (const char* index : {"CREATE INDEX vestra_report_runs_serial ON vestra_report_runs (serial)",
                            "CREATE INDEX vestra_report_runs_before ON vestra_report_runs"
                            " (serial_before)"})
    if (!reader.Exec(QLatin1String(index))) return false;
  if ((postgres && !reader.Exec(QStringLiteral("ANALYZE vestra_report_runs"))) ||
      !reader.Exec(QLatin1String(kChain)))
    return false;

  // The totals are the stations' sums: every run is at one station, every
  // unit's first and last run too.
  const bool read =
      reader.Rows(QStringLiteral("SELECT station, COUNT(*), SUM(1 - pass),"
                                 " SUM(CASE WHEN depth = 0 THEN 1 ELSE 0 END),"
                                 " SUM(CASE WHEN depth = 0 THEN pass ELSE 0 END),"
                                 " SUM(last * pass)"
                                 " FROM vestra_report_chain GROUP BY station ORDER BY station"),
                  [&](const QSqlQuery& row) {
                    StationFigures station;
                    station.Station = row.value(0).toString();
                    station.Units = Int(row, 1);
                    station.Failures = Int(row, 2);
                    station.FirstRuns = Int(row, 3);
                    station.FirstPassed = Int(row, 4);
                    figures.Stations.push_back(station);
                    figures.Runs += station.Units;
                    figures.FailedRuns += station.Failures;
                    figures.Units += station.FirstRuns;
                    figures.FirstPassed += station.FirstPassed;
                    figures.FinalPassed += Int(row, 5);
                  }) &&
      ReadSpreads(reader, kUnitTimes, postgres, figures.Stations, &StationFigures::UnitSeconds) &&
      ReadSpreads(reader, kWaits, postgres, figures.Stations, &StationFigures::WaitSeconds) &&
      reader.Rows(QStringLiteral("SELECT hour, SUM(CASE WHEN depth = 0 THEN 1 ELSE 0 END),"
                                 " SUM(last * pass), SUM(CASE WHEN depth = 0 THEN pass ELSE 0 END)"
                                 " FROM vestra_report_chain GROUP BY hour ORDER BY hour"),
                  [&](const QSqlQuery& row) {
                    HourFigures hour;
                    hour.Hour = row.value(0).toString().replace(u'T', u' ') + QStringLiteral(":00");
                    hour.Units = Int(row, 1);
                    hour.Passed = Int(row, 2);
                    hour.FirstPassed = Int(row, 3);
                    figures.Hours.push_back(hour);
                  }) &&
      reader.Rows(QStringLiteral("SELECT setup, SUM(CASE WHEN depth = 0 THEN 1 ELSE 0 END),"
                                 " SUM(CASE WHEN depth = 0 THEN pass ELSE 0 END), SUM(last * pass)"
                                 " FROM vestra_report_chain GROUP BY setup ORDER BY setup"),
                  [&](const QSqlQuery& row) {
                    SetupFigures setup;
                    setup.Setup = row.value(0).toString();
                    setup.Units = Int(row, 1);
                    setup.FirstPassed = Int(row, 2);
                    setup.FinalPassed = Int(row, 3);
                    figures.Setups.push_back(setup);
                  });
  if (!read) return false;

  // The runs' times in kTimeBuckets equal steps of whole tenths of a second.
  qint64 shortest = 0, longest = -1;
  if (!reader.Rows(QStringLiteral("SELECT MIN(ended - started), MAX(ended - started)"
                                  " FROM vestra_report_runs"),
                   [&](const QSqlQuery& row) {
                     if (row.isNull(0)) return;
                     shortest = row.value(0).toLongLong();
                     longest = row.value(1).toLongLong();
                   }))
    return false;
  if (longest >= shortest) {
    constexpr qint64 kTimeBuckets = 12, kStepMs = 100;
    const qint64 span = longest - shortest + 1;
    const qint64 width =
        ((span + kTimeBuckets - 1) / kTimeBuckets + kStepMs - 1) / kStepMs * kStepMs;
    const qint64 buckets = (span + width - 1) / width;
    for (qint64 i = 0; i < buckets; ++i)
      figures.UnitTimes.push_back(
          {(shortest + i * width) / 1000.0, (shortest + (i + 1) * width) / 1000.0, 0});
    if (!reader.Rows(QStringLiteral("SELECT (ended - started - %1) / %2 AS bucket, COUNT(*)"
                                    " FROM vestra_report_runs GROUP BY bucket")
                         .arg(shortest)
                         .arg(width),
                     [&](const QSqlQuery& row) {
                       const qint64 bucket = row.value(0).toLongLong();
                       if (bucket >= 0 && bucket < buckets)
                         figures.UnitTimes[static_cast<std::size_t>(bucket)].Count += Int(row, 1);
                     }))
      return false;
  }

  // Failing steps grouped by what the record says of them; few kinds, which
  // fold into labels here.
  std::map<std::pair<QString, QString>, int> counts;
  if (!reader.Rows(
          QStringLiteral("SELECT SUBSTR(failure, 15), COUNT(*) FROM vestra_report_runs"
                         " WHERE failure IS NOT NULL GROUP BY SUBSTR(failure, 15)"),
          [&](const QSqlQuery& row) {
            const QString failure = row.value(0).toString();
            counts[{failure.section(u'|', 0, 0),
                    FailureLabel(failure.section(u'|', 1, 1), failure.section(u'|', 2))}] +=
                Int(row, 1);
          }))
    return false;
  int total = 0;
  for (const auto& [key, count] : counts) {
    figures.Failures.push_back({key.first, key.second, count, 0, 0});
    total += count;
  }
  // Most frequent first; ties by step and label, so the order is the same every time.
  std::stable_sort(
      figures.Failures.begin(), figures.Failures.end(),
      [](const FailureFigures& a, const FailureFigures& b) { return a.Count > b.Count; });
  int running = 0;
  for (FailureFigures& failure : figures.Failures) {
    running += failure.Count;
    failure.Share = Percent(failure.Count, total);
    failure.Cumulative = Percent(running, total);
  }
  return true;
}

}  // namespace

double StationFigures::FirstPassYield() const { return Percent(FirstPassed, FirstRuns); }
double HourFigures::FirstPassYield() const { return Percent(FirstPassed, Units); }
double SetupFigures::FirstPassYield() const { return Percent(FirstPassed, Units); }
double SetupFigures::FinalYield() const { return Percent(FinalPassed, Units); }
double ReportFigures::FirstPassYield() const { return Percent(FirstPassed, Units); }
double ReportFigures::FinalYield() const { return Percent(FinalPassed, Units); }
double ReportFigures::RetestRate() const { return Percent(Runs - Units, Runs); }

QString FailureLabel(const QString& groups, const QString& message) {
  for (const QString& group : groups.split(u';', Qt::SkipEmptyParts)) {
    if (group.endsWith(QLatin1String("=FAIL"))) return group.chopped(5);
  }
  return message;
}

bool ComputeReport(TRecord& record, const ReportFilter& filter, ReportFigures& figures,
                   std::string& reason) {
  return record.Read(
      [&](QSqlDatabase& db, QSqlError& error) { return Compute(db, filter, figures, error); },
      reason);
}

}  // namespace vestra
