/*
 * Picks the backend from the command line and words the help text. MakeBench has the platform
 * parse the bench settings first, then goes through the arguments itself for --help and
 * --simulate. A scenario name leads to a simulated bench with that scenario applied, no name to
 * the real backend built from the settings.
 */
#include "app/Bench.h"

#include <cstdio>
#include <cstring>

#include "platform/RealBackend.h"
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

std::string UsageText(const platform::BenchSettings& settings) {
  return "usage: vestra [--simulate[=SCENARIO]] [--com1=PATH] [--com2=PATH] [--device=PATH] "
         "[--record=RECORD] [--help]\n"
         "\n"
         "  --simulate[=SCENARIO]  run on the simulated bench, on the real clock\n"
         "                         (scenarios: " +
         ScenarioList() + "; default " + kDefaultScenario +
         ")\n"
         "  --record=RECORD        the production record: postgresql://user@host:port/db\n"
         "                         (password from PGPASSWORD or a password file) or an\n"
         "                         SQLite file; default VESTRA_RECORD, else record.sqlite\n"
         "                         in the application data folder\n"
         "  --help                 show this text\n"
         "\n"
         "Without --simulate VESTRA works on the real bench:\n" +
         platform::DescribeBenchSettings(settings) + "\n";
}

std::unique_ptr<platform::Backend> MakeBench(int argc, char** argv, std::string& error) {
  const platform::BenchSettings settings = platform::ParseBenchSettings(argc, argv);
  const char* scenarioName = nullptr;
  // The scenario is looked up only after the loop, so --help wins wherever it stands, even beside
  // an unknown scenario. Of several --simulate arguments the last one counts.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0) {
      error.clear();
      std::fputs(UsageText(settings).c_str(), stdout);
      return nullptr;
    }
    if (std::strcmp(argument, "--simulate") == 0) {
      scenarioName = kDefaultScenario;
    } else if (std::strncmp(argument, "--simulate=", 11) == 0) {
      // 11 is the length of "--simulate=", so "--simulate=modem" leaves "modem". An empty name is
      // looked up as it is and does not fall back to the default.
      scenarioName = argument + 11;
    }
  }
  if (scenarioName) {
    const sim::Scenario* scenario = sim::FindScenario(scenarioName);
    if (!scenario) {
      error = std::string("Unknown scenario \"") + scenarioName + "\"; known: " + ScenarioList() +
              "\n";
      return nullptr;
    }
    auto bench = std::make_unique<sim::SimBench>(sim::SimClock::Mode::Real);
    // The scenario is applied before the bench is handed out, so the caller gets it already set
    // up.
    sim::ApplyScenario(*scenario, *bench);
    return bench;
  }
  error.clear();
  return platform::MakeRealBackend(settings);
}

}  // namespace vestra
