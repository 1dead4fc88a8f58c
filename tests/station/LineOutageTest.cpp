// A line on the real clock whose PostgreSQL record goes away for ten seconds
// and comes back: the stations pause instead of failing units, the results
// of the units under way wait in the spool, and the record ends up with every
// unit's steps once and no reservation without its result.
#include <gmock/gmock.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "bench/LineBench.h"
#include "record/Record.h"
#include "record/Spool.h"
#include "station/Line.h"
#include "support/AcmeSetup.h"
#include "support/TestPostgres.h"

namespace vestra::test {
namespace {

using station::StationConfig;
using station::StationEvent;
using station::UnitResult;

TEST(LineOutageTest, ARecordAwayForTenSecondsPausesTheLineAndLosesNothing) {
  TestPostgres server;
  ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
  QString error;
  ASSERT_TRUE(server.CreateDatabase(QStringLiteral("line"), error)) << error.toStdString();
  RecordLocation location;
  std::string why;
  ASSERT_TRUE(ParseRecordLocation(server.Address(QStringLiteral("line")), location, why)) << why;
  QTemporaryDir spool;

  constexpr std::size_t kStations = 3;
  sim::LineOptions options;
  options.Stations = kStations;
  options.FaultPercent = 0;  // every unit is good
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
  parts.Record = [&](std::size_t station, std::string& refused) {
    return OpenStationRecord(location, spool.path(), configs[station].Name, refused);
  };
  station::TLine line(configs, parts);
  std::atomic<int> away{0}, back{0};
  line.AddListener([&](const StationEvent& event) {
    if (event.What == StationEvent::Kind::RecordAway) ++away;
    if (event.What == StationEvent::Kind::RecordBack) ++back;
  });
  bench.Attach(line);
  bench.Start(line);

  auto waitForUnits = [&](std::size_t units) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (line.Units().size() < units && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return line.Units().size() >= units;
  };
  ASSERT_TRUE(waitForUnits(kStations));
  ASSERT_TRUE(server.Stop());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const std::size_t duringOutage = line.Units().size();
  ASSERT_TRUE(server.Restart()) << server.Error().toStdString();
  // Units after the record came back, by every station.
  EXPECT_TRUE(waitForUnits(duringOutage + 2 * kStations));
  line.Stop();
  line.Wait();
  bench.StopOperator();

  EXPECT_GT(away, 0);
  EXPECT_GT(back, 0);
  const std::vector<UnitResult> units = line.Units();
  std::set<std::string> serials, ids;
  for (const UnitResult& unit : units) {
    EXPECT_TRUE(unit.Passed) << unit.StationName << ": " << unit.Message;
    EXPECT_TRUE(serials.insert(unit.SerialNumber).second) << unit.SerialNumber;
    EXPECT_TRUE(ids.insert(unit.UnitId).second) << unit.UnitId;
  }
  // None run twice: a verdict for each unit that went in, at most.
  EXPECT_LE(units.size(), bench.Simulated()->Units().size());

  TRecord record(location);
  RecordFilter all;
  all.Limit = 0;
  std::vector<RecordRow> rows;
  ASSERT_TRUE(record.Query(all, rows, why)) << why;
  std::map<QString, std::multiset<QString>> steps;
  for (const RecordRow& row : rows) {
    EXPECT_FALSE(row.Reserved) << row.SerialNumber.toStdString();
    steps[row.UnitId].insert(row.Command);
  }
  EXPECT_EQ(steps.size(), units.size());
  for (const UnitResult& unit : units)
    EXPECT_EQ(steps[QString::fromStdString(unit.UnitId)],
              (std::multiset<QString>{QStringLiteral("Program"), QStringLiteral("Test")}))
        << unit.UnitId;
  EXPECT_EQ(SpooledResults(record, spool.path()), 0u);
}

}  // namespace
}  // namespace vestra::test
