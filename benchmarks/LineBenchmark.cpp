/*
 * Measures how fast the station engine works through units on a simulated line, and what its
 * stations cost while they wait. For each line size, a temporary SQLite record is made, the line
 * runs on the real clock up to a unit limit, and the finished units are matched with the
 * simulator's list of insertions to find units missed or run twice. The measured rate is printed
 * beside the lowest of three theoretical limits. A second part leaves stations without units and
 * reads the process's CPU time. The exit code comes from the line runs alone; the idle figures are
 * only printed.
 */
#include "LineBenchmark.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "BenchmarkCommon.h"
#include "bench/LineBench.h"
#include "platform/Console.h"
#include "record/Record.h"
#include "station/Line.h"
#include "station/StationSettings.h"

namespace vestra::benchmark {

namespace {

using station::StationConfig;
using station::UnitResult;

constexpr double kSerialLimit = 1800;  // one serial number each two seconds, per product
// Counted in two places: alone it caps the single operator at 3600 / 1.5 = 2400 units an hour, and
// it is also part of each station's own cycle.
constexpr double kHandlingSeconds = 1.5;
constexpr double kSettleSeconds = station::kDefaultSettleMs / 1000.0;
const char* const kSetupName = "Acme USB Serial Port (VID=1A2B PID=0101)";

// With an empty device the path fields keep their defaults. Otherwise each station gets three
// paths of its own: prefix "x" gives station 0 "x0", "x-com1-0" and "x-com2-0".
std::vector<StationConfig> Configs(int stations, const std::string& device = {}) {
  std::vector<StationConfig> configs;
  for (int i = 0; i < stations; ++i) {
    StationConfig config;
    config.Name = station::DefaultStationName(static_cast<std::size_t>(i));
    config.Setup = kSetupName;
    config.SetupFields = BenchmarkSetup();
    if (!device.empty()) {
      config.DevicePath = device + std::to_string(i);
      config.Com1 = device + "-com1-" + std::to_string(i);
      config.Com2 = device + "-com2-" + std::to_string(i);
    }
    configs.push_back(config);
  }
  return configs;
}

struct LineRun {
  int Stations = 0;
  int Units = 0;
  int Failed = 0;
  double WallSeconds = 0;
  double PerHour = 0;
  double ProgramSeconds = 0;  // medians
  double TestSeconds = 0;
  double StationLimit = 0;
  double Least = 0;
  double StartMs = 0;      // median, insertion to the start of Program
  int Missed = 0;          // units put in and never run
  int Twice = 0;           // insertions run more than once
  double SlowestWait = 0;  // the longest a Program waited for its serial's step
};

// Runs one line to its unit limit, then works out every figure from the finished units, so nothing
// is computed while the stations are being timed.
LineRun RunLine(int stations, int units, double faultPercent, const RecordLocation& record) {
  sim::LineOptions options;
  options.Stations = static_cast<std::size_t>(stations);
  options.FaultPercent = faultPercent;
  TLineBench bench(options);
  station::LineParts parts = bench.Parts();
  // Each call makes a new TRecord on the same location, so the file is shared but the object is
  // not. The location is captured by reference and must outlive the line.
  parts.Record = [&record](std::size_t, std::string&) -> std::unique_ptr<TCommandRecord> {
    return std::make_unique<TRecord>(record);
  };
  station::TLine line(Configs(stations), parts);
  bench.Attach(line);
  // One unit per station fills the line; the rate is measured after them.
  line.SetUnitLimit(static_cast<std::size_t>(units + stations));
  const auto wallStart = std::chrono::steady_clock::now();
  bench.Start(line);
  // The operator is stopped only after Wait, because the line needs units put in until it reaches
  // its limit.
  line.Wait();
  bench.StopOperator();

  LineRun run;
  run.Stations = stations;
  run.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const std::vector<UnitResult> done = line.Units();
  run.Units = static_cast<int>(done.size());
  std::vector<double> finished, program, test, start;
  for (const UnitResult& unit : done) {
    finished.push_back(unit.FinishedUs / 1e6);
    if (!unit.Passed) ++run.Failed;
    run.SlowestWait = std::max(run.SlowestWait, unit.SerialWaitUs / 1e6);
    for (const station::StepResult& step : unit.Steps)
      (step.Kind == CommandKind::Program ? program : test)
          .push_back((step.EndedUs - step.StartedUs) / 1e6);
  }
  std::sort(finished.begin(), finished.end());
  // After sorting, entry stations - 1 marks the end of the warm-up. With 4 stations and 64 units,
  // the span runs from the 4th finish to the 64th and holds 60 units; 120 s gives 1800 an hour.
  // With fewer than two units past the warm-up the rate stays 0.
  if (finished.size() > static_cast<std::size_t>(stations) + 1) {
    const double span = finished.back() - finished[static_cast<std::size_t>(stations) - 1];
    run.PerHour = (finished.size() - static_cast<std::size_t>(stations)) * 3600 / span;
  }
  run.ProgramSeconds = Median(program);
  run.TestSeconds = Median(test);
  // The settle and handling times keep the divisor above zero even when no unit finished and both
  // medians are 0. A 7.2 s cycle on 4 stations gives 2000 an hour, so the serial limit of 1800
  // would be the least.
  run.StationLimit =
      stations * 3600 / (run.ProgramSeconds + run.TestSeconds + kSettleSeconds + kHandlingSeconds);
  run.Least = std::min({kSerialLimit, 3600 / kHandlingSeconds, run.StationLimit});

  // Each unit belongs to the last insertion into its station before it was
  // seen; every insertion but one still in place at the end must have
  // exactly one.
  std::vector<sim::InsertedUnit> inserted = bench.Simulated()->Units();
  std::vector<int> runs(inserted.size(), 0);
  for (const UnitResult& unit : done) {
    long found = -1;
    for (std::size_t i = 0; i < inserted.size(); ++i) {
      // Keeps the last match in list order, so each station's insertions must be listed by time.
      // With insertions at 1 s and 5 s, a unit seen at 4 s belongs to the first and one seen at
      // 5.3 s to the second.
      if (inserted[i].Station == unit.Station && inserted[i].InsertedUs <= unit.SeenUs)
        found = static_cast<long>(i);
    }
    if (found < 0) continue;
    ++runs[static_cast<std::size_t>(found)];
    start.push_back((unit.StartedUs - inserted[static_cast<std::size_t>(found)].InsertedUs) / 1e3);
  }
  run.StartMs = Median(start);
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    if (runs[i] > 1) ++run.Twice;
    const bool last = std::none_of(
        inserted.begin() + static_cast<long>(i) + 1, inserted.end(),
        [&](const sim::InsertedUnit& later) { return later.Station == inserted[i].Station; });
    // Only a station's final insertion, still in place, may go without a run, since the line can
    // reach its limit before getting to it. A unit removed without a run counts as missed even if
    // it was the last.
    if (runs[i] == 0 && !(last && inserted[i].RemovedUs == 0)) ++run.Missed;
  }
  return run;
}

// The share of one core that one waiting station takes, watched for a while.
double WaitingStationPercent(TLineBench& bench, const std::vector<StationConfig>& configs,
                             double seconds) {
  // Neither Attach nor the bench's Start is called here, so no units are fed in. No unit limit is
  // set either, which is why Stop must come before Wait.
  station::TLine line(configs, bench.Parts());
  line.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first looks
  const double before = platform::ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = platform::ProcessCpuSeconds() - before;
  line.Stop();
  line.Wait();
  // The CPU time is that of the whole process, shared evenly among the stations: 0.4 s over 10 s
  // with 16 stations is 0.25%.
  return cpu / seconds / static_cast<double>(configs.size()) * 100;
}

}  // namespace

int RunLineBenchmark(int argc, char** argv, const LineBenchmarkOptions& options) {
  // Qt SQL needs an application object before it loads its drivers.
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "vestra-benchmark: no temporary folder\n");
    return 2;
  }
  bool ok = true;
  std::printf(
      "The simulated line on the real clock: Program then Test, settle %.1f s, handling "
      "%.1f s, %.0f%% faulty units,\n%d units per line after one per station, an SQLite "
      "record per line (a connection per station)\n\n",
      kSettleSeconds, kHandlingSeconds, options.FaultPercent, options.Units);
  std::printf("%8s %6s %7s %8s %9s %9s %9s %9s %9s %7s %10s %6s %6s %6s %7s\n", "stations", "units",
              "wall s", "units/h", "serial/h", "oper./h", "stat./h", "least/h", "ratio", "P+T s",
              "ins->P ms", "failed", "missed", "twice", "wait s");
  std::vector<int> lines = options.Stations;
  if (options.WideStations > 0) lines.push_back(options.WideStations);
  for (int stations : lines) {
    RecordLocation record;
    // Naming the file after the station count keeps serials taken by one line size out of
    // another's record.
    record.Path = folder.filePath(QStringLiteral("line%1.sqlite").arg(stations));
    const LineRun run = RunLine(stations, options.Units, options.FaultPercent, record);
    const double ratio = run.Least > 0 ? run.PerHour / run.Least : 0;
    std::printf(
        "%8d %6d %7.1f %8.0f %9.0f %9.0f %9.0f %9.0f %9.3f %7.2f %10.0f %6d %6d %6d %7.2f\n",
        run.Stations, run.Units, run.WallSeconds, run.PerHour, kSerialLimit,
        3600 / kHandlingSeconds, run.StationLimit, run.Least, ratio,
        run.ProgramSeconds + run.TestSeconds, run.StartMs, run.Failed, run.Missed, run.Twice,
        run.SlowestWait);
    std::fflush(stdout);
    // The wait bound grows with the line: 4 stations allow 9 s. Failed units count against the run
    // only when no faults were asked for, and the ratio and insertion goals do not affect the
    // result.
    ok = ok && run.Missed == 0 && run.Twice == 0 && run.Units == options.Units + stations &&
         run.SlowestWait <= stations * 2 + 1 && (options.FaultPercent > 0 || run.Failed == 0);
  }
  std::printf(
      "\nGoals: ratio >= 0.97; insertion to Program <= %.0f ms (settle + 250 ms); no unit "
      "missed or run twice;\nwait s (the slowest unit's wait for its serial number's step) <= "
      "stations x 2 s + 1 s\n\n",
      kSettleSeconds * 1000 + 250);

  const int idle = options.WideStations > 0 ? options.WideStations : 16;
  sim::LineOptions empty;
  empty.Stations = static_cast<std::size_t>(idle);
  TLineBench simulated(empty);
  const double onSimulated = WaitingStationPercent(simulated, Configs(idle), options.IdleSeconds);
  TLineBench real;
  // A path inside the new temporary folder, where nothing creates it, so the stations go on
  // waiting for a device.
  const std::string absent = folder.filePath(QStringLiteral("absent-zpseri")).toStdString();
  const double onReal = WaitingStationPercent(real, Configs(idle, absent), options.IdleSeconds);
  std::printf(
      "A waiting station (%d waiting, watched %.0f s): %.3f%% of one core on the "
      "simulated bench,\n%.3f%% on this platform's real backend (its device node "
      "absent); goal <= 0.5%%\n",
      idle, options.IdleSeconds, onSimulated, onReal);
  return ok ? 0 : 1;
}

}  // namespace vestra::benchmark
