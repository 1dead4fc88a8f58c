#include "bench/LineBench.h"

#include <optional>
#include <utility>

#include "platform/RealBackend.h"

namespace vestra {

namespace {

// A station of the real bench: a backend of its own, its names leading to
// the station's paths.
class TRealStationBench : public station::TStationBench {
 public:
  explicit TRealStationBench(std::unique_ptr<platform::TBackend> backend)
      : FBackend(std::move(backend)) {}
  platform::TBackend& Backend() override { return *FBackend; }

 private:
  std::unique_ptr<platform::TBackend> FBackend;
};

// A station of the simulated line: its bench of the line, and its place on
// the line's timeline, taken when the line starts and sat in by the
// station's thread.
class TSimStationBench : public station::TStationBench {
 public:
  TSimStationBench(sim::TSimBench& bench, sim::TSimTimeline::TTicket place) : FBench(bench) {
    FPlace.emplace(std::move(place));
  }
  void Enter() override { FTakingPart.emplace(std::move(*FPlace)); }
  platform::TBackend& Backend() override { return FBench; }

 private:
  sim::TSimBench& FBench;
  std::optional<sim::TSimTimeline::TTicket> FPlace;
  std::optional<sim::TSimTimeline::TParticipant> FTakingPart;
};

}  // namespace

sim::Scenario LineUnit(station::Recipe recipe) {
  switch (recipe) {
    case station::Recipe::ProgramThenTestModem: {
      sim::Scenario unit = *sim::FindScenario("modem");
      unit.Image = sim::ErasedImage();
      return unit;
    }
    case station::Recipe::TestOnly: return *sim::FindScenario("loopback");
    case station::Recipe::ProgramThenTest:
    case station::Recipe::ProgramOnly: break;
  }
  return *sim::FindScenario("blank");
}

std::unique_ptr<TLineBench> TLineBench::Make(const BenchChoice& choice,
                                             const std::vector<station::StationConfig>& stations,
                                             std::string& error) {
  error.clear();
  if (choice.Scenario.empty()) {
    if (choice.VirtualClock) {
      error = "--virtual-clock needs --simulate: the real bench runs on real time";
      return nullptr;
    }
    return std::make_unique<TLineBench>();
  }
  if (choice.LineStations == 0) {
    error = "a line of stations runs on the real bench or on --simulate=line:N";
    return nullptr;
  }
  sim::LineOptions options;
  options.Stations = stations.size();
  options.Clock =
      choice.VirtualClock ? sim::TSimTimeline::Mode::Virtual : sim::TSimTimeline::Mode::Real;
  options.FaultPercent = choice.LineFaultPercent;
  options.RetestPercent = choice.LineRetestPercent;
  if (choice.BrokenFixtureStation != 0) {
    options.BrokenFixture = choice.BrokenFixtureStation - 1;
    options.BrokenFixtureAfter = choice.BrokenFixtureAfter;
  }
  for (const station::StationConfig& config : stations)
    options.Units.push_back(LineUnit(config.Recipe));
  return std::make_unique<TLineBench>(std::move(options));
}

TLineBench::TLineBench(sim::LineOptions options)
    : FSimulated(std::make_unique<sim::TSimLine>(std::move(options))) {}

TLineBench::TLineBench() = default;

TLineBench::~TLineBench() { StopOperator(); }

station::LineParts TLineBench::Parts() {
  station::LineParts parts;
  if (!FSimulated) {
    parts.Bench = [](std::size_t, const station::StationConfig& config,
                     std::string& error) -> std::unique_ptr<station::TStationBench> {
      platform::BenchSettings settings;
      settings.DevicePath = config.DevicePath;
      settings.Com1 = config.Com1;
      settings.Com2 = config.Com2;
      // A node that can never answer would hold its station for ever.
      if (!platform::CheckBenchNodes(settings, error)) return nullptr;
      std::unique_ptr<platform::TBackend> backend = platform::MakeRealBackend(settings);
      if (!backend) {
        error = "no backend for this platform";
        return nullptr;
      }
      return std::make_unique<TRealStationBench>(std::move(backend));
    };
    return parts;
  }
  sim::TSimLine* line = FSimulated.get();
  parts.Bench = [line](std::size_t station, const station::StationConfig&,
                       std::string& error) -> std::unique_ptr<station::TStationBench> {
    if (station >= line->Size()) {
      error = "the simulated line has " + std::to_string(line->Size()) + " stations";
      return nullptr;
    }
    return std::make_unique<TSimStationBench>(line->Bench(station), line->Timeline().Reserve());
  };
  parts.Clock = [line] { return line->Timeline().NowUs(); };
  return parts;
}

void TLineBench::Attach(station::TLine& line) {
  if (!FSimulated) return;
  sim::TSimLine* simulated = FSimulated.get();
  line.AddListener([simulated](const station::StationEvent& event) {
    // A verdict, or a unit a station will not run (REMOVE UNIT, after it was
    // resumed from CHECK STATION): the operator comes to pull it.
    if (event.What == station::StationEvent::Kind::Unit ||
        (event.What == station::StationEvent::Kind::State &&
         event.Station.State == station::StationState::RemoveUnit))
      simulated->VerdictShown(event.Station.Index, event.Unit && !event.Unit->Passed);
  });
}

bool TLineBench::Start(station::TLine& line) {
  if (!FSimulated) return line.Start();
  // Time holds while this thread takes part, so that the stations do not
  // wait on their own before the operator comes.
  sim::TSimTimeline::TParticipant holding(FSimulated->Timeline());
  if (!line.Start()) return false;
  FSimulated->StartOperator();
  return true;
}

void TLineBench::StopOperator() {
  if (FSimulated) FSimulated->StopOperator();
}

}  // namespace vestra
