// The simulated line's operator and its units, on the virtual timeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "platform/DriverRequests.h"
#include "sim/SimLine.h"
#include "support/AcmeSetup.h"
#include "support/RecordingSink.h"

namespace vestra::sim {
namespace {

// Timeline values are in microseconds.
constexpr std::uint64_t kSecond = 1000000;

LineOptions Virtual(std::size_t stations) {
  LineOptions options;
  options.Stations = stations;
  options.Clock = TSimTimeline::Mode::Virtual;
  return options;
}

// Tries the device by opening it, so a device held by someone else also counts as absent. The
// handle is closed at once, or the next call would be refused by this one's own open.
bool Present(TSimBench& bench) {
  const platform::Handle handle = bench.OpenExclusive(kDevicePath);
  if (handle == platform::InvalidHandle) return false;
  bench.CloseHandle(handle);
  return true;
}

// Stands in for the stations (on a thread taking part): polls every station every 100 ms and shows
// a verdict a given time after a unit came in, until the given units were seen.
void ShowVerdicts(TSimLine& line, std::uint64_t afterUs, std::size_t units) {
  // Zero means that no unit is known at the station. An empty slot sets it back to zero, so the
  // next unit counts as new. The 100 ms poll is far shorter than the 1.5 s a slot stays empty
  // during an exchange, so no exchange is missed.
  std::vector<std::uint64_t> since(line.Size(), 0);
  std::size_t seen = 0;
  while (seen < units) {
    for (std::size_t i = 0; i < line.Size(); ++i) {
      if (!Present(line.Bench(i))) {
        since[i] = 0;
        continue;
      }
      if (since[i] == 0) {
        since[i] = line.Timeline().NowUs();
        ++seen;
      } else if (line.Timeline().NowUs() >= since[i] + afterUs) {
        // Repeated on each poll until the unit is gone, so the line has to cope with a verdict it
        // was already given.
        line.VerdictShown(i);
      }
    }
    line.Timeline().SleepFor(100000);
  }
}

TEST(SimLineTest, OperatorFillsTheLineThenServesStationsInTheOrderOfTheirVerdicts) {
  LineOptions options = Virtual(2);
  options.MaxUnits = 4;
  TSimLine line(options);
  {
    // The tests with an operator keep one order: this thread joins the timeline, the operator
    // starts, the thread leaves at the closing brace, and only then is the operator stopped.
    TSimTimeline::TParticipant takingPart(line.Timeline());
    line.StartOperator();
    line.Timeline().SleepUntil(4 * kSecond);
    // Both units were in by 3 s; station 1's verdict comes first.
    line.VerdictShown(1);
    line.Timeline().SleepUntil(4 * kSecond + 100000);
    line.VerdictShown(0);
    line.Timeline().SleepUntil(20 * kSecond);
  }
  line.StopOperator();
  const std::vector<InsertedUnit> units = line.Units();
  ASSERT_EQ(units.size(), 4u);
  // Times are in microseconds; a Removed of 0 stands for a unit still in its station at the end.
  struct Expected {
    std::size_t Station;
    std::uint64_t Inserted, Removed;
  };
  // One handling (1.5 s) per unit: pull the old one, put the next one in;
  // station 0 waits while station 1, whose verdict came first, is served.
  const Expected expected[] = {
      {0, 1500000, 5500000}, {1, 3000000, 4000000}, {1, 5500000, 0}, {0, 7000000, 0}};
  // Units are listed in the order they went in. Station 1's verdict at 4 s frees it at once and
  // unit 2 goes in at 5.5 s. Only then is station 0, shown at 4.1 s, emptied, and unit 3 follows
  // at 7 s. MaxUnits of 4 leaves both stations filled from then on.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(units[i].Number, i);
    EXPECT_EQ(units[i].Station, expected[i].Station) << i;
    EXPECT_EQ(units[i].InsertedUs, expected[i].Inserted) << i;
    EXPECT_EQ(units[i].RemovedUs, expected[i].Removed) << i;
  }
  EXPECT_TRUE(Present(line.Bench(0)));
  EXPECT_TRUE(Present(line.Bench(1)));
}

TEST(SimLineTest, FaultMixFollowsTheFirstFaultsThenTheShareAsked) {
  struct Case {
    double Percent;
    std::vector<UnitFault> First;
  };
  // The first case sets two faults by hand and asks for no others, so units 2 to 119 must be
  // sound. The second sets none and asks for a fault in every unit.
  for (const Case& c : {Case{0, {UnitFault::DropsOut, UnitFault::StuckWord}}, Case{100, {}}}) {
    LineOptions options = Virtual(3);
    options.FaultPercent = c.Percent;
    options.FirstFaults = c.First;
    options.MaxUnits = 120;
    TSimLine line(options);
    {
      TSimTimeline::TParticipant takingPart(line.Timeline());
      line.StartOperator();
      ShowVerdicts(line, kSecond, options.MaxUnits);
    }
    line.StopOperator();
    const std::vector<InsertedUnit> units = line.Units();
    ASSERT_EQ(units.size(), options.MaxUnits);
    // Holds only the units after the preset ones, so the counts below show the share asked for and
    // not the fixed start.
    std::multiset<UnitFault> faults;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i < c.First.size()) {
        EXPECT_EQ(units[i].Fault, c.First[i]);
      } else {
        faults.insert(units[i].Fault);
      }
    }
    if (c.Percent == 0) {
      EXPECT_EQ(faults.count(UnitFault::None), faults.size());
    } else {
      EXPECT_EQ(faults.count(UnitFault::None), 0u);
      // An even split of 120 units over four faults would give 30 each. Asking for more than 10
      // leaves room for a random draw while still catching a fault that hardly ever comes up.
      for (UnitFault fault : {UnitFault::StuckWord, UnitFault::BrokenLine, UnitFault::DeadLoopBack,
                              UnitFault::DropsOut})
        EXPECT_GT(faults.count(fault), 10u) << UnitFaultName(fault);
    }
  }
}

// A station that fails every faulty unit and writes its number into the
// EEPROM, as Program would: the image a retest comes back with names the
// run before it.
TEST(SimLineTest, AFailedUnitComesBackOnceWithItsImageAndOnlyABadContactIsCured) {
  struct Case {
    double RetestPercent;
    // For each unit in order, the number of the earlier unit it repeats, or nullopt for a fresh
    // one.
    std::vector<std::optional<std::size_t>> RetestOf;
    std::vector<UnitFault> Faults;
  };
  // With 100 percent, unit 0 drops out and returns as unit 1 without its fault. Unit 2 is fresh
  // and takes the second preset fault, since a retest uses none up. It returns as unit 3, still
  // stuck, and fails again, but unit 4 is fresh because a unit comes back only once. With 0
  // percent both preset faults go to units 0 and 1.
  const Case cases[] = {
      {100,
       {std::nullopt, 0, std::nullopt, 2, std::nullopt},
       {UnitFault::DropsOut, UnitFault::None, UnitFault::StuckWord, UnitFault::StuckWord,
        UnitFault::None}},
      {0,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {UnitFault::DropsOut, UnitFault::StuckWord, UnitFault::None, UnitFault::None,
        UnitFault::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.RetestPercent);
    LineOptions options = Virtual(1);
    options.FaultPercent = 0;
    options.RetestPercent = c.RetestPercent;
    options.FirstFaults = {UnitFault::DropsOut, UnitFault::StuckWord};
    options.MaxUnits = 5;
    TSimLine line(options);
    std::vector<std::array<std::uint8_t, 128>> found;  // each unit's EEPROM as it came in
    {
      TSimTimeline::TParticipant takingPart(line.Timeline());
      line.StartOperator();
      TSimBench& bench = line.Bench(0);
      std::uint64_t since = 0;
      // The second condition keeps the loop going after the fifth unit was found, until its
      // verdict is shown and the break ends it.
      while (found.size() < options.MaxUnits || since != 0) {
        if (!Present(bench)) {
          since = 0;
        } else if (since == 0) {
          since = line.Timeline().NowUs();
          // The image is read and replaced under one lock, because the operator works on the same
          // bench from another thread. The lock ends with this branch, before the sleep below.
          auto hold = bench.Lock();
          found.push_back(bench.Device().Image());
          auto programmed = ErasedImage();
          // Taken after the push, so the number counts from one: unit 0 writes 1.
          programmed[0] = static_cast<std::uint8_t>(found.size());
          bench.Device().SetImage(programmed);
        } else if (line.Timeline().NowUs() >= since + kSecond) {
          // With a single station, the unit inserted last is the one in it. The second argument
          // says whether it failed.
          line.VerdictShown(0, line.Units().back().Fault != UnitFault::None);
          if (found.size() == options.MaxUnits) break;
        }
        line.Timeline().SleepFor(100000);
      }
    }
    line.StopOperator();
    const std::vector<InsertedUnit> units = line.Units();
    ASSERT_EQ(units.size(), options.MaxUnits);
    ASSERT_EQ(found.size(), options.MaxUnits);
    for (std::size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(units[i].RetestOf, c.RetestOf[i]);
      EXPECT_EQ(units[i].Fault, c.Faults[i]);
      auto expected = ErasedImage();
      // Unit 3 repeats unit 2, which wrote 3, so its first byte must be 2 + 1 = 3. A fresh unit
      // must come in fully erased.
      if (c.RetestOf[i]) expected[0] = static_cast<std::uint8_t>(*c.RetestOf[i] + 1);
      EXPECT_EQ(found[i], expected);
    }
  }
}

// Each fault of a unit shows where the bench tool looks for it.
TEST(SimLineTest, EachFaultFailsWhereItShould) {
  const ScreenSetup setup = test::AcmeSerialPort();
  struct Case {
    UnitFault Fault;
    std::string ProgramError;  // empty: Program passes
    std::vector<bool> Groups;  // Test's groups: CTS, DSR, CD, RI, 300, 115200
  };
  // A stuck word already stops Program, so there are no groups to expect. A broken line costs only
  // CD, a dead loop back only the two data groups, and a unit that drops out passes Program but
  // fails all six groups.
  const Case cases[] = {
      {UnitFault::None, "", {true, true, true, true, true, true}},
      {UnitFault::StuckWord, "Failed to write device", {}},
      {UnitFault::BrokenLine, "", {true, true, false, true, true, true}},
      {UnitFault::DeadLoopBack, "", {true, true, true, true, false, false}},
      {UnitFault::DropsOut, "", {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UnitFaultName(c.Fault));
    TSimLine line(Virtual(1));
    line.Insert(0, c.Fault);
    // The commands below are given no bench; this scope is what leads their platform calls to the
    // one holding the unit.
    platform::TScopedBackend scope(line.Bench(0));
    test::RecordingSink sink;
    const CommandResult program = ProgramDevice(setup, sink);
    EXPECT_EQ(program.Error, c.ProgramError);
    // Test is run only on a unit that Program accepted, so a failed Program ends the case here.
    if (!c.ProgramError.empty()) continue;
    const CommandResult test = RunTest(sink);
    std::vector<bool> groups;
    for (const GroupResult& group : test.Groups) groups.push_back(group.Passed);
    EXPECT_EQ(groups, c.Groups);
    line.Remove(0);
    EXPECT_EQ(line.Bench(0).OpenHandles(), 0u);
    EXPECT_FALSE(Present(line.Bench(0)));
  }
}

}  // namespace
}  // namespace vestra::sim
