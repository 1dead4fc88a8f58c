// The station engine on the simulated line, on the virtual timeline: every
// station on its own thread with its own bench and its own record object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench/LineBench.h"
#include "platform/DriverRequests.h"
#include "station/Line.h"
#include "support/AcmeSetup.h"
#include "support/CaseName.h"

namespace vestra::station {
namespace {

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kSecond = 1000000;

// One database for the whole line, reached through a record object per
// station, as each station's thread has its own connection.
class SharedRecord {
 public:
  struct Kept {
    std::size_t Station;
    RecordEntry Entry;
  };

  class Connection : public TCommandRecord {
   public:
    Connection(SharedRecord& shared, std::size_t station) : FShared(shared), FStation(station) {}
    // As the real record: the first step nobody claimed.
    Reservation ReserveSerial(RecordEntry& entry, const SerialStep& at, std::uint32_t steps,
                              std::uint32_t& step, std::string&) override {
      std::lock_guard<std::mutex> lock(FShared.FMutex);
      ++FShared.FReservations;
      for (std::uint32_t k = 0; k < steps; ++k) {
        at(k, entry);
        if (FShared.FReserved
                .insert(
                    {entry.SerialNumber, entry.VendorId.value_or(0), entry.ProductId.value_or(0)})
                .second) {
          step = k;
          return Reservation::Reserved;
        }
      }
      return Reservation::Taken;
    }
    bool Add(const RecordEntry& entry, std::string&) override {
      std::lock_guard<std::mutex> lock(FShared.FMutex);
      FShared.FEntries.push_back({FStation, entry});
      return true;
    }
    std::string Name() const override { return "the line's test record"; }

   private:
    SharedRecord& FShared;
    std::size_t FStation;
  };

  std::unique_ptr<TCommandRecord> For(std::size_t station) {
    return std::make_unique<Connection>(*this, station);
  }
  std::vector<Kept> Entries() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FEntries;
  }
  std::size_t Reserved() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReserved.size();
  }
  unsigned Reservations() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReservations;
  }

 private:
  mutable std::mutex FMutex;
  std::set<std::tuple<std::string, std::uint16_t, std::uint16_t>> FReserved;
  unsigned FReservations = 0;
  std::vector<Kept> FEntries;
};

// Each character of `shape` stands for one of `text`: '#' any of 0-9 A-Z, 'h' a lowercase hex
// digit, 'v' one of 8 9 a b (a random UUID's variant), anything else itself. No <regex>: GCC 12
// under the sanitizers warns inside its own automaton.
bool Shaped(const std::string& text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    bool fits = false;
    switch (shape[i]) {
      case '#': fits = digit || (c >= 'A' && c <= 'Z'); break;
      case 'h': fits = digit || (c >= 'a' && c <= 'f'); break;
      case 'v': fits = c == '8' || c == '9' || c == 'a' || c == 'b'; break;
      default: fits = c == shape[i];
    }
    if (!fits) return false;
  }
  return true;
}

// A simulated line of stations and the engine on it.
class LineTest : public ::testing::Test {
 protected:
  void Make(std::size_t stations, Recipe recipe, sim::LineOptions options = {}) {
    options.Stations = stations;
    options.Clock = sim::TSimTimeline::Mode::Virtual;
    if (options.Units.empty()) options.Units.push_back(LineUnit(recipe));
    Bench = std::make_unique<TLineBench>(options);
    std::vector<StationConfig> configs;
    for (std::size_t i = 0; i < stations; ++i) {
      StationConfig config;
      config.Name = "Station " + std::to_string(i + 1);
      config.Setup = "Acme USB Serial Port (VID=1A2B PID=0101)";
      config.SetupFields = test::AcmeSerialPort();
      config.Recipe = recipe;
      configs.push_back(config);
    }
    LineParts parts = Bench->Parts();
    parts.Record = [this](std::size_t station, std::string&) { return Record.For(station); };
    Line = std::make_unique<TLine>(configs, parts);
    Bench->Attach(*Line);
    Line->AddListener([this](const StationEvent& event) {
      std::lock_guard<std::mutex> lock(FStatesMutex);
      FStates.push_back({event.Station.Index, event.Station.State});
    });
  }

  sim::TSimLine& Sim() { return *Bench->Simulated(); }
  sim::TSimTimeline& Timeline() { return Sim().Timeline(); }

  // The operator serves the line until this many units got their verdicts.
  void RunUnits(std::size_t units) {
    Line->SetUnitLimit(units);
    Bench->Start(*Line);
    Line->Wait();
    Bench->StopOperator();
  }

  // The states a station went through, each change once.
  std::vector<StationState> StatesOf(std::size_t station) {
    std::lock_guard<std::mutex> lock(FStatesMutex);
    std::vector<StationState> states;
    for (const auto& [index, state] : FStates) {
      if (index == station && (states.empty() || states.back() != state)) states.push_back(state);
    }
    return states;
  }

  void ExpectNoHandleOpen() {
    for (std::size_t i = 0; i < Sim().Size(); ++i)
      EXPECT_EQ(Sim().Bench(i).OpenHandles(), 0u) << "station " << i;
  }

  SharedRecord Record;
  std::unique_ptr<TLineBench> Bench;
  std::unique_ptr<TLine> Line;

 private:
  std::mutex FStatesMutex;
  std::vector<std::pair<std::size_t, StationState>> FStates;
};

TEST_F(LineTest, GoodUnitPassesWithProgramThenTestRecordedUnderItsSerial) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  Make(1, Recipe::ProgramThenTest, options);
  RunUnits(1);

  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), 1u);
  const UnitResult& unit = units[0];
  EXPECT_TRUE(unit.Passed);
  EXPECT_FALSE(unit.FailedStep);
  EXPECT_EQ(unit.StationName, "Station 1");
  EXPECT_TRUE(Shaped(unit.SerialNumber, "AC######")) << unit.SerialNumber;
  EXPECT_TRUE(Shaped(unit.UnitId, "hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh")) << unit.UnitId;
  ASSERT_EQ(unit.Steps.size(), 2u);
  EXPECT_EQ(unit.Steps[0].Kind, CommandKind::Program);
  EXPECT_EQ(unit.Steps[1].Kind, CommandKind::Test);
  EXPECT_TRUE(unit.Steps[0].Passed && unit.Steps[1].Passed);

  // It started once it had stayed for the settle time, found within a poll.
  // The operator may have put the next unit in meanwhile.
  const std::vector<sim::InsertedUnit> inserted = Sim().Units();
  ASSERT_GE(inserted.size(), 1u);
  EXPECT_GE(unit.SeenUs, inserted[0].InsertedUs);
  EXPECT_LE(unit.SeenUs, inserted[0].InsertedUs + kPresencePollMs * kMs);
  EXPECT_EQ(unit.StartedUs, unit.SeenUs + kDefaultSettleMs * kMs);

  const auto entries = Record.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Entry.Command, CommandKind::Program);
  EXPECT_EQ(entries[1].Entry.Command, CommandKind::Test);
  for (const auto& kept : entries) {
    EXPECT_EQ(kept.Entry.SerialNumber, unit.SerialNumber);
    EXPECT_TRUE(kept.Entry.Passed);
    EXPECT_EQ(kept.Entry.Setup, "Acme USB Serial Port (VID=1A2B PID=0101)");
    EXPECT_EQ(kept.Entry.Station, "Station 1");
    EXPECT_EQ(kept.Entry.UnitId, unit.UnitId);
  }
  EXPECT_THAT(StatesOf(0), ::testing::ElementsAre(StationState::Waiting, StationState::Settling,
                                                  StationState::Programming, StationState::Testing,
                                                  StationState::Pass, StationState::Stopped));
  const LineCounters counters = Line->Counters();
  EXPECT_EQ(counters.Units, 1u);
  EXPECT_EQ(counters.Passed, 1u);
  EXPECT_EQ(counters.FirstPassYield(), 1.0);
  ExpectNoHandleOpen();
}

struct FaultCase {
  const char* Name;
  station::Recipe Recipe;
  sim::UnitFault Fault;
  CommandKind FailedStep;
  const char* Group;
  const char* Message;
};

class LineFaultTest : public LineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LineFaultTest, FaultyUnitFailsWithTheStepGroupAndMessage) {
  const FaultCase& c = GetParam();
  sim::LineOptions options;
  options.FirstFaults = {c.Fault};
  Make(1, c.Recipe, options);
  RunUnits(1);
  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), 1u);
  const UnitResult& unit = units[0];
  EXPECT_FALSE(unit.Passed);
  ASSERT_TRUE(unit.FailedStep);
  EXPECT_EQ(CommandName(*unit.FailedStep), std::string(CommandName(c.FailedStep)));
  EXPECT_EQ(unit.Group, c.Group);
  EXPECT_EQ(unit.Message, c.Message);
  const StationSnapshot shown = Line->Snapshot(0);
  ASSERT_TRUE(shown.Last);
  EXPECT_EQ(shown.Last->Message, c.Message);
  EXPECT_EQ(shown.Failed, 1u);
  // Every step that ran is recorded, the failing one as failed.
  const auto entries = Record.Entries();
  ASSERT_EQ(entries.size(), unit.Steps.size());
  EXPECT_FALSE(entries.back().Entry.Passed);
  ExpectNoHandleOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Mix, LineFaultTest,
    ::testing::Values(
        FaultCase{"StuckWord", Recipe::ProgramThenTest, sim::UnitFault::StuckWord,
                  CommandKind::Program, "", "Failed to write device"},
        FaultCase{"BrokenLine", Recipe::ProgramThenTest, sim::UnitFault::BrokenLine,
                  CommandKind::Test, "CD Test", "DEVICE FAILED"},
        FaultCase{"DeadLoopBack", Recipe::ProgramThenTest, sim::UnitFault::DeadLoopBack,
                  CommandKind::Test, "Rx/Tx at 300 Baud", "DEVICE FAILED"},
        FaultCase{"DropsOut", Recipe::ProgramThenTest, sim::UnitFault::DropsOut, CommandKind::Test,
                  "CTS Test", "DEVICE FAILED"},
        FaultCase{"ModemStuckWord", Recipe::ProgramThenTestModem, sim::UnitFault::StuckWord,
                  CommandKind::Program, "", "Failed to write device"},
        FaultCase{"ModemBrokenLine", Recipe::ProgramThenTestModem, sim::UnitFault::BrokenLine,
                  CommandKind::TestModem, "CD Test", "DEVICE FAILED"},
        FaultCase{"ModemDeadLoopBack", Recipe::ProgramThenTestModem, sim::UnitFault::DeadLoopBack,
                  CommandKind::TestModem, "CTS Test", "DEVICE FAILED"},
        FaultCase{"ModemDropsOut", Recipe::ProgramThenTestModem, sim::UnitFault::DropsOut,
                  CommandKind::TestModem, "CTS Test", "DEVICE FAILED"},
        FaultCase{"TestOnlyDeadLoopBack", Recipe::TestOnly, sim::UnitFault::DeadLoopBack,
                  CommandKind::Test, "Rx/Tx at 300 Baud", "DEVICE FAILED"}),
    test::CaseName);

// A test thread plays the operator by hand, taking part in the line's time.
class HandLineTest : public LineTest {
 protected:
  void SetUp() override {
    sim::LineOptions options;
    options.FaultPercent = 0;
    Make(1, Recipe::ProgramThenTest, options);
    FTakingPart.emplace(Timeline());
  }
  void TearDown() override {
    Line->Stop();
    FTakingPart.reset();  // time must move for the station to see the stop
    Line->Wait();
    ExpectNoHandleOpen();
  }
  void Sleep(std::uint64_t us) { Timeline().SleepFor(us); }
  // Starts the line and lets the station take its first look: empty.
  void Start() {
    Line->Start();
    Sleep(kMs);
  }
  // Sleeps in small steps until the station shows the state.
  bool SleepUntilState(StationState state, std::uint64_t limitUs) {
    const std::uint64_t end = Timeline().NowUs() + limitUs;
    while (Timeline().NowUs() < end) {
      if (Line->Snapshot(0).State == state) return true;
      Sleep(10 * kMs);
    }
    return false;
  }
  unsigned Writes() {
    auto hold = Sim().Bench(0).Lock();
    return Sim().Bench(0).Device().RequestCount(IOCTL_EE_WRITE_WORD);
  }

 private:
  std::optional<sim::TSimTimeline::TParticipant> FTakingPart;
};

TEST_F(HandLineTest, UnitPulledMidTestFailsInItsStep) {
  Start();
  Sim().Insert(0, sim::UnitFault::None);
  ASSERT_TRUE(SleepUntilState(StationState::Testing, 10 * kSecond));
  Sleep(300 * kMs);  // well into the line tests
  Sim().Remove(0);
  ASSERT_TRUE(SleepUntilState(StationState::Fail, 10 * kSecond));
  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_FALSE(units[0].Passed);
  EXPECT_EQ(units[0].FailedStep, CommandKind::Test);
  EXPECT_EQ(units[0].Message, "DEVICE FAILED");
  EXPECT_FALSE(units[0].Group.empty());
  // Gone already: the station waits for the next unit.
  EXPECT_TRUE(SleepUntilState(StationState::Waiting, kSecond));
}

TEST_F(HandLineTest, UnitLeftInPlaceAfterItsVerdictIsNeverRunTwice) {
  Start();
  Sim().Insert(0, sim::UnitFault::None);
  Sleep(60 * kSecond);
  EXPECT_EQ(Line->Units().size(), 1u);
  EXPECT_EQ(Line->Snapshot(0).State, StationState::Pass);
  EXPECT_EQ(Writes(), 64u);  // one Program
  // Pulled and put back, it is a new insertion and runs again.
  Sim().Remove(0);
  Sleep(kSecond);
  Sim().Insert(0, sim::UnitFault::None);
  Sleep(10 * kSecond);
  EXPECT_EQ(Line->Units().size(), 2u);
  EXPECT_EQ(Writes(), 128u);
}

TEST_F(HandLineTest, HalfInsertedUnitNeverStarts) {
  Start();
  // In for less than the settle time, five times over.
  for (int i = 0; i < 5; ++i) {
    Sim().Insert(0, sim::UnitFault::None);
    Sleep(350 * kMs);
    Sim().Remove(0);
    Sleep(250 * kMs);
  }
  Sleep(5 * kSecond);
  EXPECT_TRUE(Line->Units().empty());
  EXPECT_EQ(Writes(), 0u);
  // The station did see it each time, and let it go.
  const std::vector<StationState> states = StatesOf(0);
  EXPECT_EQ(std::count(states.begin(), states.end(), StationState::Settling), 5);
  EXPECT_EQ(std::count(states.begin(), states.end(), StationState::Programming), 0);
  // In for good, it runs.
  Sim().Insert(0, sim::UnitFault::None);
  EXPECT_TRUE(SleepUntilState(StationState::Pass, 10 * kSecond));
}

TEST_F(HandLineTest, UnitInPlaceWhenTheStationStartsIsNotRun) {
  Sim().Insert(0, sim::UnitFault::None);
  Line->Start();
  Sleep(10 * kSecond);
  EXPECT_EQ(Line->Snapshot(0).State, StationState::RemoveUnit);
  EXPECT_TRUE(Line->Units().empty());
  Sim().Remove(0);
  EXPECT_TRUE(SleepUntilState(StationState::Waiting, kSecond));
  Sim().Insert(0, sim::UnitFault::None);
  EXPECT_TRUE(SleepUntilState(StationState::Pass, 10 * kSecond));
}

// The median time between one station's verdicts, for each station.
std::map<std::size_t, double> CycleSeconds(const std::vector<UnitResult>& units) {
  std::map<std::size_t, std::vector<double>> finished;
  for (const UnitResult& unit : units) finished[unit.Station].push_back(unit.FinishedUs / 1e6);
  std::map<std::size_t, double> cycles;
  for (auto& [station, times] : finished) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    if (gaps.empty()) continue;
    std::sort(gaps.begin(), gaps.end());
    cycles[station] = gaps[gaps.size() / 2];
  }
  return cycles;
}

TEST_F(LineTest, StationWhoseDeviceNeverAnswersLeavesTheOthersAtTheirPace) {
  // The pace of three stations alone.
  sim::LineOptions options;
  options.FaultPercent = 0;
  Make(3, Recipe::TestOnly, options);
  RunUnits(45);
  const std::map<std::size_t, double> alone = CycleSeconds(Line->Units());
  ASSERT_EQ(alone.size(), 3u);

  // Four, of which the first gets a unit that never answers.
  options.FirstFaults = {sim::UnitFault::NeverAnswers};
  Make(4, Recipe::TestOnly, options);
  Line->StopAt(200 * kSecond);
  Bench->Start(*Line);
  Line->Wait();
  Bench->StopOperator();
  const std::vector<UnitResult> units = Line->Units();
  const std::map<std::size_t, double> beside = CycleSeconds(units);
  for (std::size_t station = 1; station < 4; ++station) {
    ASSERT_TRUE(beside.count(station)) << station;
    EXPECT_NEAR(beside.at(station), alone.at(station - 1), 0.25) << station;
    EXPECT_GE(std::count_if(units.begin(), units.end(),
                            [&](const UnitResult& unit) { return unit.Station == station; }),
              30)
        << station;
  }
  // The one that never answers ran its one unit to its end, and failed.
  const auto stuck = std::find_if(units.begin(), units.end(),
                                  [](const UnitResult& unit) { return unit.Station == 0; });
  ASSERT_NE(stuck, units.end());
  EXPECT_FALSE(stuck->Passed);
  EXPECT_GT(stuck->FinishedUs, 200 * kSecond);
  ExpectNoHandleOpen();
}

TEST_F(LineTest, EightStationsNeverShareASerialNorLoseARecord) {
  sim::LineOptions options;
  options.RequestLatencyUs = 0;  // Program then takes no bench time: the serial's step limits
  Make(8, Recipe::ProgramThenTest, options);
  constexpr std::size_t kUnits = 300;
  RunUnits(kUnits);

  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), kUnits);
  std::set<std::string> serials, unitIds;
  std::size_t steps = 0;
  for (const UnitResult& unit : units) {
    EXPECT_TRUE(serials.insert(unit.SerialNumber).second) << unit.SerialNumber;
    EXPECT_TRUE(unitIds.insert(unit.UnitId).second);
    steps += unit.Steps.size();
  }
  // Every step of every unit recorded once, by the station that ran it.
  std::map<std::pair<CommandKind, std::string>, std::size_t> recorded;
  for (const auto& kept : Record.Entries())
    ++recorded[{kept.Entry.Command, kept.Entry.SerialNumber}];
  EXPECT_EQ(recorded.size(), steps);
  for (const UnitResult& unit : units) {
    for (const StepResult& step : unit.Steps) {
      const CommandKind kind =
          step.Kind == CommandKind::Program ? CommandKind::Program : CommandKind::Test;
      EXPECT_EQ((recorded[{kind, unit.SerialNumber}]), 1u) << unit.SerialNumber;
    }
  }
  // Each Program claimed its step once, however many stations claimed ahead of it.
  EXPECT_EQ(Record.Reserved(), kUnits);
  EXPECT_EQ(Record.Reservations(), kUnits);
  // Every station took its share.
  std::map<std::size_t, int> perStation;
  for (const UnitResult& unit : units) ++perStation[unit.Station];
  EXPECT_EQ(perStation.size(), 8u);
  const LineCounters counters = Line->Counters();
  EXPECT_EQ(counters.Units, kUnits);
  EXPECT_EQ(counters.Passed + counters.Failed, kUnits);
  ExpectNoHandleOpen();
}

TEST_F(LineTest, RetestedUnitCountsInTheUnitsButNotInTheFirstPassYield) {
  // Test only: every unit of the simulated line carries the same serial
  // number, so after the first each one is a retest.
  sim::LineOptions options;
  options.FaultPercent = 0;
  options.FirstFaults = {sim::UnitFault::BrokenLine};
  Make(1, Recipe::TestOnly, options);
  RunUnits(3);
  const LineCounters counters = Line->Counters();
  EXPECT_EQ(counters.Units, 3u);
  EXPECT_EQ(counters.Passed, 2u);
  EXPECT_EQ(counters.Failed, 1u);
  EXPECT_EQ(counters.FirstRuns, 1u);
  EXPECT_EQ(counters.FirstPassYield(), 0.0);
}

TEST_F(LineTest, UnitsPerHourCountTheLastTenMinutes) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  Make(2, Recipe::TestOnly, options);
  RunUnits(20);
  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), 20u);
  // Well under ten minutes: every unit since the start counts.
  const double perHour = Line->Counters().UnitsPerHour;
  EXPECT_NEAR(perHour, 20 * 3600e6 / Line->NowUs(), 1);
  EXPECT_GT(perHour, 600);
  sim::TSimTimeline::TParticipant takingPart(Timeline());
  Timeline().SleepFor(601 * kSecond);
  EXPECT_EQ(Line->Counters().UnitsPerHour, 0);
  EXPECT_EQ(Line->Counters().Units, 20u);
}

}  // namespace
// Eight stations of one product take the serial number's two-second steps in
// the order they ask: each gets its share of the units, none waits longer
// than a round of the others' steps, and none programs before one that asked
// before it.
TEST_F(LineTest, EightStationsTakeTheSerialStepsInTurn) {
  constexpr std::size_t kStations = 8;
  constexpr std::size_t kUnits = 400;
  sim::LineOptions options;
  options.RequestLatencyUs = 0;  // the serial's steps alone set the pace
  options.FaultPercent = 0;
  Make(kStations, Recipe::ProgramOnly, options);
  RunUnits(kUnits);

  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), kUnits);
  std::map<std::size_t, std::size_t> perStation;
  std::uint64_t slowest = 0;
  // When each Program asked for its step and when its wait ended.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  for (const UnitResult& unit : units) {
    ++perStation[unit.Station];
    slowest = std::max(slowest, unit.SerialWaitUs);
    ASSERT_FALSE(unit.Steps.empty());
    asked.push_back({unit.Steps[0].StartedUs, unit.Steps[0].StartedUs + unit.SerialWaitUs});
  }
  ASSERT_EQ(perStation.size(), kStations);
  const double mean = static_cast<double>(kUnits) / kStations;
  for (const auto& [station, count] : perStation) {
    EXPECT_GE(count, 0.75 * mean) << "station " << station;
    EXPECT_LE(count, 1.25 * mean) << "station " << station;
  }
  EXPECT_LE(slowest, kStations * 2 * kSecond + kSecond);
  EXPECT_GT(slowest, 0u) << "eight stations at this pace wait for their steps";
  std::sort(asked.begin(), asked.end());
  for (std::size_t i = 1; i < asked.size(); ++i)
    EXPECT_LE(asked[i - 1].second, asked[i].second) << "overtaken at unit " << i;
  ExpectNoHandleOpen();
}

}  // namespace vestra::station

namespace vestra::station {
namespace {

// A whole line whose operator serves it, with the test taking part in the
// line's time so that it can look and act between units.
class ServedLineTest : public LineTest {
 protected:
  void TearDown() override {
    if (!Line) return;
    Line->Stop();
    FTakingPart.reset();  // time must move for the stations to see the stop
    Line->Wait();
    Bench->StopOperator();
  }
  void Begin() {
    FTakingPart.emplace(Timeline());
    Bench->Start(*Line);
  }
  // Without the operator: the test puts units in.
  void BeginByHand() {
    FTakingPart.emplace(Timeline());
    Line->Start();
    Sleep(kMs);
  }
  void Sleep(std::uint64_t us) { Timeline().SleepFor(us); }
  bool SleepUntil(const std::function<bool()>& done, std::uint64_t limitUs) {
    const std::uint64_t end = Timeline().NowUs() + limitUs;
    while (Timeline().NowUs() < end) {
      if (done()) return true;
      Sleep(50 * kMs);
    }
    return done();
  }
  std::vector<UnitResult> UnitsOf(std::size_t station) {
    std::vector<UnitResult> units;
    for (const UnitResult& unit : Line->Units())
      if (unit.Station == station) units.push_back(unit);
    return units;
  }

  // Outlive the line's threads, which report to them until TearDown.
  std::mutex AlertsMutex;
  std::vector<StationEvent> Alerts;

 private:
  std::optional<sim::TSimTimeline::TParticipant> FTakingPart;
};

TEST_F(ServedLineTest, BrokenFixtureStopsItsStationAfterThreeFailuresUntilResumed) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  options.BrokenFixture = 1;
  options.BrokenFixtureAfter = 2;
  Make(3, Recipe::ProgramThenTest, options);
  Line->AddListener([this](const StationEvent& event) {
    std::lock_guard<std::mutex> lock(AlertsMutex);
    if (event.What == StationEvent::Kind::Alert) Alerts.push_back(event);
  });
  Begin();
  ASSERT_TRUE(SleepUntil([&] { return Line->Snapshot(1).State == StationState::CheckStation; },
                         300 * kSecond));
  const StationSnapshot paused = Line->Snapshot(1);
  EXPECT_EQ(paused.FailedInRow, kDefaultAlertAfter);
  EXPECT_EQ(paused.Alert, "Test: CD Test");
  {
    std::lock_guard<std::mutex> lock(AlertsMutex);
    ASSERT_EQ(Alerts.size(), 1u);
    EXPECT_EQ(Alerts[0].Station.Index, 1u);
  }
  // Two good units, then three that failed in one place, and no more.
  const std::vector<UnitResult> before = UnitsOf(1);
  ASSERT_EQ(before.size(), 5u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].Passed, i < 2) << "unit " << i;
    if (i >= 2) {
      EXPECT_EQ(before[i].Group, "CD Test");
    }
  }
  const std::size_t othersBefore = UnitsOf(0).size() + UnitsOf(2).size();
  Sleep(120 * kSecond);
  EXPECT_EQ(UnitsOf(1).size(), 5u) << "a station that calls for help takes no unit";
  EXPECT_EQ(Line->Snapshot(1).State, StationState::CheckStation);
  // The others keep their pace: a unit each about every 14 s.
  EXPECT_GE(UnitsOf(0).size() + UnitsOf(2).size(), othersBefore + 12);

  // Someone mends the fixture and resumes: the unit left in place is not run,
  // the next one passes.
  Sim().RepairFixture();
  EXPECT_FALSE(Line->Resume(0)) << "station 1 does not call for help";
  ASSERT_TRUE(Line->Resume(1));
  ASSERT_TRUE(SleepUntil([&] { return UnitsOf(1).size() >= 6; }, 120 * kSecond));
  EXPECT_TRUE(UnitsOf(1)[5].Passed);
  EXPECT_EQ(Line->Snapshot(1).FailedInRow, 0u);
  const std::vector<StationState> states = StatesOf(1);
  const auto resumed = std::find(states.begin(), states.end(), StationState::CheckStation);
  ASSERT_NE(resumed, states.end());
  ASSERT_NE(resumed + 1, states.end());
  EXPECT_EQ(resumed[1], StationState::RemoveUnit);
}

TEST_F(ServedLineTest, AlertAfterZeroNeverStopsAStation) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  options.BrokenFixture = 0;
  options.BrokenFixtureAfter = 0;
  Make(1, Recipe::ProgramThenTest, options);
  std::vector<StationConfig> configs{Line->Config(0)};
  configs[0].AlertAfter = 0;
  LineParts parts = Bench->Parts();
  parts.Record = [this](std::size_t station, std::string&) { return Record.For(station); };
  Line = std::make_unique<TLine>(configs, parts);
  Bench->Attach(*Line);
  Begin();
  ASSERT_TRUE(SleepUntil([&] { return UnitsOf(0).size() >= 5; }, 300 * kSecond));
  for (const UnitResult& unit : UnitsOf(0)) EXPECT_FALSE(unit.Passed);
  EXPECT_NE(Line->Snapshot(0).State, StationState::CheckStation);
}

// Two stations that find their units at one moment want one serial number:
// the second waits for the next two-second step and shows that it waits.
TEST_F(ServedLineTest, ProgramWaitingForTheNextSerialStepSaysSo) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  Make(2, Recipe::ProgramOnly, options);
  BeginByHand();
  Sim().Insert(0, sim::UnitFault::None);
  Sim().Insert(1, sim::UnitFault::None);
  Sleep(30 * kSecond);
  const std::vector<UnitResult> units = Line->Units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_NE(units[0].SerialNumber, units[1].SerialNumber);
  std::size_t waited = 0;
  for (std::size_t station = 0; station < 2; ++station) {
    const std::vector<StationState> states = StatesOf(station);
    const auto wait = std::find(states.begin(), states.end(), StationState::SerialWait);
    if (wait == states.end()) continue;
    ++waited;
    // Program goes on once its step has come.
    ASSERT_NE(wait + 1, states.end());
    EXPECT_EQ(wait[1], StationState::Programming);
    EXPECT_EQ(wait[-1], StationState::Programming);
  }
  EXPECT_EQ(waited, 1u);
}

// A StopAt ends one run; the line started again runs until told.
TEST_F(HandLineTest, StopAtEndsOneRunNotTheNext) {
  Line->StopAt(Timeline().NowUs() + 2 * kSecond);
  Line->Start();
  Sleep(3 * kSecond);
  EXPECT_FALSE(Line->Running());
  Line->Wait();
  ASSERT_TRUE(Line->Start());
  Sleep(3 * kSecond);
  EXPECT_TRUE(Line->Running());
  Sim().Insert(0, sim::UnitFault::None);
  EXPECT_TRUE(SleepUntilState(StationState::Pass, 30 * kSecond));
}

}  // namespace
}  // namespace vestra::station

namespace vestra::station {
namespace {

// A setup changed while the line runs is taken at the next unit of every
// station that programs it, and said once for the whole line; a setup gone
// from the store programs nothing.
TEST_F(ServedLineTest, ASetupChangedWhileTheLineRunsTakesEffectAtTheNextUnit) {
  sim::LineOptions options;
  options.FaultPercent = 0;
  Make(2, Recipe::ProgramOnly, options);
  // Shared with the stations' threads, which may read it until TearDown.
  struct Store {
    std::mutex Mutex;
    ScreenSetup Stored = test::AcmeSerialPort();
    bool Gone = false;
  };
  const auto store = std::make_shared<Store>();
  std::mutex& storeMutex = store->Mutex;
  ScreenSetup& stored = store->Stored;
  bool& gone = store->Gone;
  LineParts parts = Bench->Parts();
  parts.Record = [this](std::size_t station, std::string&) { return Record.For(station); };
  parts.Setup = [store](const StationConfig&, ScreenSetup& product, std::string& error) {
    std::lock_guard<std::mutex> lock(store->Mutex);
    if (store->Gone) {
      error = "setup gone";
      return false;
    }
    product = store->Stored;
    return true;
  };
  std::vector<StationConfig> configs{Line->Config(0), Line->Config(1)};
  Line = std::make_unique<TLine>(configs, parts);
  Bench->Attach(*Line);
  Line->AddListener([this](const StationEvent& event) {
    std::lock_guard<std::mutex> lock(AlertsMutex);
    if (event.What == StationEvent::Kind::Notice) Alerts.push_back(event);
  });
  Begin();
  ASSERT_TRUE(SleepUntil([&] { return Line->Units().size() >= 4; }, 120 * kSecond));
  {
    std::lock_guard<std::mutex> lock(storeMutex);
    stored.ManufacturerId = "LM";
  }
  const std::size_t before = Line->Units().size();
  ASSERT_TRUE(SleepUntil([&] { return Line->Units().size() >= before + 6; }, 120 * kSecond));
  std::vector<UnitResult> units = Line->Units();
  // A unit under way when the store changed may still carry the old ID;
  // every unit after it, at either station, the new one.
  for (std::size_t i = 0; i < before; ++i) EXPECT_EQ(units[i].SerialNumber.substr(0, 2), "AC");
  for (std::size_t i = before + 2; i < units.size(); ++i)
    EXPECT_EQ(units[i].SerialNumber.substr(0, 2), "LM") << "unit " << i;
  {
    std::lock_guard<std::mutex> lock(AlertsMutex);
    ASSERT_EQ(Alerts.size(), 1u) << "said once for the line";
    EXPECT_THAT(Alerts[0].Line,
                ::testing::StartsWith("setup \"Acme USB Serial Port (VID=1A2B PID=0101)\" changed: "
                                      "Manufacturer ID AC \u2192 LM from unit "));
  }
  {
    std::lock_guard<std::mutex> lock(storeMutex);
    gone = true;
  }
  const std::size_t written = Record.Entries().size();
  const std::size_t whenGone = Line->Units().size();
  ASSERT_TRUE(SleepUntil([&] { return Line->Units().size() >= whenGone + 4; }, 120 * kSecond));
  units = Line->Units();
  const UnitResult& last = units.back();
  EXPECT_FALSE(last.Passed);
  EXPECT_EQ(last.FailedStep, CommandKind::Program);
  EXPECT_EQ(last.Message, "setup gone");
  // At most the units under way when it went were still written.
  EXPECT_LE(Record.Entries().size(), written + 2);
}

}  // namespace
}  // namespace vestra::station
