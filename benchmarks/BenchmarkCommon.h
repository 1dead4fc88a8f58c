// What the benchmarks share: the product setup they program, what makes a
// report a pass, and a median.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/DeviceCommands.h"
#include "support/RecordingSink.h"

namespace vestra::benchmark {

using Lines = std::vector<std::string>;

// What one request to the simulated device takes, as a USB control transfer.
constexpr std::uint32_t kRequestLatencyUs = 1000;

inline ScreenSetup BenchmarkSetup() {
  return {"Acme            ",
          "AC",
          "1A2B",
          "0101",
          "USB Serial Port" + std::string(23, ' '),
          true,
          0x0300};
}

// Whether a command's report (test::RecordingSink::Report) is the one of a
// run that went as it should.
inline bool DevicePassed(const Lines& log) {
  return log.size() >= 2 && log[log.size() - 2] == "DEVICE PASSED";
}
inline bool ProgramPassed(const Lines& log) {
  return log.size() == 1 && log[0].rfind("PROGRAM DEVICE", 0) == 0;
}
inline bool ReadPassed(const Lines& log) { return log.size() == 9 && log[0].rfind("00: ", 0) == 0; }

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace vestra::benchmark
