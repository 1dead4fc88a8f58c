// The production record's cost and size, measured on the simulated bench.
//
// Overhead: Program, Read and Test run --commands times each on the virtual
// clock (device time ~0), without a record and with one, alternately, and the
// medians are compared: SQLite in a temporary folder, then a PostgreSQL server
// the benchmark starts for itself (server defaults, so fsync on).
//
// Size: a year of a busy line (--records rows, 1,000,000 unless told) is
// generated into a fresh record in a few big transactions, then each History
// filter is timed as TRecord::Query runs it, and the overhead measured again
// on that full record.
#pragma once

namespace vestra::benchmark {

struct RecordBenchmarkOptions {
  int Commands = 100;
  long long Records = 1000000;  // 0: no generated record
  double FailPercent = 5;       // of the generated commands
  bool Sqlite = true;
  bool Postgres = true;
};

// Prints the tables; 0 when every command ran as it should, else 1.
int RunRecordBenchmark(int argc, char** argv, const RecordBenchmarkOptions& options);

// The line report over a generated year (--records rows, retests among
// them), for one month and for the year: seconds and the process's peak
// memory. 0 when every report was computed, else 1.
int RunReportBenchmark(int argc, char** argv, const RecordBenchmarkOptions& options);

}  // namespace vestra::benchmark
