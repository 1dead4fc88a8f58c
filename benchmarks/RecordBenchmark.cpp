#include "RecordBenchmark.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkCommon.h"
#include "YearRecord.h"
#include "commands/TestSequence.h"
#include "record/Record.h"
#include "record/SqlDialect.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#if defined(VESTRA_BENCHMARK_LOCAL_POSTGRES)
#include "support/TestPostgres.h"
#endif

namespace vestra::benchmark {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const kSetupName = "Acme USB Serial Port (VID=1A2B PID=0101)";

struct OverheadCommand {
  const char* Name;
  const char* Scenario;
  std::function<void(TCommandSink&, const RecordContext&)> Run;
  std::function<bool(const Lines&)> Passed;
};

const std::vector<OverheadCommand>& OverheadCommands() {
  static const std::vector<OverheadCommand> commands = {
      {"Program", "loopback",
       [](TCommandSink& sink, const RecordContext& context) {
         ProgramDevice(BenchmarkSetup(), sink, context);
       },
       ProgramPassed},
      {"Read", "loopback",
       [](TCommandSink& sink, const RecordContext& context) { ReadDevice(sink, context); },
       ReadPassed},
      {"Test", "loopback",
       [](TCommandSink& sink, const RecordContext& context) { RunTest(sink, context); },
       DevicePassed}};
  return commands;
}

struct Run {
  double WallMs = 0;
  double BenchMs = 0;
  bool Passed = false;
};

// One command on a fresh virtual-clock bench. Each run's calendar starts two
// seconds after the last one's: Program's serial number counts two-second
// steps, and on one fixed start time every Program after the first would find
// its serial taken and claim a later step, waiting on the clock for it.
Run RunCommand(const OverheadCommand& command, TCommandRecord* record, int& step,
               std::uint32_t latencyUs = 0) {
  sim::TSimBench bench(sim::TSimClock::Mode::Virtual);
  sim::ApplyScenario(*sim::FindScenario(command.Scenario), bench);
  bench.Device().SetRequestLatencyUs(latencyUs);
  bench.Clock().SetLocalTime({2025, 0, 1, 8, 0, 2 * step++});
  platform::TScopedBackend backend(bench);
  test::RecordingSink sink;
  const RecordContext context{record, kSetupName};
  const std::uint64_t benchStart = bench.Clock().NowUs();
  const auto start = Clock::now();
  command.Run(sink, context);
  Run run;
  run.WallMs = MsSince(start);
  run.BenchMs = static_cast<double>(bench.Clock().NowUs() - benchStart) / 1000;
  run.Passed = command.Passed(sink.Report());
  return run;
}

// The rows the benchmark's own commands left (the generated ones have other setups).
int CountRows(TRecord& record) {
  int rows = 0;
  std::string reason;
  RecordFilter ours;
  ours.Setup = QString::fromLatin1(kSetupName);
  ours.Limit = 0;
  if (!record.ForEach(
          ours, [&rows](const RecordRow&) { ++rows; }, reason))
    return -1;
  return rows;
}

// What one durable commit costs on the disk right now: a one-row SQLite
// transaction in WAL mode with full sync, as the record writes. The record's
// added time is mostly this, once per transaction (Program has two).
void PrintCommitCost(const QString& folder) {
  const QString name = QStringLiteral("vestra-benchmark-probe");
  std::vector<double> times;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(folder + QStringLiteral("/probe.sqlite"));
    QSqlQuery query(db);
    if (db.open() && query.exec("PRAGMA journal_mode=WAL") &&
        query.exec("PRAGMA synchronous=FULL") &&
        query.exec("CREATE TABLE IF NOT EXISTS probe (x INTEGER)")) {
      for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        if (!query.exec(QStringLiteral("INSERT INTO probe VALUES (%1)").arg(i))) break;
        times.push_back(MsSince(start));
      }
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (times.empty()) {
    std::printf("(the disk's commit cost could not be measured)\n");
    return;
  }
  std::printf(
      "one durable commit on this disk now (SQLite, WAL, full sync): %.3f ms, median of %d\n",
      Median(times), static_cast<int>(times.size()));
}

void PrintOverheadHeader() {
  std::printf("%-22s %-8s %10s %8s %8s %6s %9s %9s %9s %9s %7s\n", "record", "command",
              "without ms", "with ms", "added ms", "target", "with/out", "bench ms", "+ device",
              "on bench", "retries");
}

// Runs each command `count` times without and with the record, alternating
// which goes first, and prints the medians; false when a run failed.
bool MeasureOverhead(const char* label, TRecord& record,
                     const std::vector<OverheadCommand>& commands, int count, double targetMs,
                     int& step) {
  std::string reason;
  if (!record.Open(reason)) {
    std::printf("%-22s cannot be opened: %s\n", label, reason.c_str());
    return false;
  }
  const int rowsBefore = CountRows(record);
  int recorded = 0;
  bool allPassed = true;
  for (const OverheadCommand& command : commands) {
    // Once each way first, so that no connection or cache is set up in a timed run.
    allPassed = RunCommand(command, nullptr, step).Passed && allPassed;
    allPassed = RunCommand(command, &record, step).Passed && allPassed;
    ++recorded;
    std::vector<double> without, with;
    double benchWithout = 0;
    std::vector<double> benchWith;
    for (int i = 0; i < count; ++i) {
      Run plain, recording;
      if (i % 2 == 0) {
        plain = RunCommand(command, nullptr, step);
        recording = RunCommand(command, &record, step);
      } else {
        recording = RunCommand(command, &record, step);
        plain = RunCommand(command, nullptr, step);
      }
      ++recorded;
      allPassed = allPassed && plain.Passed && recording.Passed;
      without.push_back(plain.WallMs);
      with.push_back(recording.WallMs);
      benchWithout = std::max(benchWithout, plain.BenchMs);
      benchWith.push_back(recording.BenchMs);
    }
    // A taken serial makes Program wait on the bench clock for a later step;
    // nothing else moves that clock further with the device's latency at 0.
    int retries = 0;
    for (double benchMs : benchWith) retries += benchMs > benchWithout + 50 ? 1 : 0;
    const double plainMs = Median(without);
    const double recordingMs = Median(with);
    const double added = recordingMs - plainMs;
    // What the command takes on the bench: its bench time with the device's
    // request latency, without the record and with it. A recorded Program
    // also reads the image it overwrites (64 more device requests): "+ device"
    // is what that adds on the bench, and the ratio is the bench time with the
    // record's device requests and its own time added.
    const double benchMs = RunCommand(command, nullptr, step, kRequestLatencyUs).BenchMs;
    const double benchRecordedMs = RunCommand(command, &record, step, kRequestLatencyUs).BenchMs;
    ++recorded;
    std::printf("%-22s %-8s %10.3f %8.3f %8.3f %6.0f %9.1f %9.1f %9.1f %9.4f %7d  %s\n", label,
                command.Name, plainMs, recordingMs, added, targetMs,
                plainMs > 0 ? recordingMs / plainMs : 0.0, benchMs, benchRecordedMs - benchMs,
                benchMs > 0 ? (benchRecordedMs + added) / benchMs : 0.0, retries,
                added <= targetMs ? "within" : "OVER TARGET");
  }
  const int rowsAfter = CountRows(record);
  if (rowsBefore < 0 || rowsAfter - rowsBefore != recorded) {
    std::printf("%-22s rows added: %d, expected %d\n", label, rowsAfter - rowsBefore, recorded);
    allPassed = false;
  }
  if (!allPassed) std::printf("%-22s some commands did not end as they should\n", label);
  return allPassed;
}

// ---- A year of a busy line ----

constexpr qint64 kYearStartMs = 1735689600000;  // 2025-01-01 00:00:00 UTC
constexpr qint64 kYearMs = 365LL * 24 * 3600 * 1000;
constexpr int kBenches = 4;
constexpr int kSetups = 20;
constexpr int kUnitsPerBatch = 1500;  // units of one setup in a row on a bench
constexpr qint64 kRowsPerTransaction = 100000;

// The serial number the generator gives unit u (the same formula as in SQL):
// distinct for every unit below 2^24.
QString UnitSerial(qint64 unit) {
  return QStringLiteral("AC%1").arg((unit * 40503) % 16777216, 6, 16, QLatin1Char('0')).toUpper();
}

// The setup the generator gives unit u (the same formula as in SQL).
QString UnitSetup(qint64 unit) {
  const qint64 setup = ((unit / kBenches / kUnitsPerBatch) * 7 + (unit % kBenches) * 3) % kSetups;
  return QStringLiteral("Product %1 (VID=1234 PID=%2)").arg(setup).arg(5600 + setup);
}

// Rows first..last of the generated record: each unit is programmed, then
// tested (every 50th is read instead), so the rows alternate Program and a
// test; every other unit runs on one of 8 stations, its two steps under one
// unit id; benches take units in turn and run one setup for a batch of units;
// failPerHundredThousand of every 100,000 commands fail; the rows come evenly
// spread over 2025 in the order they were written. Nothing here comes from input.
QString GenerateRows(const TSqlDialect& dialect, qint64 first, qint64 last, qint64 total,
                     int failPerHundredThousand) {
  const QString time = dialect.UtcText(QStringLiteral("utc_ms"));
  const QString date = dialect.UtcDate(QStringLiteral("utc_ms"));
  const QString serial = dialect.Hex6(QStringLiteral("(u * 40503) % 16777216"));
  const QString image = dialect.Noise128(QStringLiteral("i"));
  const QString otherImage = dialect.Noise128(QStringLiteral("i + 1"));
  const TSqlDialect::Numbers rows = dialect.Count(first, last);
  const QString groups = QStringLiteral(
      "CTS Test=PASS;DSR Test=PASS;CD Test=PASS;RI Test=PASS;Rx/Tx at 300 Baud=PASS;"
      "Rx/Tx at 115200 Baud=");
  return rows.With +
         QStringLiteral(
             "INSERT INTO vestra_records (utc_ms, utc, local_time, local_date, bench, operator,"
             " setup, command, serial, vendor_id, product_id, test_groups, verdict, message,"
             " duration_ms, image_written, image_before_state, image_before, station, unit)"
             " SELECT utc_ms, %1 || 'Z', %1 || '+00:00', %2, 'bench-' || (1 + u % %3),"
             " 'operator' || (1 + u % 12),"
             " 'Product ' || s || ' (VID=1234 PID=' || (5600 + s) || ')',"
             " command, 'AC' || %4, 4660, 22016 + s,"
             " CASE WHEN command LIKE 'Test%' THEN"
             "   '%5' || CASE WHEN failed THEN 'FAIL' ELSE 'PASS' END ELSE '' END,"
             " CASE WHEN failed THEN 'FAIL' ELSE 'PASS' END,"
             " CASE WHEN NOT failed THEN"
             "     CASE WHEN command LIKE 'Test%' THEN 'DEVICE PASSED' ELSE '' END"
             "   WHEN command = 'Program' THEN 'Failed to write device'"
             "   WHEN command = 'Read' THEN 'Failed to open device for read'"
             "   ELSE 'DEVICE FAILED' END,"
             " CASE WHEN command = 'Program' THEN 1200 + h % 300"
             "   WHEN command = 'Read' THEN 150 + h % 20 ELSE 2600 + h % 200 END,"
             " CASE WHEN command = 'Program' THEN %6 END,"
             " CASE WHEN command = 'Program' THEN 'read' ELSE '' END,"
             " CASE WHEN command = 'Program' THEN %7 END,"
             " CASE WHEN u % 2 = 0 THEN 'Station ' || (1 + (u / 2) % 8) ELSE '' END,"
             " CASE WHEN u % 2 = 0 THEN 'unit-' || u ELSE '' END"
             " FROM (SELECT i, u, h, s, h % 100000 < %13 AS failed, %8 + i * %9 AS utc_ms,"
             "   CASE WHEN i % 2 = 0 THEN 'Program' WHEN u % 50 = 0 THEN 'Read'"
             "     WHEN s % 4 = 0 THEN 'Test Modem' ELSE 'Test' END AS command"
             "   FROM (SELECT i, i / 2 AS u, (i * 2654435761) % 1000003 AS h,"
             "     ((i / 2 / %3 / %10) * 7 + (i / 2 % %3) * 3) % %11 AS s FROM %12) AS a) AS g")
             .arg(time, date, QString::number(kBenches), serial, groups, image, otherImage,
                  QString::number(kYearStartMs), QString::number(kYearMs / total),
                  QString::number(kUnitsPerBatch), QString::number(kSetups), rows.From,
                  QString::number(failPerHundredThousand));
}

}  // namespace

bool GenerateYear(const RecordLocation& location, qint64 total, double failPercent,
                  std::string& reason) {
  {
    TRecord record(location);  // creates the schema as VESTRA does
    if (!record.Open(reason)) return false;
  }
  const TSqlDialect& dialect = TSqlDialect::Of(location.Type);
  const QString name = QStringLiteral("vestra-benchmark-generate");
  const int failRate = static_cast<int>(failPercent * 1000 + 0.5);  // per 100,000
  bool done = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.Driver(), name);
    dialect.Configure(db, location);
    QSqlQuery query(db);
    auto exec = [&](const QString& text) {
      if (query.exec(text)) return true;
      reason = query.lastError().text().toStdString();
      return false;
    };
    done = db.open();
    if (!done) reason = db.lastError().text().toStdString();
    // Generation only: the record's own writes keep their durability.
    for (const QString& setting : dialect.BeforeBulkLoad()) done = done && exec(setting);
    for (qint64 first = 0; done && first < total; first += kRowsPerTransaction) {
      const qint64 last = std::min(total, first + kRowsPerTransaction) - 1;
      done = db.transaction() && exec(GenerateRows(dialect, first, last, total, failRate)) &&
             db.commit();
    }
    done = done && exec(
                       "INSERT INTO vestra_serials (serial, vendor_id, product_id, state,"
                       " reserved_utc_ms, bench, record_id) SELECT serial, vendor_id, product_id,"
                       " CASE WHEN verdict = 'PASS' THEN 'programmed' ELSE 'failed' END, utc_ms,"
                       " bench, id FROM vestra_records WHERE command = 'Program'");
    for (const QString& statement : dialect.AfterBulkLoad()) done = done && exec(statement);
  }
  QSqlDatabase::removeDatabase(name);
  return done;
}

namespace {

struct FilterCase {
  const char* Name;
  RecordFilter Filter;
};

std::vector<FilterCase> FilterCases(qint64 total) {
  auto filter = [](std::function<void(RecordFilter&)> set) {
    RecordFilter f;
    set(f);
    return f;
  };
  // A unit made around noon on 2025-06-15 (day 165 of 365), and its setup.
  const qint64 unit = total * 1655 / 3650 / 2;
  const QString serial = UnitSerial(unit);
  const QString setup = UnitSetup(unit);
  // A unit of a station near it, and that station (the same formulas as in SQL).
  const qint64 stationUnit = unit - unit % 2;
  const QString unitId = QStringLiteral("unit-%1").arg(stationUnit);
  const QString station = QStringLiteral("Station %1").arg(1 + (stationUnit / 2) % 8);
  const QDate day(2025, 6, 15), monthStart(2025, 6, 1), monthEnd(2025, 6, 30);
  using V = RecordFilter::Verdict;
  return {
      {"newest first, no filter", RecordFilter{}},
      {"serial", filter([&](RecordFilter& f) { f.SerialNumber = serial; })},
      {"serial, not in record", filter([](RecordFilter& f) { f.SerialNumber = "ZZ000000"; })},
      {"setup", filter([&](RecordFilter& f) { f.Setup = setup; })},
      {"one day", filter([&](RecordFilter& f) { f.From = f.To = day; })},
      {"one month", filter([&](RecordFilter& f) {
         f.From = monthStart;
         f.To = monthEnd;
       })},
      {"from a date on", filter([&](RecordFilter& f) { f.From = monthStart; })},
      {"up to a date", filter([&](RecordFilter& f) { f.To = monthEnd; })},
      {"dates with no rows", filter([](RecordFilter& f) { f.From = f.To = QDate(2030, 1, 1); })},
      {"FAIL", filter([](RecordFilter& f) { f.Result = V::Fail; })},
      {"PASS", filter([](RecordFilter& f) { f.Result = V::Pass; })},
      {"setup + FAIL", filter([&](RecordFilter& f) {
         f.Setup = setup;
         f.Result = V::Fail;
       })},
      {"setup + one month", filter([&](RecordFilter& f) {
         f.Setup = setup;
         f.From = monthStart;
         f.To = monthEnd;
       })},
      {"setup + one day + FAIL", filter([&](RecordFilter& f) {
         f.Setup = setup;
         f.From = f.To = day;
         f.Result = V::Fail;
       })},
      {"one month + FAIL", filter([&](RecordFilter& f) {
         f.From = monthStart;
         f.To = monthEnd;
         f.Result = V::Fail;
       })},
      {"serial + one month", filter([&](RecordFilter& f) {
         f.SerialNumber = serial;
         f.From = monthStart;
         f.To = monthEnd;
       })},
      {"serial + setup + PASS", filter([&](RecordFilter& f) {
         f.SerialNumber = serial;
         f.Setup = setup;
         f.Result = V::Pass;
       })},
      {"unit", filter([&](RecordFilter& f) { f.UnitId = unitId; })},
      {"station", filter([&](RecordFilter& f) { f.Station = station; })},
      {"station + FAIL", filter([&](RecordFilter& f) {
         f.Station = station;
         f.Result = V::Fail;
       })},
      {"station + one day", filter([&](RecordFilter& f) {
         f.Station = station;
         f.From = f.To = day;
       })},
      {"station + setup + FAIL", filter([&](RecordFilter& f) {
         f.Station = station;
         f.Setup = setup;
         f.Result = V::Fail;
       })},
  };
}

constexpr double kFilterTargetMs = 200;
constexpr int kFilterRepeats = 5;

void PrintFilterLine(const char* label, const char* name, int rows,
                     const std::vector<double>& times) {
  const double worst = *std::max_element(times.begin(), times.end());
  std::printf("%-22s %-26s %7d %9.1f %9.1f %7.0f  %s\n", label, name, rows, times.front(),
              Median(times), kFilterTargetMs, worst <= kFilterTargetMs ? "within" : "OVER TARGET");
}

// Times every History filter on a fresh connection to the record, opened
// first as VESTRA opens it at start; the first run is printed beside the
// median.
bool TimeFilters(const char* label, const RecordLocation& location, qint64 total) {
  TRecord record(location);
  {
    std::string reason;
    const auto start = Clock::now();
    if (!record.Open(reason)) {
      std::printf("%-22s cannot be opened: %s\n", label, reason.c_str());
      return false;
    }
    std::printf("%-22s %-26s %7s %9.1f\n", label, "(opening the record)", "", MsSince(start));
  }
  bool allRan = true;
  for (const FilterCase& filterCase : FilterCases(total)) {
    std::vector<double> times;
    std::vector<RecordRow> rows;
    for (int i = 0; i < kFilterRepeats; ++i) {
      std::string reason;
      const auto start = Clock::now();
      const bool ran = record.Query(filterCase.Filter, rows, reason);
      times.push_back(MsSince(start));
      if (!ran) {
        std::printf("%-22s %-26s failed: %s\n", label, filterCase.Name, reason.c_str());
        allRan = false;
        break;
      }
    }
    if (times.size() == kFilterRepeats) {
      PrintFilterLine(label, filterCase.Name, static_cast<int>(rows.size()), times);
    }
  }
  // What the History window also asks: the setups and stations to filter by,
  // and today's counts.
  for (const auto& [name, list] : {std::pair{"(setup list)", &TRecord::Setups},
                                   std::pair{"(station list)", &TRecord::Stations}}) {
    std::vector<double> times;
    QStringList names;
    for (int i = 0; i < kFilterRepeats; ++i) {
      std::string reason;
      const auto start = Clock::now();
      allRan = (record.*list)(names, reason) && allRan;
      times.push_back(MsSince(start));
    }
    PrintFilterLine(label, name, static_cast<int>(names.size()), times);
  }
  std::vector<double> times;
  record.SetBench(QStringLiteral("bench-1"));
  int passed = 0, failed = 0;
  for (int i = 0; i < kFilterRepeats; ++i) {
    std::string reason;
    const auto start = Clock::now();
    allRan = record.DayCounts(QDate(2025, 6, 15), passed, failed, reason) && allRan;
    times.push_back(MsSince(start));
  }
  PrintFilterLine(label, "(one bench's day counts)", passed + failed, times);
  return allRan;
}

void PrintFilterHeader() {
  std::printf("%-22s %-26s %7s %9s %9s %7s\n", "record", "History filter", "rows", "first ms",
              "median ms", "target");
}

struct Database {
  const char* Label;
  RecordLocation Overhead;
  RecordLocation Year;
  double TargetMs;
};

}  // namespace

int RunRecordBenchmark(int argc, char** argv, const RecordBenchmarkOptions& options) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "vestra-benchmark: no temporary folder\n");
    return 2;
  }
  std::vector<Database> databases;
  if (options.Sqlite) {
    RecordLocation overhead, year;
    overhead.Path = folder.filePath(QStringLiteral("overhead.sqlite"));
    year.Path = folder.filePath(QStringLiteral("year.sqlite"));
    databases.push_back({"SQLite", overhead, year, 5});
  }
#if defined(VESTRA_BENCHMARK_LOCAL_POSTGRES)
  // Server defaults (fsync on): a line's server would not run without them.
  std::unique_ptr<test::TestPostgres> server;
  if (options.Postgres) {
    server = std::make_unique<test::TestPostgres>(QString());
    QString error;
    if (!server->IsRunning() || !server->CreateDatabase(QStringLiteral("overhead"), error) ||
        !server->CreateDatabase(QStringLiteral("year"), error)) {
      std::fprintf(stderr, "vestra-benchmark: local PostgreSQL: %s%s\n",
                   qPrintable(server->Error()), qPrintable(error));
      return 2;
    }
    RecordLocation overhead, year;
    std::string unused;
    ParseRecordLocation(server->Address(QStringLiteral("overhead")), overhead, unused);
    ParseRecordLocation(server->Address(QStringLiteral("year")), year, unused);
    databases.push_back({"PostgreSQL (local)", overhead, year, 20});
  }
#else
  if (options.Postgres) std::printf("(no local PostgreSQL server on this platform)\n");
#endif

  bool allPassed = true;
  int step = 0;
  std::printf(
      "Production record: time a command takes without and with a record, median of %d "
      "each,\nvirtual clock (device time ~0); SQLite file in %s\n",
      options.Commands, qPrintable(folder.path()));
  PrintCommitCost(folder.path());
  PrintOverheadHeader();
  for (const Database& database : databases) {
    TRecord record(database.Overhead);
    allPassed = MeasureOverhead(database.Label, record, OverheadCommands(), options.Commands,
                                database.TargetMs, step) &&
                allPassed;
  }
  if (options.Records == 0) return allPassed ? 0 : 1;

  std::printf(
      "\nA year of a busy line: %lld generated records, %g%% FAIL; History filters as"
      " TRecord::Query\nruns them (default limit %d, newest first), %d runs each\n",
      options.Records, options.FailPercent, RecordFilter{}.Limit, kFilterRepeats);
  for (const Database& database : databases) {
    const auto start = Clock::now();
    std::string reason;
    if (!GenerateYear(database.Year, options.Records, options.FailPercent, reason)) {
      std::printf("%s: generating failed: %s\n", database.Label, reason.c_str());
      allPassed = false;
      continue;
    }
    std::printf("%s: generated in %.1f s\n", database.Label, MsSince(start) / 1000);
    PrintFilterHeader();
    allPassed = TimeFilters(database.Label, database.Year, options.Records) && allPassed;
    std::printf("The commands on this full record:\n");
    PrintCommitCost(folder.path());
    PrintOverheadHeader();
    TRecord record(database.Year);
    allPassed = MeasureOverhead(database.Label, record, OverheadCommands(), options.Commands,
                                database.TargetMs, step) &&
                allPassed;
    std::printf("\n");
  }
  return allPassed ? 0 : 1;
}

}  // namespace vestra::benchmark
