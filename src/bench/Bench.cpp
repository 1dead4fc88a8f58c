/*
 * Turns the command line's bench options into a BenchChoice and builds the backend it describes.
 * DefaultBenchChoice comes first and reads the real bench's settings from the whole command line;
 * TakeBenchOption then takes the arguments one at a time, and MakeBench runs last, when options
 * that depend on each other can be judged together. MakeBench uses the settings, the scenario and
 * the clock choice, while the line and fixture numbers stay in the choice for its holder.
 */
#include "bench/Bench.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/Scenario.h"
#include "sim/SimBench.h"

namespace vestra {

namespace {

// Must be a name that sim::FindScenario knows, because it is set without a lookup and MakeBench
// dereferences what the lookup returns.
constexpr const char* kDefaultScenario = "loopback";

std::string ScenarioList() {
  std::string names;
  for (const std::string& name : sim::ScenarioNames()) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// A percentage from 0 to 100.
bool TakePercent(const std::string& text, double& percent) {
  // strtod leaves end at the first character it could not use, so "2.5" passes and "2%" fails.
  // Empty text also ends at once and needs its own test; a NaN fails both comparisons. percent is
  // written even when the text is refused.
  char* end = nullptr;
  percent = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && percent >= 0 && percent <= 100;
}

// "N", "N:P" or "N:P:R" of --simulate=line:N[:P[:R]].
bool TakeLine(std::string_view text, BenchChoice& choice) {
  // Without a colon, substr up to npos takes the whole text as the count.
  const std::size_t colon = text.find(':');
  const std::string count(text.substr(0, colon));
  char* end = nullptr;
  // A number too large for the type comes back as the largest value, which the upper limit
  // refuses.
  const unsigned long stations = std::strtoul(count.c_str(), &end, 10);
  if (count.empty() || *end != '\0' || stations < 1 || stations > kMaxLineStations) return false;
  // Used for the parts left out, and equal to BenchChoice's own initial values. "4" gives 4, 2, 0
  // and "4:10:50" gives 4, 10, 50, while "4:" is refused for its empty percentage.
  double percent = 2, retests = 0;
  if (colon != std::string_view::npos) {
    const std::string_view rest = text.substr(colon + 1);
    const std::size_t second = rest.find(':');
    if (!TakePercent(std::string(rest.substr(0, second)), percent)) return false;
    if (second != std::string_view::npos &&
        !TakePercent(std::string(rest.substr(second + 1)), retests))
      return false;
  }
  // Stored only once every part has passed, so a refused option leaves the choice as it was.
  choice.LineStations = stations;
  choice.LineFaultPercent = percent;
  choice.LineRetestPercent = retests;
  return true;
}

// "S:K" of --broken-fixture=S:K.
bool TakeBrokenFixture(std::string_view text, BenchChoice& choice) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string station(text.substr(0, colon));
  const std::string after(text.substr(colon + 1));
  char* end = nullptr;
  // Stations count from 1 because 0 in the choice means no broken fixture.
  const unsigned long s = std::strtoul(station.c_str(), &end, 10);
  if (station.empty() || *end != '\0' || s < 1 || s > kMaxLineStations) return false;
  const unsigned long k = std::strtoul(after.c_str(), &end, 10);
  // strtoul accepts a minus sign and negates as unsigned, so "-0" would pass as 0 without the test
  // of the first character. A plain 0 is allowed.
  if (after.empty() || after[0] == '-' || *end != '\0' || k > 1000000) return false;
  choice.BrokenFixtureStation = s;
  choice.BrokenFixtureAfter = k;
  return true;
}

}  // namespace

BenchChoice DefaultBenchChoice(int argc, const char* const* argv) {
  BenchChoice choice;
  choice.Settings = platform::ParseBenchSettings(argc, argv);
  return choice;
}

// On BadValue the choice is unchanged and error is set. On NotOne both are untouched, so the
// caller can go on to try the argument as an option of another kind.
BenchOption TakeBenchOption(const char* argument, BenchChoice& choice, std::string& error) {
  const std::string_view text = argument;
  if (text == "--simulate") {
    choice.Scenario = kDefaultScenario;
    return BenchOption::Taken;
  }
  // Has to be tested before the general "--simulate=" below, which also matches it and would look
  // up "line:4" as a scenario.
  if (text.starts_with("--simulate=line:")) {
    if (!TakeLine(text.substr(std::strlen("--simulate=line:")), choice)) {
      error = "--simulate=line:N[:P[:R]] takes N from 1 to " + std::to_string(kMaxLineStations) +
              " stations, P from 0 to 100 percent of faulty units and R from 0 to 100"
              " percent of failed units retested";
      return BenchOption::BadValue;
    }
    choice.Scenario = kDefaultScenario;
    return BenchOption::Taken;
  }
  if (text.starts_with("--simulate=")) {
    const std::string name(text.substr(std::strlen("--simulate=")));
    // Refusing unknown names here is what lets MakeBench dereference its own lookup.
    if (!sim::FindScenario(name.c_str())) {
      error = "Unknown scenario \"" + name + "\"; known: " + ScenarioList();
      return BenchOption::BadValue;
    }
    choice.Scenario = name;
    return BenchOption::Taken;
  }
  if (text.starts_with("--broken-fixture=")) {
    if (!TakeBrokenFixture(text.substr(std::strlen("--broken-fixture=")), choice)) {
      error = "--broken-fixture=S:K takes a station S from 1 to " +
              std::to_string(kMaxLineStations) + " and a number of units K from 0";
      return BenchOption::BadValue;
    }
    return BenchOption::Taken;
  }
  if (text == "--virtual-clock") {
    choice.VirtualClock = true;
    return BenchOption::Taken;
  }
  // DefaultBenchChoice has read these already.
  if (platform::IsBenchSettingsOption(text)) return BenchOption::Taken;
  return BenchOption::NotOne;
}

std::unique_ptr<platform::TBackend> MakeBench(const BenchChoice& choice, std::string& error) {
  error.clear();
  if (choice.Scenario.empty()) {
    // Checked here and not when the option is taken, since --simulate may come after
    // --virtual-clock on the command line.
    if (choice.VirtualClock) {
      error = "--virtual-clock needs --simulate: the real bench runs on real time";
      return nullptr;
    }
    return platform::MakeRealBackend(choice.Settings);
  }
  // The clock mode is given at construction, so it is settled before the scenario is applied.
  auto bench = std::make_unique<sim::TSimBench>(choice.VirtualClock ? sim::TSimClock::Mode::Virtual
                                                                    : sim::TSimClock::Mode::Real);
  sim::ApplyScenario(*sim::FindScenario(choice.Scenario.c_str()), *bench);
  return bench;
}

// The station limit, the scenarios and the default scenario come from the code and follow its
// changes. The default percentages are plain text and must be changed together with BenchChoice
// and TakeLine.
std::string BenchOptionsHelp(const platform::BenchSettings& settings) {
  return std::string(
             "  --simulate[=SCENARIO]  run on the simulated bench, on the real clock\n"
             "                         (scenarios: ") +
         ScenarioList() + "; default " + kDefaultScenario +
         ")\n"
         "  --simulate=line:N[:P[:R]]  a simulated line of N stations (1 to " +
         std::to_string(kMaxLineStations) +
         ") and the\n"
         "                         operator who serves them, P% of the units faulty\n"
         "                         (default 2), R% of the failed ones put back once\n"
         "                         (default 0);\n"
         "                         for the station command and Device > Station Mode\n"
         "  --broken-fixture=S:K   on the simulated line: station S's fixture loses its\n"
         "                         CD wire after K units, and every unit after fails\n"
         "  --virtual-clock        with --simulate: bench time runs only as the bench\n"
         "                         needs it, so a run takes no wall time and starts at\n"
         "                         2025-01-01 08:00:00 (for tests)\n"
         "\n"
         "Without --simulate VESTRA works on the real bench:\n" +
         platform::DescribeBenchSettings(settings) + "\n";
}

}  // namespace vestra
