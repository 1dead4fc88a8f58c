// The line report over a generated year of a busy line: the record
// benchmark's rows (half of the units on 8 stations, the fault mix of
// --fail-percent), with every failed station unit run again as the next
// unit of its station (its Program finds the failed run's serial on it).
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "RecordBenchmark.h"
#include "YearRecord.h"
#include "record/Record.h"
#include "record/SqlDialect.h"
#include "report/Report.h"
#include "report/ReportHtml.h"
#if defined(VESTRA_BENCHMARK_LOCAL_POSTGRES)
#include "support/TestPostgres.h"
#endif

namespace vestra::benchmark {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident memory now (VmRSS) or its peak (VmHWM) in kB, from
// Linux's /proc; -1 elsewhere. A PostgreSQL server's own memory is not in it.
long long Memory(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field))
      return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Starts the peak anew from what is resident now (Linux 4.0 on), so that a
// report's own peak shows beside the generation's.
void ResetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The next Program of a failed station unit's station (16 units on, as the
// generator deals units to stations) carries the failed one's serial before.
bool AddRetests(const RecordLocation& location, std::string& reason) {
  const TSqlDialect& dialect = TSqlDialect::Of(location.Type);
  const QString name = QStringLiteral("vestra-benchmark-retests");
  bool done = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.Driver(), name);
    dialect.Configure(db, location);
    QSqlQuery query(db);
    // The updated row's unit number (the subquery has a unit of its own).
    const QString unit =
        QStringLiteral("CAST(NULLIF(SUBSTR(vestra_records.unit, 6), '') AS BIGINT)");
    done = db.open() &&
           query.exec(
               QStringLiteral("UPDATE vestra_records SET serial_before = 'AC' || %1"
                              " WHERE command = 'Program' AND unit <> '' AND EXISTS (SELECT 1 FROM"
                              " vestra_records f WHERE f.unit = 'unit-' || (%2 - 16)"
                              " AND f.verdict = 'FAIL')")
                   .arg(dialect.Hex6(QStringLiteral("((%1 - 16) * 40503) % 16777216").arg(unit)),
                        unit));
    if (!done) reason = (db.isOpen() ? query.lastError() : db.lastError()).text().toStdString();
  }
  QSqlDatabase::removeDatabase(name);
  return done;
}

struct Database {
  const char* Label;
  RecordLocation Year;
};

bool TimeReports(const Database& database) {
  struct Period {
    const char* Name;
    ReportFilter Filter;
  };
  const Period periods[] = {
      {"June 2025", {QDate(2025, 6, 1), QDate(2025, 6, 30), {}, {}}},
      {"2025", {QDate(2025, 1, 1), QDate(2025, 12, 31), {}, {}}},
      {"2025, Station 3",
       {QDate(2025, 1, 1), QDate(2025, 12, 31), QStringLiteral("Station 3"), {}}},
  };
  bool allDone = true;
  TRecord record(database.Year);
  for (const Period& period : periods) {
    ReportFigures figures;
    std::string reason;
    ResetPeakMemory();
    const long long before = Memory("VmRSS:");
    const auto start = Clock::now();
    const bool done = ComputeReport(record, period.Filter, figures, reason);
    const double seconds = SecondsSince(start);
    const long long peak = Memory("VmHWM:");
    if (!done) {
      std::printf("%-20s %-16s failed: %s\n", database.Label, period.Name, reason.c_str());
      allDone = false;
      continue;
    }
    const qsizetype html =
        ReportHtml(figures, period.Filter, QString::fromStdString(record.Name())).toUtf8().size();
    std::printf(
        "%-20s %-16s %8.2f s %8d %8d %7.1f%% %7.1f%% %7.1f%% %8d %9lld kB %9lld kB %8.1f kB\n",
        database.Label, period.Name, seconds, figures.Runs, figures.Units, figures.FirstPassYield(),
        figures.FinalYield(), figures.RetestRate(), static_cast<int>(figures.Failures.size()),
        before, peak, html / 1024.0);
  }
  return allDone;
}

}  // namespace

int RunReportBenchmark(int argc, char** argv, const RecordBenchmarkOptions& options) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "vestra-benchmark: no temporary folder\n");
    return 2;
  }
  std::vector<Database> databases;
  if (options.Sqlite) {
    RecordLocation year;
    year.Path = folder.filePath(QStringLiteral("year.sqlite"));
    databases.push_back({"SQLite", year});
  }
#if defined(VESTRA_BENCHMARK_LOCAL_POSTGRES)
  std::unique_ptr<test::TestPostgres> server;
  if (options.Postgres) {
    server = std::make_unique<test::TestPostgres>(QString());
    QString error;
    if (!server->IsRunning() || !server->CreateDatabase(QStringLiteral("year"), error)) {
      std::fprintf(stderr, "vestra-benchmark: local PostgreSQL: %s%s\n",
                   qPrintable(server->Error()), qPrintable(error));
      return 2;
    }
    RecordLocation year;
    std::string unused;
    ParseRecordLocation(server->Address(QStringLiteral("year")), year, unused);
    databases.push_back({"PostgreSQL (local)", year});
  }
#else
  if (options.Postgres) std::printf("(no local PostgreSQL server on this platform)\n");
#endif
  const long long records = options.Records > 0 ? options.Records : 1000000;
  std::printf(
      "The line report over a generated year: %lld records, %g%% FAIL, every failed station"
      " unit\nretested; \"before\" is this process's resident memory before the report,"
      " \"peak\" its\nhighest during the report (VmHWM, reset before it), \"HTML\" the size of"
      " the report's\nHTML file\n",
      records, options.FailPercent);
  std::printf("%-20s %-16s %10s %8s %8s %8s %8s %8s %8s %12s %12s %11s\n", "record", "period",
              "seconds", "runs", "units", "FPY", "final", "retests", "kinds", "before", "peak",
              "HTML");
  bool allDone = true;
  for (const Database& database : databases) {
    const auto start = Clock::now();
    std::string reason;
    if (!GenerateYear(database.Year, records, options.FailPercent, reason) ||
        !AddRetests(database.Year, reason)) {
      std::printf("%s: generating failed: %s\n", database.Label, reason.c_str());
      allDone = false;
      continue;
    }
    std::printf("%s: generated in %.1f s\n", database.Label, SecondsSince(start));
    allDone = TimeReports(database) && allDone;
  }
  return allDone ? 0 : 1;
}

}  // namespace vestra::benchmark
