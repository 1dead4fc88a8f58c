// The station engine on the simulated line, on the real clock: units per hour
// beside the least of the line's three limits (the serial number's two-second
// step, one operator's handling time, the stations' own cycle), the time from
// a unit's insertion to the start of its Program, what a waiting station
// costs the processor, and whether a line of 16 misses a unit.
#pragma once

#include <vector>

namespace vestra::benchmark {

struct LineBenchmarkOptions {
  std::vector<int> Stations{1, 2, 4, 8};
  int Units = 60;           // measured per line, after one warm-up unit per station
  double FaultPercent = 0;  // faulty units shorten cycles the limits assume whole
  int WideStations = 16;    // the line that must miss no unit
  double IdleSeconds = 10;  // how long the idle stations are watched
};

// Prints the tables; 0 when every line ran as it should, else 1.
int RunLineBenchmark(int argc, char** argv, const LineBenchmarkOptions& options);

}  // namespace vestra::benchmark
