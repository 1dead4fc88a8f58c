// A simulated production line: N stations, each a bench of its own (device,
// PC ports, fixture or modem), on one timeline, and the operator who serves
// them. The operator inserts a unit into a free station, comes back when its
// verdict is shown, pulls the unit and puts the next one in; one unit's
// handling takes the handling time, and stations are served in the order
// their verdicts come. A share of the units is faulty, and a share of the
// failed ones the operator puts back once, EEPROM and all, as a retest.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "sim/SimTimeline.h"

namespace vestra::sim {

// What can be wrong with a unit.
enum class UnitFault {
  None,
  StuckWord,     // an EEPROM word that does not stick: Program's verify fails
  BrokenLine,    // the CD input is dead: the CD Test fails
  DeadLoopBack,  // nothing goes into or out of its serial port: the rate tests fail
  DropsOut,      // it drops out at its first modem-status request, in the middle of a test
  NeverAnswers,  // not in the mix: every request to it times out
};
const char* UnitFaultName(UnitFault fault);

struct LineOptions {
  std::size_t Stations = 1;
  TSimTimeline::Mode Clock = TSimTimeline::Mode::Real;
  // From pulling one unit to having the next one in.
  std::uint64_t HandlingUs = 1500000;
  // The share of faulty units, in percent; each faulty one has one of the
  // four faults, drawn alike.
  double FaultPercent = 2;
  std::uint32_t Seed = 1;
  // The faults of the first new units inserted, in order; the mix after them.
  std::vector<UnitFault> FirstFaults;
  // The share of failed units put back once, in percent: before the next new
  // unit, into the next station served. One that dropped out had a bad
  // contact and passes then; any other fault fails again.
  double RetestPercent = 0;
  // What a unit is at each station (its EEPROM, what its driver reports,
  // fixture or modem), station i taking Units[i % size]; empty: an erased
  // loop-back product (the "blank" scenario).
  std::vector<Scenario> Units;
  // What one request to a unit takes, as a USB control transfer.
  std::uint32_t RequestLatencyUs = 1000;
  // Units the operator inserts in all; 0: no end.
  std::size_t MaxUnits = 0;
  // This station's fixture loses its CD wire once BrokenFixtureAfter units
  // went into it: every unit after fails the CD Test there, whatever it is.
  std::optional<std::size_t> BrokenFixture;
  std::size_t BrokenFixtureAfter = 0;
};

// One unit the operator put in.
struct InsertedUnit {
  std::size_t Number = 0;  // from 0, in the order of insertion
  std::size_t Station = 0;
  UnitFault Fault = UnitFault::None;
  std::uint64_t InsertedUs = 0;
  std::uint64_t RemovedUs = 0;          // 0 while it is in place
  std::optional<std::size_t> RetestOf;  // a unit put back: its first insertion
};

class TSimLine {
 public:
  explicit TSimLine(LineOptions options);
  ~TSimLine();
  TSimLine(const TSimLine&) = delete;
  TSimLine& operator=(const TSimLine&) = delete;

  std::size_t Size() const { return FBenches.size(); }
  TSimBench& Bench(std::size_t station) { return *FBenches.at(station); }
  TSimTimeline& Timeline() { return FTimeline; }

  // The operator starts with every station empty and goes on until stopped.
  void StartOperator();
  void StopOperator();

  // A station shows its verdict: the operator will come for the unit, and
  // may put a failed one back. Safe from any thread.
  void VerdictShown(std::size_t station, bool failed = false);

  // By hand, without the operator (tests): a unit with that fault goes in,
  // or the unit comes out. Safe from any thread.
  void Insert(std::size_t station, UnitFault fault);
  void Remove(std::size_t station);

  // Every unit inserted so far.
  std::vector<InsertedUnit> Units() const;
  // The broken fixture is mended: its CD wire works again. Safe from any
  // thread.
  void RepairFixture();

 private:
  void Serve(TSimTimeline::TTicket place);
  UnitFault NextFault();
  // Under FMutex.
  // A unit put back keeps the image it left with.
  void InsertLocked(std::size_t station, UnitFault fault,
                    const std::array<std::uint8_t, 128>* image = nullptr);
  void RemoveLocked(std::size_t station);
  // A failed unit in the station is kept to go in again, in RetestPercent of cases.
  void KeepForRetestLocked(std::size_t station);
  // The image and fault of the unit in the station, put back later.
  struct Retest {
    std::size_t Of = 0;
    UnitFault Fault = UnitFault::None;
    std::array<std::uint8_t, 128> Image{};
  };

  LineOptions FOptions;
  TSimTimeline FTimeline;
  std::vector<std::unique_ptr<TSimBench>> FBenches;

  mutable std::mutex FMutex;
  std::deque<std::size_t> FToServe;  // stations waiting for the operator
  std::vector<long> FInPlace;        // the unit in each station, -1: none
  std::vector<bool> FFailed;         // the unit in each station showed FAIL
  std::deque<Retest> FRetests;       // failed units waiting to go in again
  std::size_t FNewUnits = 0;         // units the mix gave a fault so far
  std::vector<InsertedUnit> FUnits;
  std::size_t FIntoBroken = 0;  // units that went into the station whose fixture breaks
  bool FRepaired = false;
  // Not std::mt19937: statically linked Qt keeps its own copy of that engine's
  // code and, optimised, relies on registers that another copy may clobber
  // (seen as a crash in QTemporaryDir on Windows).
  std::mt19937_64 FRandom;
  bool FStopping = false;
  std::thread FOperator;
};

}  // namespace vestra::sim
