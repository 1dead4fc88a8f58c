// A build without the Qt record (no Qt): --record and --report say so.
#include <cstdio>

#include "LineBenchmark.h"
#include "RecordBenchmark.h"

namespace vestra::benchmark {

int RunRecordBenchmark(int, char**, const RecordBenchmarkOptions&) {
  std::fprintf(stderr, "vestra-benchmark: this build has no production record (Qt SQL)\n");
  return 2;
}

int RunReportBenchmark(int, char**, const RecordBenchmarkOptions&) {
  std::fprintf(stderr, "vestra-benchmark: this build has no production record (Qt SQL)\n");
  return 2;
}

int RunLineBenchmark(int, char**, const LineBenchmarkOptions&) {
  std::fprintf(stderr,
               "vestra-benchmark: the line needs the production record (Qt SQL) for its serials\n");
  return 2;
}

}  // namespace vestra::benchmark
