// The Line window over the station engine on a simulated line, on the line's
// virtual time. The test's thread takes part in that time: while it looks at
// the window, time stands still, every station comes to rest at its next
// wait, and the window catches up with the engine; time moves only while the
// test sleeps on the timeline. So every check holds on a loaded machine.
// Then the window as Device > Station Mode... opens it over the main window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTest.h"
#include "app/LineForm.h"
#include "bench/Bench.h"
#include "bench/LineBench.h"
#include "record/Record.h"
#include "setups/SetupStore.h"
#include "support/AcmeSetup.h"

namespace vestra::test {
namespace {

using namespace std::chrono_literals;
using station::Recipe;
using station::StationState;

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kSecond = 1000000;

// GoogleTest's own expressions are the simple kind on Windows.
bool Matches(const QString& text, const char* pattern) {
  return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)))
      .match(text)
      .hasMatch();
}

class LineFormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!Form) return;
    // Time must move for the stations to see the stop.
    Form->Line()->Stop();
    TakingPart.reset();
    Form.reset();
  }

  // A window over a simulated line of stations that program and test, the
  // operator serving them with the given faults first.
  void Make(std::size_t stations, std::vector<sim::UnitFault> firstFaults = {},
            station::RecordMaker record = {}) {
    sim::LineOptions options;
    options.Stations = stations;
    options.Clock = sim::TSimTimeline::Mode::Virtual;
    options.FaultPercent = 0;
    options.FirstFaults = std::move(firstFaults);
    options.Units = {LineUnit(Recipe::ProgramThenTest)};
    auto bench = std::make_unique<TLineBench>(options);
    std::vector<station::StationConfig> configs;
    for (std::size_t i = 0; i < stations; ++i) {
      station::StationConfig config;
      config.Name = "Station " + std::to_string(i + 1);
      config.Setup = "Acme USB Serial Port (VID=1A2B PID=0101)";
      config.SetupFields = AcmeSerialPort();
      configs.push_back(config);
    }
    station::LineParts parts = bench->Parts();
    parts.Record = std::move(record);
    Form = std::make_unique<TLineForm>(configs, std::move(bench), parts);
    Form->show();
    TakingPart.emplace(Timeline());
  }

  sim::TSimLine& Sim() { return *Form->Bench()->Simulated(); }
  sim::TSimTimeline& Timeline() { return Sim().Timeline(); }
  station::TLine& Line() { return *Form->Line(); }
  TStationTile& Tile(std::size_t station) { return *Form->Tiles.at(station); }
  QString Shown(std::size_t station) { return Tile(station).StateLabel->text(); }
  QString EngineState(std::size_t station) {
    return QString::fromLatin1(station::StateName(Line().Snapshot(station).State));
  }

  // Runs the window's queued work until it shows what the engine shows now.
  // Time stands still meanwhile, so every station comes to rest and the
  // window catches up; the limit is for a window that never would.
  void CatchUp() {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents();
      bool same = true;
      for (std::size_t i = 0; i < Line().Size(); ++i) same = same && Shown(i) == EngineState(i);
      if (same) return;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the window does not show the engine's states";
  }

  // Moves time on in small steps until the engine shows the state at that
  // station or the limit has passed, the window catching up at every step;
  // every state the window showed at a station is kept, once per change.
  bool RunUntil(std::size_t station, StationState state, std::uint64_t limitUs = 30 * kSecond) {
    const std::uint64_t end = Timeline().NowUs() + limitUs;
    while (Timeline().NowUs() < end) {
      CatchUp();
      for (std::size_t i = 0; i < Line().Size(); ++i) {
        Seen.resize(Line().Size());
        if (Seen[i].empty() || Seen[i].back() != Shown(i)) Seen[i].push_back(Shown(i));
      }
      if (Line().Snapshot(station).State == state) return true;
      Timeline().SleepFor(10 * kMs);
    }
    return false;
  }

  // Until every station has stopped and the window has seen it.
  bool RunUntilStopped(std::uint64_t limitUs = 60 * kSecond) {
    const std::uint64_t end = Timeline().NowUs() + limitUs;
    while (Timeline().NowUs() < end) {
      CatchUp();
      if (!Form->Running()) return true;
      Timeline().SleepFor(10 * kMs);
    }
    return false;
  }

  static bool IsGreen(const QColor& colour) {
    return colour.hue() >= 90 && colour.hue() <= 150 && colour.saturation() > 128;
  }
  static bool IsRed(const QColor& colour) {
    return (colour.hue() <= 15 || colour.hue() >= 345) && colour.saturation() > 128;
  }
  QColor Background(std::size_t station) { return Tile(station).palette().color(QPalette::Window); }

  void ExpectNoHandleOpen() {
    for (std::size_t i = 0; i < Sim().Size(); ++i)
      EXPECT_EQ(Sim().Bench(i).OpenHandles(), 0u) << "station " << i;
  }

  std::unique_ptr<TLineForm> Form;
  // Declared after the window: it goes first, so that the window's
  // stations can finish when the window is taken down.
  std::optional<sim::TSimTimeline::TParticipant> TakingPart;
  std::vector<std::vector<QString>> Seen;
};

TEST_F(LineFormTest, TilesFollowTheStationsToTheirVerdictsInGreenAndRed) {
  // The operator puts a good unit into station 1, then one with a dead CD
  // input into station 2.
  Make(2, {sim::UnitFault::None, sim::UnitFault::BrokenLine});
  EXPECT_EQ(Shown(0), "STOPPED");
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  EXPECT_FALSE(Form->StartBtn->isEnabled());
  EXPECT_TRUE(Form->StopBtn->isEnabled());

  ASSERT_TRUE(RunUntil(0, StationState::Testing));
  // The running step, and the unit's time going on.
  EXPECT_THAT(Tile(0).StepLabel->text().toStdString(), ::testing::StartsWith("Test"));
  const QString early = Tile(0).ElapsedLabel->text();
  EXPECT_TRUE(Matches(early, "[0-9]+\\.[0-9] s")) << early.toStdString();
  Timeline().SleepFor(500 * kMs);
  CatchUp();
  Form->Refresh();
  EXPECT_NE(Tile(0).ElapsedLabel->text(), early);
  EXPECT_FALSE(IsGreen(Background(0)) || IsRed(Background(0)));

  ASSERT_TRUE(RunUntil(0, StationState::Pass));
  const station::StationSnapshot passed = Line().Snapshot(0);
  ASSERT_TRUE(passed.Last);
  EXPECT_EQ(Tile(0).SerialLabel->text(),
            "Serial " + QString::fromStdString(passed.Last->SerialNumber));
  EXPECT_TRUE(Matches(QString::fromStdString(passed.Last->SerialNumber), "AC[0-9A-Z]{6}"));
  EXPECT_TRUE(IsGreen(Background(0))) << Background(0).name().toStdString();
  EXPECT_EQ(Tile(0).StepLabel->text(), "");
  EXPECT_EQ(Tile(0).ElapsedLabel->text(),
            QStringLiteral("%1 s").arg(passed.Last->Seconds(), 0, 'f', 1));

  ASSERT_TRUE(RunUntil(1, StationState::Fail));
  EXPECT_TRUE(IsRed(Background(1))) << Background(1).name().toStdString();
  EXPECT_EQ(Tile(1).StepLabel->text(), "Test: CD Test");
  EXPECT_EQ(Tile(1).MessageLabel->text(), "DEVICE FAILED");
  EXPECT_TRUE(Matches(Tile(1).SerialLabel->text(), "Serial AC[0-9A-Z]{6}"));
  EXPECT_EQ(Tile(1).CountLabel->text(), "0 PASS, 1 FAIL");

  // Every state of a unit's way showed on its tile, in order.
  const std::vector<QString> way{"WAITING", "UNIT PRESENT", "PROGRAMMING", "TESTING"};
  std::vector<QString> good = way, bad = way;
  good.push_back("PASS");
  bad.push_back("FAIL");
  ASSERT_GE(Seen[0].size(), good.size());
  EXPECT_EQ(std::vector<QString>(Seen[0].begin(), Seen[0].begin() + 5), good);
  EXPECT_EQ(Seen[1], bad);

  // Once pulled, the tile is back to waiting, on the window's own colours.
  ASSERT_TRUE(RunUntil(1, StationState::Waiting));
  EXPECT_FALSE(IsGreen(Background(1)) || IsRed(Background(1)));
  EXPECT_EQ(Tile(1).SerialLabel->text(), "");
  EXPECT_EQ(Tile(1).MessageLabel->text(), "");
}

TEST_F(LineFormTest, ARecordThatIsAwayPausesEveryStationInAmberWithTheReason) {
  // Nothing listens on port 1: the record refuses every connection.
  RecordLocation away;
  std::string error;
  ASSERT_TRUE(
      ParseRecordLocation(QStringLiteral("postgresql://vestra@127.0.0.1:1/line"), away, error))
      << error;
  Make(2, {}, StationRecords(away, {"Station 1", "Station 2"}));
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  for (std::size_t station : {0u, 1u}) {
    ASSERT_TRUE(RunUntil(station, StationState::RecordAway));
    CatchUp();
    EXPECT_EQ(Shown(station), "RECORD UNREACHABLE");
    EXPECT_TRUE(Tile(station).StepLabel->text().startsWith("Record unreachable: "))
        << Tile(station).StepLabel->text().toStdString();
    EXPECT_TRUE(
        Matches(Tile(station).MessageLabel->text(), "No unit starts; asking again \\(for .*\\)"))
        << Tile(station).MessageLabel->text().toStdString();
    EXPECT_EQ(Background(station), TStationTile::kAlertColour);
  }
  // The units stay in their stations, untouched, however long it lasts.
  Timeline().SleepFor(20 * kSecond);
  CatchUp();
  EXPECT_TRUE(Line().Units().empty());
  EXPECT_EQ(Form->UnitsCount->text(), "0");
  EXPECT_EQ(Shown(0), "RECORD UNREACHABLE");
}

TEST_F(LineFormTest, CountersShowTheLinesUnitsYieldAndRate) {
  // Each station records into the one SQLite record on its own connection,
  // which keeps every serial its own.
  QTemporaryDir folder;
  RecordLocation location;
  location.Path = folder.filePath(QStringLiteral("record.sqlite"));
  Make(
      2,
      {sim::UnitFault::None, sim::UnitFault::StuckWord, sim::UnitFault::None, sim::UnitFault::None},
      StationRecords(location));
  EXPECT_EQ(Form->UnitsCount->text(), "0");
  EXPECT_EQ(Form->YieldValue->text(), "-");
  Line().SetUnitLimit(4);  // the stations stop by themselves after four units
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(RunUntilStopped());

  EXPECT_EQ(Form->UnitsCount->text(), "4");
  EXPECT_EQ(Form->PassedCount->text(), "3");
  EXPECT_EQ(Form->FailedCount->text(), "1");
  // Every unit had a serial of its own: each was a first run.
  EXPECT_EQ(Form->YieldValue->text(), "75.0 %");
  const double perHour = 4 * 3600e6 / static_cast<double>(Line().NowUs());
  EXPECT_NEAR(Form->RateValue->text().toDouble(), perHour, 1);
  EXPECT_EQ(Form->StatusLabel->text(), "Stopped");
  EXPECT_TRUE(Form->StartBtn->isEnabled());
  EXPECT_FALSE(Form->StopBtn->isEnabled());
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(Shown(i), "STOPPED");

  // Four Programs, one of which failed, and the three Tests after the others.
  TRecord record(location);
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  EXPECT_EQ(rows.size(), 7u);
  EXPECT_EQ(
      std::count_if(rows.begin(), rows.end(), [](const RecordRow& row) { return !row.Passed; }), 1);
  // Each under its station's name and its unit's id.
  for (const station::UnitResult& unit : Line().Units()) {
    QStringList steps;
    for (const RecordRow& row : rows) {
      if (row.UnitId != QString::fromStdString(unit.UnitId)) continue;
      EXPECT_EQ(row.Station, QString::fromStdString(unit.StationName));
      steps.prepend(row.Command);
    }
    EXPECT_EQ(steps, unit.Passed ? QStringList({"Program", "Test"}) : QStringList{"Program"});
  }

  // Ten minutes on, the rate counts no unit; the counts stay.
  Timeline().SleepFor(601 * kSecond);
  Form->Refresh();
  EXPECT_EQ(Form->RateValue->text(), "0");
  EXPECT_EQ(Form->UnitsCount->text(), "4");
}

TEST_F(LineFormTest, StopLetsTheUnitInTestFinishAndStartAgainRunsOn) {
  Make(2);
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(RunUntil(0, StationState::Testing));
  ASSERT_EQ(Line().Snapshot(1).State, StationState::Waiting);

  QTest::mouseClick(Form->StopBtn, Qt::LeftButton);
  CatchUp();
  EXPECT_TRUE(Form->Stopping());
  EXPECT_FALSE(Form->StopBtn->isEnabled());
  EXPECT_FALSE(Form->StartBtn->isEnabled());
  EXPECT_EQ(Tile(0).MessageLabel->text(), "Stops after this unit");
  EXPECT_THAT(Form->StatusLabel->text().toStdString(), ::testing::StartsWith("Stopping"));

  ASSERT_TRUE(RunUntilStopped());
  // The unit in test ran to its verdict; none started after Stop.
  const std::vector<station::UnitResult> units = Line().Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].Passed);
  EXPECT_EQ(units[0].Steps.size(), 2u);
  EXPECT_EQ(Shown(0), "STOPPED");
  EXPECT_EQ(Shown(1), "STOPPED");
  EXPECT_EQ(Form->UnitsCount->text(), "1");
  ExpectNoHandleOpen();

  // Started again, the line goes on where it was: the unit the operator put
  // into station 2 meanwhile is not run until it has been pulled.
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  EXPECT_TRUE(Form->Running());
  Seen.clear();
  ASSERT_TRUE(RunUntil(1, StationState::Pass, 60 * kSecond));
  // (The tile may show WAITING first, for as long as the station takes to look.)
  const std::vector<QString> pulledFirst{"REMOVE UNIT", "WAITING", "UNIT PRESENT",
                                         "PROGRAMMING", "TESTING", "PASS"};
  ASSERT_GE(Seen[1].size(), pulledFirst.size());
  EXPECT_LE(Seen[1].size(), pulledFirst.size() + 1);
  EXPECT_EQ(std::vector<QString>(Seen[1].end() - 6, Seen[1].end()), pulledFirst);
  EXPECT_GE(Line().Units().size(), 2u);
  EXPECT_EQ(Form->UnitsCount->text(), QString::number(Line().Counters().Units));
}

TEST_F(LineFormTest, ClosingStopsAfterTheCurrentUnitWithoutHoldingTheWindow) {
  Make(2);
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(RunUntil(0, StationState::Programming));

  // The close is put off, not waited for: the window stays and responds.
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->Stopping());
  EXPECT_THAT(Form->StatusLabel->text().toStdString(), ::testing::StartsWith("Closing"));
  EXPECT_FALSE(Form->StartBtn->isEnabled());
  const QString elapsed = Tile(0).ElapsedLabel->text();
  Timeline().SleepFor(300 * kMs);
  CatchUp();
  Form->Refresh();
  EXPECT_NE(Tile(0).ElapsedLabel->text(), elapsed);
  EXPECT_TRUE(Form->isVisible());

  // Once the unit has its verdict the stations stop and the window closes.
  ASSERT_TRUE(RunUntilStopped());
  CatchUp();
  EXPECT_FALSE(Form->isVisible());
  const std::vector<station::UnitResult> units = Line().Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].Station, 0u);
  EXPECT_TRUE(units[0].Passed);
  EXPECT_EQ(units[0].Steps.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(Line().Snapshot(i).State, StationState::Stopped) << i;
  ExpectNoHandleOpen();
}

TEST_F(LineFormTest, ClosingAsTheStationsHaveJustStoppedClosesTheWindow) {
  Make(2);
  Line().SetUnitLimit(1);
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  // The stations stop by themselves after one unit; the window has not yet
  // seen it when it is closed.
  const std::uint64_t end = Timeline().NowUs() + 60 * kSecond;
  while (Line().Running() && Timeline().NowUs() < end) Timeline().SleepFor(10 * kMs);
  ASSERT_FALSE(Line().Running());
  ASSERT_TRUE(Form->Running());
  EXPECT_FALSE(Form->close());
  CatchUp();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Form->Running());
}

// A logoff or shutdown while units are under way: the line stops as Stop
// has it, and the session's end waits, held by the window with its reason,
// until the last station has stopped; the window stays open.
TEST_F(LineFormTest, ASessionEndStopsTheLineAndWaitsForTheUnitsUnderWay) {
  Make(2);
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(RunUntil(0, StationState::Programming));

  EXPECT_TRUE(Form->SessionEnding());
  EXPECT_TRUE(Form->Stopping());
  EXPECT_TRUE(Form->HoldsSessionEnd());
  EXPECT_EQ(Form->StatusLabel->text(),
            "The session is ending: each station finishes the unit in it, then the session may "
            "end");
  EXPECT_FALSE(Form->StartBtn->isEnabled());
  EXPECT_FALSE(Form->StopBtn->isEnabled());
  CatchUp();
  EXPECT_EQ(Tile(0).MessageLabel->text(), "Stops after this unit");
  // Asked again while the unit finishes, the session still waits.
  Timeline().SleepFor(300 * kMs);
  CatchUp();
  EXPECT_TRUE(Form->SessionEnding());
  EXPECT_TRUE(Form->HoldsSessionEnd());

  ASSERT_TRUE(RunUntilStopped());
  EXPECT_FALSE(Form->HoldsSessionEnd());
  EXPECT_EQ(Form->StatusLabel->text(), "Stopped: every unit is finished, the session may end");
  EXPECT_FALSE(Form->SessionEnding());
  EXPECT_TRUE(Form->isVisible());
  // The unit in Program ran to its verdict; none started after.
  const std::vector<station::UnitResult> units = Line().Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].Passed);
  EXPECT_EQ(units[0].Steps.size(), 2u);
  ExpectNoHandleOpen();
}

// A window whose line does not run lets the session end at once and changes
// nothing it shows.
TEST_F(LineFormTest, ASessionEndWithoutAUnitUnderWayNeedNotWait) {
  struct Case {
    const char* Name;
    bool RanBefore;  // started, then stopped
  };
  for (const Case& c : {Case{"never started", false}, Case{"stopped", true}}) {
    SCOPED_TRACE(c.Name);
    Make(2);
    if (c.RanBefore) {
      QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
      QTest::mouseClick(Form->StopBtn, Qt::LeftButton);
      ASSERT_TRUE(RunUntilStopped());
    }
    const QString status = Form->StatusLabel->text();
    EXPECT_FALSE(Form->SessionEnding());
    EXPECT_FALSE(Form->HoldsSessionEnd());
    EXPECT_EQ(Form->StatusLabel->text(), status);
    EXPECT_TRUE(Form->StartBtn->isEnabled());
    TearDown();
  }
  TLineForm noLine(QStringLiteral("The station settings cannot be read"));
  EXPECT_FALSE(noLine.SessionEnding());
}

TEST_F(LineFormTest, AStationThatCannotStartSaysWhyAndTheOthersRun) {
  Make(2, {}, [](std::size_t station, std::string& error) -> std::unique_ptr<TCommandRecord> {
    if (station == 1) error = "The production record line.sqlite cannot be opened (disk full)";
    return nullptr;
  });
  QTest::mouseClick(Form->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(RunUntil(0, StationState::Pass));
  EXPECT_EQ(Shown(1), "STOPPED");
  EXPECT_EQ(Tile(1).MessageLabel->text(),
            "The production record line.sqlite cannot be opened (disk full)");
  EXPECT_TRUE(Form->Running());
}

TEST_F(LineFormTest, AWindowWithoutALineSaysWhyAndCannotStart) {
  TLineForm form(QStringLiteral("The station settings cannot be read"));
  form.show();
  EXPECT_EQ(form.StatusLabel->text(), "The station settings cannot be read");
  EXPECT_FALSE(form.StartBtn->isEnabled());
  EXPECT_FALSE(form.StopBtn->isEnabled());
  EXPECT_TRUE(form.Tiles.empty());
  EXPECT_TRUE(form.close());
}

// Device > Station Mode... of the main window, on a simulated line that runs
// on its virtual time as fast as it can.
class StationModeTest : public AppTest {
 protected:
  static constexpr char kSetup[] = "Acme USB Serial Port (VID=1A2B PID=0101)";

  void SaveCurrentSetup() {
    TSetupStore store;
    store.WriteString(kSetup, "Manufacturer", "Acme");
    store.WriteString(kSetup, "Code", "AC");
    store.WriteString(kSetup, "ID", "VID_1A2B&PID_0101");
    store.WriteString(kSetup, "Description", "USB Serial Port");
    store.WriteString(kSetup, "PnP", "1");
    store.WriteString(kSetup, "EmbeddedPorts", "768");
    store.WriteString("Setup", "Current", kSetup);
  }

  // The Line window the menu item opens on that bench.
  TLineForm* Open(const BenchChoice& choice) {
    Form->SetBenchChoice(choice);
    Form->StationModeItem->trigger();
    return qobject_cast<TLineForm*>(QApplication::activeModalWidget());
  }

  static BenchChoice SimulatedLine(std::size_t stations) {
    BenchChoice choice;
    choice.Scenario = "loopback";
    choice.LineStations = stations;
    choice.VirtualClock = true;
    return choice;
  }

  // Runs the event loop until done() or the limit, in real time.
  static bool Until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  QTemporaryDir Folder;
  TRecord Record{[this] {
    RecordLocation location;
    location.Path = Folder.filePath(QStringLiteral("record.sqlite"));
    return location;
  }()};
};

TEST_F(StationModeTest, StationModeRunsTheLineOverTheMainWindowOnTheCurrentSetup) {
  SaveCurrentSetup();
  Start();
  ASSERT_FALSE(Form->EditMode);
  Form->SetRecord(&Record);
  EXPECT_EQ(Form->StationModeItem->text(), "&Station Mode...");
  EXPECT_EQ(Form->StationModeItem->statusTip(), "Run the stations of a line");
  EXPECT_TRUE(Form->StationModeItem->isEnabled());

  TLineForm* line = Open(SimulatedLine(2));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(line->isMaximized());
  EXPECT_EQ(line->windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(line->Tiles.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(line->Tiles[i]->NameLabel->text(), QStringLiteral("Station %1").arg(i + 1));
    EXPECT_EQ(line->Line()->Config(i).Setup, kSetup);
    EXPECT_EQ(line->Line()->Config(i).SetupFields.VendorId, "1A2B");
    EXPECT_EQ(line->Line()->Config(i).SetupFields.Options, 768);
  }

  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([line] { return line->Line()->Units().size() >= 2; }));
  EXPECT_FALSE(line->close());
  ASSERT_TRUE(Until([line] { return !line->isVisible(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Every step of every unit recorded once, under the current setup, the
  // station and the unit.
  const std::vector<station::UnitResult> units = line->Line()->Units();
  std::size_t steps = 0;
  for (const station::UnitResult& unit : units) steps += unit.Steps.size();
  RecordFilter all;
  all.Limit = 0;
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(Record.Query(all, rows, reason)) << reason;
  EXPECT_EQ(rows.size(), steps);
  for (const RecordRow& row : rows) {
    EXPECT_EQ(row.Setup, kSetup);
    EXPECT_TRUE(row.Station == "Station 1" || row.Station == "Station 2")
        << row.Station.toStdString();
    EXPECT_FALSE(row.UnitId.isEmpty());
  }

  // Opened again, it is a new window over the line as it is now.
  TLineForm* again = Open(SimulatedLine(2));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->UnitsCount->text(), "0");
  again->close();
}

// The main window passes a session's end on to the open Line window.
TEST_F(StationModeTest, ASessionEndWaitsForTheLineWindowsUnits) {
  SaveCurrentSetup();
  Start();
  Form->SetRecord(&Record);
  EXPECT_FALSE(Form->SessionEnding());
  TLineForm* line = Open(SimulatedLine(2));
  ASSERT_NE(line, nullptr);
  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  ASSERT_TRUE(Until([line] { return line->Line()->UnitsUnderWay() > 0; }));

  // The line may have finished its units by the time the window looks.
  const bool waits = Form->SessionEnding();
  EXPECT_EQ(waits, line->Running());
  EXPECT_EQ(line->HoldsSessionEnd(), waits);
  ASSERT_TRUE(Until([line] { return !line->Running(); }));
  EXPECT_FALSE(line->HoldsSessionEnd());
  EXPECT_FALSE(Form->SessionEnding());
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(line->close());
}

TEST_F(StationModeTest, WithoutACurrentSetupEachTileSaysWhyItCannotStart) {
  Start();  // nothing saved: a new setup in edit mode
  ASSERT_TRUE(Form->EditMode);
  TLineForm* line = Open(SimulatedLine(2));
  ASSERT_NE(line, nullptr);
  QTest::mouseClick(line->StartBtn, Qt::LeftButton);
  for (TStationTile* tile : line->Tiles) {
    EXPECT_EQ(tile->StateLabel->text(), "STOPPED");
    EXPECT_EQ(tile->MessageLabel->text(), "There is no current setup to program");
  }
  EXPECT_FALSE(line->Running());
  EXPECT_EQ(line->StatusLabel->text(), "No station could start: each tile says why");
  EXPECT_TRUE(line->StartBtn->isEnabled());
  EXPECT_TRUE(line->close());
}

TEST_F(StationModeTest, ASingleSimulatedBenchHasNoLine) {
  Start();
  BenchChoice choice;
  choice.Scenario = "modem";
  TLineForm* line = Open(choice);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->Tiles.empty());
  EXPECT_EQ(line->StatusLabel->text(),
            "a line of stations runs on the real bench or on --simulate=line:N");
  EXPECT_FALSE(line->StartBtn->isEnabled());
  EXPECT_TRUE(line->close());
}

}  // namespace
}  // namespace vestra::test
