// A station of a production line: one bench (its device and its two PC ports)
// and a recipe, the steps every unit inserted there goes through. What a
// station is, what it shows and what it finished; the engine that runs
// stations is TLine (Line.h). Plain C++.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandRecord.h"
#include "commands/DeviceCommands.h"
#include "platform/Platform.h"

namespace vestra::station {

enum class Recipe { ProgramThenTest, ProgramThenTestModem, ProgramOnly, TestOnly };

// "Program then Test", "Program then Test Modem", "Program only", "Test only".
const char* RecipeName(Recipe recipe);
// The recipe of one of those names, in any letter case.
std::optional<Recipe> RecipeFromName(std::string_view name);

// The steps of a recipe, in order: each runs one device command of the main
// window (Program, Test or Test Modem).
std::vector<CommandKind> CommandsOf(Recipe recipe);

// A unit starts once it has stayed present this long.
inline constexpr std::uint32_t kDefaultSettleMs = 500;
// How often a station looks for its unit: an open and a close of the device.
inline constexpr std::uint32_t kPresencePollMs = 200;
// A station whose last this many units failed calls for help.
inline constexpr unsigned kDefaultAlertAfter = 3;

struct StationConfig {
  std::string Name;
  // Where the station's bench names lead (\\.\ZPSERI-0, \\.\COM1, \\.\COM2).
  std::string DevicePath;
  std::string Com1;
  std::string Com2;
  std::string Setup;        // the saved setup's name, for the record
  ScreenSetup SetupFields;  // that setup's fields, for Program
  station::Recipe Recipe = station::Recipe::ProgramThenTest;
  std::uint32_t SettleMs = kDefaultSettleMs;
  // After this many failed units in a row the station stops taking units
  // and calls for help (CheckStation) until it is resumed; 0: never.
  unsigned AlertAfter = kDefaultAlertAfter;
};

enum class StationState {
  Stopped,      // not running
  Waiting,      // no unit: looking for one every kPresencePollMs
  Settling,     // a unit opened; it starts once it has stayed for the settle time
  Programming,  // Program runs
  Testing,      // Test or Test Modem runs
  Pass,         // the verdict, shown until the unit is pulled
  Fail,
  RemoveUnit,  // a unit was in place when the station started: it is not run
  // Program waits for the serial number's next two-second step before it
  // writes anything.
  SerialWait,
  // The last AlertAfter units all failed: the station takes no unit until it
  // is resumed (the fixture, cable or hub is the likely cause).
  CheckStation,
  // The record cannot be reached, refuses a connection or waits on a lock:
  // no unit starts; the station asks again, less often the longer it lasts,
  // and takes units again by itself once the record answers.
  RecordAway,
};
// The state in capitals as a tile shows it: "WAITING", "PROGRAMMING", ...
const char* StateName(StationState state);

struct StepResult {
  CommandKind Kind = CommandKind::Program;
  bool Passed = false;
  std::uint64_t StartedUs = 0;  // on the line's clock
  std::uint64_t EndedUs = 0;
};

// One unit from its insertion to its verdict.
struct UnitResult {
  std::size_t Station = 0;  // the station's index
  std::string StationName;
  std::string UnitId;        // shared by the records of every step of this insertion
  std::string SerialNumber;  // written by Program, else the one the unit reports
  // The serial Program found on the unit before writing; empty when none.
  std::string SerialNumberBefore;
  bool Passed = false;
  std::optional<CommandKind> FailedStep;
  std::string Group;    // the first failing test group, if a group failed
  std::string Message;  // what ended the failing step, as the window would show it
  // A unit whose serial number, or the one it carried before Program, came
  // through this line before is a retest.
  bool FirstRun = true;
  // It failed only because the production record refused a step or its
  // result.
  bool RecordFailed = false;
  std::uint64_t SeenUs = 0;      // first found present
  std::uint64_t StartedUs = 0;   // its first step began
  std::uint64_t FinishedUs = 0;  // its verdict
  // How long Program waited for the step of the serial number it claimed.
  std::uint64_t SerialWaitUs = 0;
  std::vector<StepResult> Steps;

  double Seconds() const { return static_cast<double>(FinishedUs - StartedUs) / 1e6; }
};

// What a station shows now.
struct StationSnapshot {
  std::size_t Index = 0;
  std::string Name;
  StationState State = StationState::Stopped;
  std::optional<CommandKind> Running;  // Programming and Testing: the step
  std::string SerialNumber;            // of the unit in the station, once known
  // Testing: the last test group that ended ("CTS Test PASS"); Fail: the
  // failing group.
  std::string Group;
  // Fail: what ended the unit; Stopped: why the station could not run, if
  // it could not.
  std::string Message;
  std::uint64_t UnitStartedUs = 0;  // the current unit's first step, for its elapsed time
  std::uint64_t SerialWaitUs = 0;   // SerialWait: since when
  std::optional<UnitResult> Last;   // the last verdict
  // CheckStation: where the failures that stopped it failed ("Test: CD
  // Test"), or that they failed in different places; and how many failed.
  std::string Alert;
  unsigned FailedInRow = 0;
  // RecordAway: why the record does not answer, and since when; kept once
  // the station stops, so that a run can end with the record's status.
  std::string RecordAway;
  std::uint64_t RecordAwayUs = 0;
  unsigned Units = 0;
  unsigned Passed = 0;
  unsigned Failed = 0;
};

struct StationEvent {
  enum class Kind {
    State,       // the station's state changed
    Group,       // a test group ended
    Log,         // a log line of the running step
    Unit,        // a unit got its verdict (the state is then Pass, Fail or CheckStation)
    Alert,       // the station calls for help: it is in CheckStation
    Resumed,     // it takes units again
    Notice,      // news of the line for the people at it (a setup changed): Line
    RecordAway,  // the station pauses for its record, or the reason changed: Line
    RecordBack,  // its record answers again; the station takes units
  };
  Kind What = Kind::State;
  StationSnapshot Station;  // as it is after the event
  std::string Line;         // Log: the line
  std::optional<UnitResult> Unit;
};

// Called on the thread of the station the event is about; a window passes it
// on to its own thread. It must not call Stop and Wait of the line.
using StationListener = std::function<void(const StationEvent&)>;

struct LineCounters {
  unsigned Units = 0;
  unsigned Passed = 0;
  unsigned Failed = 0;
  unsigned FirstRuns = 0;  // units run for the first time
  unsigned FirstRunsPassed = 0;
  double UnitsPerHour = 0;  // over the last ten minutes (or since the start, if shorter)

  // Passed the first time they ran, of those run for the first time; 0
  // before any unit.
  double FirstPassYield() const { return FirstRuns ? double(FirstRunsPassed) / FirstRuns : 0; }
};

// A station's view of the bench: the backend its thread installs, in front
// of the process's. Made on the thread that starts the line, then Enter is
// called on the station's own thread before the first call, and it is
// destroyed there when the station stops.
class TStationBench {
 public:
  virtual ~TStationBench() = default;
  virtual void Enter() {}
  virtual platform::TBackend& Backend() = 0;
};

// A bench for the station, or nullptr with error saying why not.
using BenchMaker = std::function<std::unique_ptr<TStationBench>(
    std::size_t station, const StationConfig& config, std::string& error)>;
// The station's own record (one per thread: a record is never shared
// between threads), made on the station's thread; nullptr with error empty:
// nothing is recorded; with error set: the station cannot run.
using RecordMaker =
    std::function<std::unique_ptr<TCommandRecord>(std::size_t station, std::string& error)>;
// The line's time in microseconds, monotonic: the wall clock, or a simulated
// line's own time.
using LineClock = std::function<std::uint64_t()>;

// A station's setup as the setup store has it now, read on the station's
// thread as each unit that programs starts, so that a setup changed while the
// line runs takes effect at the next unit; false, with error, when it can no
// longer be had.
using SetupReader =
    std::function<bool(const StationConfig& config, ScreenSetup& product, std::string& error)>;

struct LineParts {
  BenchMaker Bench;
  RecordMaker Record;  // empty: nothing is recorded
  LineClock Clock;     // empty: the steady clock
  SetupReader Setup;   // empty: each station programs the product it was given
};

// What changed between two products of one setup, as a person reads it
// ("Manufacturer ID LN \u2192 LM"), fields joined by ", "; empty when nothing did.
std::string SetupChanges(const ScreenSetup& before, const ScreenSetup& after);

// A fresh unit id: 128 random bits as a UUID text.
std::string NewUnitId();

}  // namespace vestra::station
