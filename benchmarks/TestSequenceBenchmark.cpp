// Runs the device commands on the simulated bench and prints, for each run,
// the wall time on the real clock beside the least time the bench allows,
// and the time VESTRA itself spends: the wall time of the same run on the
// virtual clock, where no step waits.
//
// Test and Test Modem: the least time is the 50 ms settles plus every
// character's time on the wire (the device's request latency is set to 0, so
// that only the wire counts). Program, Read and Erase: the least time is
// their device requests times the device's request latency. On the real
// clock every wait ends at an absolute deadline within a run and so absorbs
// the tool's own work; the virtual-clock column is where that work shows.
//
// With --cli=PATH it also runs "PATH --simulate test" as a process, start-up
// included, and prints its wall time beside the Test minimum and beside the
// bench time of that run (which also holds the simulated device's USB request
// latency, left out of the minimum).
//
// With --record it measures the production record instead (RecordBenchmark.h),
// with --line the station engine on the simulated line (LineBenchmark.h).
//
//   vestra-benchmark [--runs=N] [--cli=PATH]
//   vestra-benchmark --line [--units=N] [--fail-percent=P]
//   vestra-benchmark --record [--commands=N] [--records=N] [--fail-percent=P]
//                         [--database=sqlite|postgresql]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchmarkCommon.h"
#include "LineBenchmark.h"
#include "RecordBenchmark.h"
#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "sim/Scenario.h"

using namespace vestra;
using namespace vestra::benchmark;

namespace {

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

struct Command {
  const char* Name;
  const char* Scenario;
  std::function<void(TCommandSink&)> Run;
  std::function<bool(const Lines&)> Passed;
  std::uint32_t LatencyUs;
};

struct Measurement {
  double BenchMs = 0;
  double WallMs = 0;
  unsigned Requests = 0;
  bool Passed = false;
};

Measurement RunOnce(const Command& command, sim::TSimClock::Mode mode) {
  sim::TSimBench bench(mode);
  sim::ApplyScenario(*sim::FindScenario(command.Scenario), bench);
  bench.Device().SetRequestLatencyUs(command.LatencyUs);
  platform::TScopedBackend backend(bench);
  test::RecordingSink sink;
  const std::uint64_t benchStart = bench.Clock().NowUs();
  const auto wallStart = std::chrono::steady_clock::now();
  command.Run(sink);
  const auto wallEnd = std::chrono::steady_clock::now();
  Measurement result;
  result.BenchMs = static_cast<double>(bench.Clock().NowUs() - benchStart) / 1000;
  result.WallMs = std::chrono::duration<double, std::milli>(wallEnd - wallStart).count();
  result.Requests = bench.Device().RequestCount();
  result.Passed = command.Passed(sink.Report());
  return result;
}

// Runs a command on both clocks; false when a run did not end as it should.
bool Measure(const Command& command, int runs,
             const std::function<void(int, const Measurement&, const Measurement&)>& print) {
  bool passed = true;
  for (int run = 1; run <= runs; ++run) {
    const Measurement own = RunOnce(command, sim::TSimClock::Mode::Virtual);
    const Measurement real = RunOnce(command, sim::TSimClock::Mode::Real);
    passed = passed && own.Passed && real.Passed;
    print(run, own, real);
  }
  return passed;
}

// Wall time of one run of the vestra-cli process with arguments; -1 when it
// did not end with 0.
double RunCliOnce(const std::string& path, const char* arguments) {
#if defined(_WIN32)
  const std::string command = "\"\"" + path + "\" " + arguments + " > NUL\"";
#else
  const std::string command = "'" + path + "' " + arguments + " > /dev/null";
#endif
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto end = std::chrono::steady_clock::now();
  return status == 0 ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string cliPath;
  bool record = false;
  bool line = false;
  bool report = false;
  RecordBenchmarkOptions recordOptions;
  LineBenchmarkOptions lineOptions;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0 && std::atoi(argv[i] + 7) > 0) {
      runs = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--cli=", 6) == 0 && argv[i][6] != '\0') {
      cliPath = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--record") == 0) {
      record = true;
    } else if (std::strcmp(argv[i], "--report") == 0) {
      report = true;
    } else if (std::strcmp(argv[i], "--line") == 0) {
      line = true;
    } else if (std::strncmp(argv[i], "--units=", 8) == 0 && std::atoi(argv[i] + 8) > 0) {
      lineOptions.Units = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--commands=", 11) == 0 && std::atoi(argv[i] + 11) > 0) {
      recordOptions.Commands = std::atoi(argv[i] + 11);
    } else if (std::strncmp(argv[i], "--records=", 10) == 0 && std::atoll(argv[i] + 10) >= 0) {
      recordOptions.Records = std::atoll(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--fail-percent=", 15) == 0 && std::atof(argv[i] + 15) >= 0 &&
               std::atof(argv[i] + 15) <= 100) {
      recordOptions.FailPercent = std::atof(argv[i] + 15);
      lineOptions.FaultPercent = recordOptions.FailPercent;
    } else if (std::strcmp(argv[i], "--database=sqlite") == 0) {
      recordOptions.Postgres = false;
    } else if (std::strcmp(argv[i], "--database=postgresql") == 0) {
      recordOptions.Sqlite = false;
    } else {
      std::fprintf(stderr,
                   "usage: vestra-benchmark [--runs=N] [--cli=PATH]\n"
                   "       vestra-benchmark --line [--units=N] [--fail-percent=P]\n"
                   "       vestra-benchmark --record [--commands=N] [--records=N]"
                   " [--fail-percent=P] [--database=sqlite|postgresql]\n"
                   "       vestra-benchmark --report [--records=N] [--fail-percent=P]"
                   " [--database=sqlite|postgresql]\n");
      return 2;
    }
  }
  if (report) return RunReportBenchmark(argc, argv, recordOptions);
  if (record) return RunRecordBenchmark(argc, argv, recordOptions);
  if (line) return RunLineBenchmark(argc, argv, lineOptions);
  bool allPassed = true;

  struct Sequence {
    Command Run;
    double MinimumMs;
  };
  const Sequence sequences[] = {
      {{"Test", "loopback", [](vestra::TCommandSink& s) { vestra::RunTest(s); }, DevicePassed, 0},
       TestMinimumMs()},
      {{"Test Modem", "modem", [](vestra::TCommandSink& s) { vestra::RunTestModem(s); },
        DevicePassed, 0},
       TestModemMinimumMs()}};
  std::printf("Test sequence on the simulated bench, %d run(s) each\n", runs);
  std::printf("%-11s %4s %11s %11s %11s %9s %9s\n", "command", "run", "minimum ms", "bench ms",
              "wall ms", "wall/min", "own ms");
  for (const Sequence& sequence : sequences) {
    allPassed = Measure(sequence.Run, runs,
                        [&](int run, const Measurement& own, const Measurement& real) {
                          std::printf("%-11s %4d %11.1f %11.1f %11.1f %9.4f %9.3f%s\n",
                                      sequence.Run.Name, run, sequence.MinimumMs, own.BenchMs,
                                      real.WallMs, real.WallMs / sequence.MinimumMs, own.WallMs,
                                      real.Passed && own.Passed ? "" : "  (device did not pass)");
                        }) &&
                allPassed;
  }

  const Command commands[] = {
      {"Program", "loopback", [](TCommandSink& sink) { ProgramDevice(BenchmarkSetup(), sink); },
       ProgramPassed, kRequestLatencyUs},
      {"Read", "loopback", [](vestra::TCommandSink& s) { vestra::ReadDevice(s); }, ReadPassed,
       kRequestLatencyUs},
      {"Erase", "loopback", [](vestra::TCommandSink& s) { vestra::EraseDevice(s); },
       [](const Lines& log) { return log == Lines{"<status> Device erased OK"}; },
       kRequestLatencyUs}};
  std::printf("\nDevice commands on the simulated bench, %u us per request, %d run(s) each\n",
              kRequestLatencyUs, runs);
  std::printf("%-11s %4s %9s %11s %11s %11s %9s %9s\n", "command", "run", "requests", "floor ms",
              "bench ms", "wall ms", "wall/floor", "own ms");
  for (const Command& command : commands) {
    allPassed = Measure(command, runs,
                        [&](int run, const Measurement& own, const Measurement& real) {
                          const double floorMs = real.Requests * kRequestLatencyUs / 1000.0;
                          std::printf("%-11s %4d %9u %11.1f %11.1f %11.1f %9.4f %9.3f%s\n",
                                      command.Name, run, real.Requests, floorMs, own.BenchMs,
                                      real.WallMs, real.WallMs / floorMs, own.WallMs,
                                      real.Passed && own.Passed ? "" : "  (command failed)");
                        }) &&
                allPassed;
  }

  if (!cliPath.empty()) {
    const Command test{"Test", "loopback", [](vestra::TCommandSink& s) { vestra::RunTest(s); },
                       DevicePassed, kRequestLatencyUs};
    const Measurement model = RunOnce(test, sim::TSimClock::Mode::Virtual);
    std::printf("\nvestra-cli --simulate test as a process, start-up included, %d run(s)\n", runs);
    // "--version" alone shows what starting a process costs on this machine now.
    std::printf("%5s %12s %12s %12s %10s %10s %12s\n", "run", "minimum ms", "bench ms", "wall ms",
                "wall/min", "wall/bench", "start-up ms");
    for (int run = 1; run <= runs; ++run) {
      const double wallMs = RunCliOnce(cliPath, "--simulate test");
      const double startMs = RunCliOnce(cliPath, "--version");
      allPassed = allPassed && wallMs >= 0;
      std::printf("%5d %12.1f %12.1f %12.1f %10.4f %10.4f %12.1f%s\n", run, TestMinimumMs(),
                  model.BenchMs, wallMs, wallMs / TestMinimumMs(), wallMs / model.BenchMs, startMs,
                  wallMs >= 0 ? "" : "  (vestra-cli did not pass)");
    }
  }
  return allPassed ? 0 : 1;
}
