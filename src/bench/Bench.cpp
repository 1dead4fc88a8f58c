#include "bench/Bench.h"

#include <cstring>
#include <string_view>

#include "sim/Scenario.h"
#include "sim/SimBench.h"

namespace vestra {

namespace {

constexpr const char* kDefaultScenario = "loopback";

std::string ScenarioList() {
  std::string names;
  for (const std::string& name : sim::ScenarioNames()) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace

BenchChoice DefaultBenchChoice(int argc, const char* const* argv) {
  return {platform::ParseBenchSettings(argc, argv), {}, false};
}

BenchOption TakeBenchOption(const char* argument, BenchChoice& choice, std::string& error) {
  const std::string_view text = argument;
  if (text == "--simulate") {
    choice.FScenario = kDefaultScenario;
    return BenchOption::Taken;
  }
  if (text.starts_with("--simulate=")) {
    const std::string name(text.substr(std::strlen("--simulate=")));
    if (!sim::FindScenario(name.c_str())) {
      error = "Unknown scenario \"" + name + "\"; known: " + ScenarioList();
      return BenchOption::BadValue;
    }
    choice.FScenario = name;
    return BenchOption::Taken;
  }
  if (text == "--virtual-clock") {
    choice.FVirtualClock = true;
    return BenchOption::Taken;
  }
  // ParseBenchSettings has read these already.
  for (const char* option : {"--com1=", "--com2=", "--device="})
    if (text.starts_with(option)) return BenchOption::Taken;
  return BenchOption::NotOne;
}

std::unique_ptr<platform::Backend> MakeBench(const BenchChoice& choice, std::string& error) {
  error.clear();
  if (choice.FScenario.empty()) {
    if (choice.FVirtualClock) {
      error = "--virtual-clock needs --simulate: the real bench runs on real time";
      return nullptr;
    }
    return platform::MakeRealBackend(choice.FSettings);
  }
  auto bench = std::make_unique<sim::SimBench>(choice.FVirtualClock ? sim::SimClock::Mode::Virtual
                                                                    : sim::SimClock::Mode::Real);
  sim::ApplyScenario(*sim::FindScenario(choice.FScenario.c_str()), *bench);
  return bench;
}

std::string BenchOptionsHelp(const platform::BenchSettings& settings) {
  return std::string(
             "  --simulate[=SCENARIO]  run on the simulated bench, on the real clock\n"
             "                         (scenarios: ") +
         ScenarioList() + "; default " + kDefaultScenario +
         ")\n"
         "  --virtual-clock        with --simulate: bench time runs only as the bench\n"
         "                         needs it, so a run takes no wall time and starts at\n"
         "                         2025-01-01 08:00:00 (for tests)\n"
         "\n"
         "Without --simulate VESTRA works on the real bench:\n" +
         platform::DescribeBenchSettings(settings) + "\n";
}

}  // namespace vestra
