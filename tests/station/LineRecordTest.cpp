// The station engine with the real production record: a connection per
// station thread to one SQLite file or one PostgreSQL database, reserving
// serial numbers against each other on the simulated line's virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bench/LineBench.h"
#include "station/Line.h"
#include "support/AcmeSetup.h"
#include "support/RecordTest.h"

namespace vestra::test {
namespace {

using station::StationConfig;
using station::UnitResult;

class LineRecordTest : public RecordTest {};

TEST_P(LineRecordTest, EveryUnitIsRecordedOncePerStepAndNoTwoShareASerial) {
  constexpr std::size_t kStations = 6;
  constexpr std::size_t kUnits = 48;
  sim::LineOptions options;
  options.Stations = kStations;
  options.Clock = sim::TSimTimeline::Mode::Virtual;
  options.RequestLatencyUs = 0;
  options.FaultPercent = 5;
  TLineBench bench(options);
  std::vector<StationConfig> configs;
  for (std::size_t i = 0; i < kStations; ++i) {
    StationConfig config;
    config.Name = "Station " + std::to_string(i + 1);
    config.Setup = "Acme USB Serial Port (VID=1A2B PID=0101)";
    config.SetupFields = AcmeSerialPort();
    configs.push_back(config);
  }
  station::LineParts parts = bench.Parts();
  const RecordLocation location = Location(Address);
  parts.Record = [&location](std::size_t, std::string&) -> std::unique_ptr<TCommandRecord> {
    return std::make_unique<TRecord>(location);
  };
  station::TLine line(configs, parts);
  bench.Attach(line);
  line.SetUnitLimit(kUnits);
  bench.Start(line);
  line.Wait();
  bench.StopOperator();

  const std::vector<UnitResult> units = line.Units();
  ASSERT_EQ(units.size(), kUnits);
  std::size_t steps = 0;
  std::set<std::string> serials;
  for (const UnitResult& unit : units) {
    EXPECT_FALSE(unit.RecordFailed) << unit.Message;
    EXPECT_TRUE(serials.insert(unit.SerialNumber).second) << unit.SerialNumber;
    steps += unit.Steps.size();
  }
  RecordFilter all;
  all.Limit = 0;
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(Record->Query(all, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), steps);
  // Every step under its unit's id, by the station that ran it.
  std::map<QString, std::vector<const RecordRow*>> byUnit;
  for (const RecordRow& row : rows) {
    EXPECT_FALSE(row.Reserved) << row.SerialNumber.toStdString();
    byUnit[row.UnitId].push_back(&row);
  }
  ASSERT_EQ(byUnit.size(), kUnits);
  for (const UnitResult& unit : units) {
    const std::vector<const RecordRow*>& recorded = byUnit[QString::fromStdString(unit.UnitId)];
    ASSERT_EQ(recorded.size(), unit.Steps.size()) << unit.UnitId;
    QStringList commands;
    for (const RecordRow* row : recorded) {
      EXPECT_EQ(row->SerialNumber.toStdString(), unit.SerialNumber);
      EXPECT_EQ(row->Station.toStdString(), unit.StationName);
      commands.append(row->Command);
    }
    QStringList expected;
    for (const station::StepResult& step : unit.Steps)
      expected.append(QString::fromLatin1(CommandName(step.Kind)));
    commands.sort();
    expected.sort();
    EXPECT_EQ(commands, expected) << unit.UnitId;
  }
  for (std::size_t i = 0; i < kStations; ++i)
    EXPECT_EQ(bench.Simulated()->Bench(i).OpenHandles(), 0u);
}

// Two PCs on one record, as two lines with their own stations and their own
// connections on one simulated bench's clock: their stations of one product
// take the serial number's steps in turn across both, each its share, none
// waiting longer than a round of all eight, none overtaken.
TEST_P(LineRecordTest, TwoLinesOnOneRecordTakeTheSerialStepsInTurn) {
  constexpr std::size_t kPerLine = 4;
  constexpr std::size_t kStations = 2 * kPerLine;
  constexpr std::uint64_t kSecond = 1000000;
  sim::LineOptions options;
  options.Stations = kStations;
  options.Clock = sim::TSimTimeline::Mode::Virtual;
  options.RequestLatencyUs = 0;
  options.FaultPercent = 0;
  TLineBench bench(options);
  sim::TSimLine& simulated = *bench.Simulated();
  std::vector<StationConfig> configs[2];
  for (std::size_t i = 0; i < kStations; ++i) {
    StationConfig config;
    config.Name = "PC " + std::to_string(i / kPerLine + 1) + " Station " + std::to_string(i + 1);
    config.Setup = "Acme USB Serial Port (VID=1A2B PID=0101)";
    config.SetupFields = AcmeSerialPort();
    config.Recipe = station::Recipe::ProgramOnly;
    configs[i / kPerLine].push_back(config);
  }
  const RecordLocation location = Location(Address);
  station::LineParts parts[2] = {bench.Parts(), bench.Parts()};
  for (std::size_t pc = 0; pc < 2; ++pc) {
    parts[pc].Record = [&location](std::size_t, std::string&) -> std::unique_ptr<TCommandRecord> {
      return std::make_unique<TRecord>(location);
    };
    // The second PC's stations are the bench's last four.
    parts[pc].Bench = [inner = parts[pc].Bench, first = pc * kPerLine](
                          std::size_t station, const StationConfig& config, std::string& error) {
      return inner(station + first, config, error);
    };
  }
  station::TLine first(configs[0], parts[0]), second(configs[1], parts[1]);
  bench.Attach(first);
  second.AddListener([&simulated](const station::StationEvent& event) {
    if (event.What == station::StationEvent::Kind::Unit ||
        (event.What == station::StationEvent::Kind::State &&
         event.Station.State == station::StationState::RemoveUnit))
      simulated.VerdictShown(event.Station.Index + kPerLine);
  });
  {
    // Both PCs start at one moment of the line's time and stop at another.
    sim::TSimTimeline::TParticipant holding(simulated.Timeline());
    const std::uint64_t end = simulated.Timeline().NowUs() + 240 * kSecond;
    first.StopAt(end);
    second.StopAt(end);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    simulated.StartOperator();
  }
  first.Wait();
  second.Wait();
  bench.StopOperator();

  std::vector<UnitResult> units = first.Units();
  for (UnitResult unit : second.Units()) {
    unit.Station += kPerLine;
    units.push_back(unit);
  }
  ASSERT_GE(units.size(), 100u);  // a step in every two seconds, less the last round
  std::set<std::string> serials;
  std::map<std::size_t, std::size_t> perStation;
  std::uint64_t slowest = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  for (const UnitResult& unit : units) {
    EXPECT_TRUE(unit.Passed) << unit.Message;
    EXPECT_TRUE(serials.insert(unit.SerialNumber).second) << unit.SerialNumber;
    ++perStation[unit.Station];
    slowest = std::max(slowest, unit.SerialWaitUs);
    ASSERT_FALSE(unit.Steps.empty());
    asked.push_back({unit.Steps[0].StartedUs, unit.Steps[0].StartedUs + unit.SerialWaitUs});
  }
  ASSERT_EQ(perStation.size(), kStations);
  const double mean = static_cast<double>(units.size()) / kStations;
  for (const auto& [station, count] : perStation) {
    EXPECT_GE(count, 0.75 * mean) << "station " << station;
    EXPECT_LE(count, 1.25 * mean) << "station " << station;
  }
  EXPECT_LE(slowest, kStations * 2 * kSecond + kSecond);
  std::sort(asked.begin(), asked.end());
  for (std::size_t i = 1; i < asked.size(); ++i)
    EXPECT_LE(asked[i - 1].second, asked[i].second) << "overtaken at unit " << i;

  // Every reservation got its result: one programmed serial per unit.
  RecordFilter all;
  all.Limit = 0;
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(Record->Query(all, rows, reason)) << reason;
  EXPECT_EQ(rows.size(), units.size());
  for (const RecordRow& row : rows) EXPECT_FALSE(row.Reserved) << row.SerialNumber.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineRecordTest, RecordKinds(), RecordKindName);

}  // namespace
}  // namespace vestra::test
