// What the benchmarks share: a sink that keeps the report, the product setup
// they program, and a median.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/DeviceCommands.h"

namespace vestra::bench {

using Lines = std::vector<std::string>;

// What one request to the simulated device takes, as a USB control transfer.
constexpr std::uint32_t kRequestLatencyUs = 1000;

// Keeps the report so that the run can be checked, and prints nothing.
class ReportSink : public CommandSink {
 public:
  void AppendLog(const std::string& line) override { Log.push_back(line); }
  void ShowError(const std::string& text) override { Log.push_back("<error> " + text); }
  void ShowStatus(const std::string& text) override { Log.push_back("<status> " + text); }
  void Repaint() override {}
  Lines Log;
};

inline ScreenSetup BenchSetup() {
  return {"Acme            ",
          "AC",
          "1A2B",
          "0101",
          "USB Serial Port" + std::string(23, ' '),
          true,
          0x0300};
}

inline bool DevicePassed(const Lines& log) {
  return log.size() >= 2 && log[log.size() - 2] == "DEVICE PASSED";
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace vestra::bench
