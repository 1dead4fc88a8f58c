// The station engine with the real production record: a connection per
// station thread to one SQLite file or one PostgreSQL database, reserving
// serial numbers against each other on the simulated line's virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <map>
#include <set>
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
  options.Clock = sim::SimTimeline::Mode::Virtual;
  options.RequestLatencyUs = 0;
  options.FaultPercent = 5;
  TLineBench bench(options);
  std::vector<StationConfig> configs;
  for (std::size_t i = 0; i < kStations; ++i) {
    StationConfig config;
    config.Name = "Station " + std::to_string(i + 1);
    config.Setup = "Acme USB Serial Port (VID=1A2B PID=0101)";
    config.Product = AcmeSerialPort();
    configs.push_back(config);
  }
  station::LineParts parts = bench.Parts();
  const RecordLocation location = Location(Address);
  parts.Record = [&location](std::size_t, std::string&) -> std::unique_ptr<CommandRecord> {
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
    EXPECT_TRUE(serials.insert(unit.Serial).second) << unit.Serial;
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
    byUnit[row.Unit].push_back(&row);
  }
  ASSERT_EQ(byUnit.size(), kUnits);
  for (const UnitResult& unit : units) {
    const std::vector<const RecordRow*>& recorded = byUnit[QString::fromStdString(unit.UnitId)];
    ASSERT_EQ(recorded.size(), unit.Steps.size()) << unit.UnitId;
    QStringList commands;
    for (const RecordRow* row : recorded) {
      EXPECT_EQ(row->SerialNumber.toStdString(), unit.Serial);
      EXPECT_EQ(row->Station.toStdString(), unit.StationName);
      commands.append(row->Command);
    }
    QStringList expected;
    for (const station::StepResult& step : unit.Steps)
      expected.append(QString::fromLatin1(station::StepName(step.Kind)));
    commands.sort();
    expected.sort();
    EXPECT_EQ(commands, expected) << unit.UnitId;
  }
  for (std::size_t i = 0; i < kStations; ++i)
    EXPECT_EQ(bench.Simulated()->Bench(i).OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineRecordTest, RecordKinds(), RecordKindName);

}  // namespace
}  // namespace vestra::test
