// The bench a program runs on: the simulated one when asked for with
// --simulate[=SCENARIO], otherwise the real backend of the platform. The
// window and vestra-cli take the same bench options. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/RealBackend.h"

namespace vestra {

struct BenchChoice {
  platform::BenchSettings Settings;  // where the real bench's names lead
  std::string Scenario;              // empty: the real bench
  bool VirtualClock = false;         // the simulated bench on its virtual clock
  // --simulate=line:N[:P[:R]]: a simulated line of N stations (0: none) with
  // P% faulty units, R% of the failed ones retested; a single bench of the
  // line is the "loopback" scenario's.
  std::size_t LineStations = 0;
  double LineFaultPercent = 2;
  double LineRetestPercent = 0;
  // --broken-fixture=S:K: on the simulated line, station S's fixture (from
  // 1; 0: none) loses its CD wire after K units, so that every unit after
  // fails there alike.
  std::size_t BrokenFixtureStation = 0;
  std::size_t BrokenFixtureAfter = 0;
};

// Stations a simulated line may have.
inline constexpr std::size_t kMaxLineStations = 16;

// The real bench's settings from the environment and the arguments; the
// arguments are then passed one by one to TakeBenchOption.
BenchChoice DefaultBenchChoice(int argc, const char* const* argv);

enum class BenchOption { NotOne, Taken, BadValue };

// Takes argument into choice when it is a bench option: --simulate,
// --simulate=SCENARIO, --simulate=line:N[:P[:R]], --broken-fixture=S:K,
// --virtual-clock, --com1=PATH,
// --com2=PATH, --device=PATH. BadValue, with error saying why, for an
// unknown scenario or a line out of range.
BenchOption TakeBenchOption(const char* argument, BenchChoice& choice, std::string& error);

// The backend chosen, for the caller to install; nullptr with error saying why
// when the options do not go together.
std::unique_ptr<platform::TBackend> MakeBench(const BenchChoice& choice, std::string& error);

// The bench options' lines for --help, then where the real bench's names lead.
std::string BenchOptionsHelp(const platform::BenchSettings& settings);

}  // namespace vestra
