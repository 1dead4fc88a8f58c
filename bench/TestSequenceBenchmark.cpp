// Runs Test and Test Modem on the simulated bench on the real clock and
// prints each run's wall time beside the least time the bench allows: the
// 50 ms settles plus every character's time on the wire. What the wall time
// adds to that is the tool's own overhead (and the machine's sleep jitter).
//
//   vestra-bench [--runs=N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "commands/TestSequence.h"

using namespace vestra;

namespace {

// Keeps the report so that the run can be checked, and prints nothing.
class ReportSink : public CommandSink {
 public:
  void AppendLog(const std::string& line) override { Lines.push_back(line); }
  void ShowError(const std::string& text) override { Lines.push_back(text); }
  void ShowStatus(const std::string& text) override { Lines.push_back(text); }
  void Repaint() override {}
  std::vector<std::string> Lines;
};

constexpr double kSettleMs = 50;

// One 8N1 character: 10 bits.
double CharacterMs(double baud) { return 10 * 1000 / baud; }

// Test: a settle for each of the 8 line sub-tests and 2 for each rate test's
// handshake; each rate test moves its block out, then back.
double TestMinimumMs() {
  return (8 + 2 * 2) * kSettleMs + 2 * 16 * CharacterMs(300) + 2 * 256 * CharacterMs(115200);
}

// Test Modem: a settle for each of the 6 line sub-tests. An exchange of an
// n-character command takes n + 7 characters: the echo trails the command by
// one, then "\r\nOK\r\n". At 1200 baud: the opening reset, per line group a
// reset and two commands, and the closing reset; one reset at each test rate.
double TestModemMinimumMs() {
  const double reset = 4 + 7;
  const double command = 6 + 7;
  const double at1200 = reset + 3 * (reset + 2 * command) + reset;
  return 6 * kSettleMs + at1200 * CharacterMs(1200) + reset * CharacterMs(300) +
         reset * CharacterMs(115200);
}

struct Measurement {
  double BenchMs = 0;
  double WallMs = 0;
  bool Passed = false;
};

Measurement RunOnce(const char* scenario, void (*command)(CommandSink&), sim::SimClock::Mode mode) {
  sim::SimBench bench(mode);
  sim::ApplyScenario(*sim::FindScenario(scenario), bench);
  // USB request latency is the device's, not ours: leave it out so that only
  // the tool's own time adds to the wire time.
  bench.Device().SetRequestLatencyUs(0);
  platform::ScopedBackend backend(bench);
  ReportSink sink;
  const std::uint64_t benchStart = bench.Clock().NowUs();
  const auto wallStart = std::chrono::steady_clock::now();
  command(sink);
  const auto wallEnd = std::chrono::steady_clock::now();
  Measurement result;
  result.BenchMs = static_cast<double>(bench.Clock().NowUs() - benchStart) / 1000;
  result.WallMs = std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
  result.Passed = sink.Lines.size() >= 2 && sink.Lines[sink.Lines.size() - 2] == "DEVICE PASSED";
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0 && std::atoi(argv[i] + 7) > 0) {
      runs = std::atoi(argv[i] + 7);
    } else {
      std::fprintf(stderr, "usage: vestra-bench [--runs=N]\n");
      return 2;
    }
  }

  struct Command {
    const char* Name;
    const char* Scenario;
    void (*Run)(CommandSink&);
    double MinimumMs;
  };
  const Command commands[] = {{"Test", "loopback", RunTest, TestMinimumMs()},
                              {"Test Modem", "modem", RunTestModem, TestModemMinimumMs()}};

  std::printf("Test sequence on the simulated bench, real clock, %d run(s) each\n", runs);
  std::printf("%-11s %5s %12s %12s %12s %10s\n", "command", "run", "minimum ms", "bench ms",
              "wall ms", "wall/min");
  bool allPassed = true;
  for (const Command& command : commands) {
    // The virtual clock gives the bench time of the same run at once.
    const Measurement model = RunOnce(command.Scenario, command.Run, sim::SimClock::Mode::Virtual);
    allPassed = allPassed && model.Passed;
    for (int run = 1; run <= runs; ++run) {
      const Measurement real = RunOnce(command.Scenario, command.Run, sim::SimClock::Mode::Real);
      allPassed = allPassed && real.Passed;
      std::printf("%-11s %5d %12.1f %12.1f %12.1f %10.4f%s\n", command.Name, run, command.MinimumMs,
                  model.BenchMs, real.WallMs, real.WallMs / command.MinimumMs,
                  real.Passed ? "" : "  (device did not pass)");
    }
  }
  return allPassed ? 0 : 1;
}
