// A build without the Qt record (no Qt): --record and --report say so.
#include <cstdio>

#include "LineBenchmark.h"
#include "RecordBenchmark.h"

namespace vestra::bench {

int RunRecordBenchmark(int, char**, const RecordBenchOptions&) {
  std::fprintf(stderr, "vestra-bench: this build has no production record (Qt SQL)\n");
  return 2;
}

int RunReportBenchmark(int, char**, const RecordBenchOptions&) {
  std::fprintf(stderr, "vestra-bench: this build has no production record (Qt SQL)\n");
  return 2;
}

int RunLineBenchmark(int, char**, const LineBenchOptions&) {
  std::fprintf(stderr,
               "vestra-bench: the line needs the production record (Qt SQL) for its serials\n");
  return 2;
}

}  // namespace vestra::bench
