/*
 * Runs a line of benches and the operator thread that changes their units. Stations queue in
 * FToServe: StartOperator queues them all, VerdictShown queues one again, and Serve pulls the
 * unit, lets the handling time pass and inserts a retest or a new unit. FInPlace links a station
 * to its record in FUnits. FMutex guards this state and is released during every wait; bench locks
 * are taken inside it, so a thread holding a bench's lock must not call in here.
 */
#include "sim/SimLine.h"

#include <optional>
#include <utility>

#include "platform/DriverRequests.h"

namespace vestra::sim {

namespace {

// The word a stuck EEPROM keeps: the vendor ID's, which Program always
// writes with something other than the erased value.
constexpr unsigned kStuckWord = 60;
// The CD input, which no other group needs (CTS and DSR are the rate tests'
// handshake too).
constexpr std::uint32_t kCdInput = 0x80;

}  // namespace

const char* UnitFaultName(UnitFault fault) {
  switch (fault) {
    case UnitFault::None: return "none";
    case UnitFault::StuckWord: return "stuck EEPROM word";
    case UnitFault::BrokenLine: return "broken modem-control line";
    case UnitFault::DeadLoopBack: return "dead loop-back";
    case UnitFault::DropsOut: return "drops out mid-test";
    case UnitFault::NeverAnswers: return "never answers";
  }
  return "";
}

TSimLine::TSimLine(LineOptions options)
    : FOptions(std::move(options)), FTimeline(FOptions.Clock), FRandom(FOptions.Seed) {
  // Stations pick their scenario modulo the number of units, so the list must not be empty. With
  // two units, station 2 gets unit 0 again.
  if (FOptions.Units.empty()) FOptions.Units.push_back(*FindScenario("blank"));
  for (std::size_t i = 0; i < FOptions.Stations; ++i) {
    auto bench = std::make_unique<TSimBench>(FTimeline);
    ApplyScenario(FOptions.Units[i % FOptions.Units.size()], *bench);
    bench->Device().SetRequestLatencyUs(FOptions.RequestLatencyUs);
    // Every station starts empty.
    bench->SetPresent(kDevicePath, false);
    FBenches.push_back(std::move(bench));
  }
  FInPlace.assign(FOptions.Stations, -1);
  FFailed.assign(FOptions.Stations, false);
}

TSimLine::~TSimLine() { StopOperator(); }

void TSimLine::StartOperator() {
  // Must come before the lock, which StopOperator takes itself; assigning to a thread that is
  // still joinable would end the program.
  StopOperator();
  std::lock_guard<std::mutex> lock(FMutex);
  FStopping = false;
  FToServe.clear();
  for (std::size_t i = 0; i < FBenches.size(); ++i) FToServe.push_back(i);
  // Reserve runs on the caller's thread, before the operator's thread exists; the ticket then
  // moves into Serve.
  FOperator =
      std::thread([this, place = FTimeline.Reserve()]() mutable { Serve(std::move(place)); });
}

void TSimLine::StopOperator() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  FTimeline.Wake();
  // Joined without FMutex, which the operator needs in order to see FStopping.
  if (FOperator.joinable()) FOperator.join();
}

void TSimLine::VerdictShown(std::size_t station, bool failed) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (station >= FInPlace.size() || FInPlace[station] < 0) return;
    // A second verdict for a station already waiting updates this flag but does not queue the
    // station twice.
    FFailed[station] = failed;
    for (std::size_t waiting : FToServe) {
      if (waiting == station) return;
    }
    FToServe.push_back(station);
  }
  FTimeline.Wake();
}

void TSimLine::Insert(std::size_t station, UnitFault fault) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FInPlace.at(station) >= 0) RemoveLocked(station);
  InsertLocked(station, fault);
}

void TSimLine::Remove(std::size_t station) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FInPlace.at(station) >= 0) RemoveLocked(station);
}

std::vector<InsertedUnit> TSimLine::Units() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FUnits;
}

void TSimLine::RepairFixture() {
  std::lock_guard<std::mutex> lock(FMutex);
  if (!FOptions.BrokenFixture || *FOptions.BrokenFixture >= FBenches.size()) return;
  // Keeps InsertLocked from cutting the wire again later.
  FRepaired = true;
  TSimBench& bench = *FBenches[*FOptions.BrokenFixture];
  auto hold = bench.Lock();
  bench.Fixture().Faults().Cd = LineFault::None;
}

void TSimLine::Serve(TSimTimeline::TTicket place) {
  TSimTimeline::TParticipant takingPart(std::move(place));
  // Waits until the deadline unless the line stops first; false when it stops.
  auto waitUntil = [this](std::uint64_t deadlineUs) {
    for (;;) {
      // Taken before the state is looked at, so that a Wake between the look and the wait is not
      // missed. A wake for another station merely sends the loop round again until the deadline.
      const std::uint64_t token = FTimeline.WakeToken();
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FStopping) return false;
      }
      if (FTimeline.NowUs() >= deadlineUs) return true;
      FTimeline.WaitUntil(deadlineUs, token);
    }
  };
  for (;;) {
    const std::uint64_t token = FTimeline.WakeToken();
    std::optional<std::size_t> station;
    bool more = true;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FStopping) return;
      if (!FToServe.empty()) {
        station = FToServe.front();
        FToServe.pop_front();
        if (FInPlace[*station] >= 0) {
          // Must precede RemoveLocked, which clears the station's link to its unit.
          KeepForRetestLocked(*station);
          RemoveLocked(*station);
        }
        // Retests count towards the limit too. At the limit the old unit has still been taken out,
        // and the station stays empty.
        more = FOptions.MaxUnits == 0 || FUnits.size() < FOptions.MaxUnits;
      }
    }
    if (!station) {
      FTimeline.WaitUntil(TSimTimeline::kNever, token);
      continue;
    }
    if (!more) continue;
    if (!waitUntil(FTimeline.NowUs() + FOptions.HandlingUs)) return;
    std::lock_guard<std::mutex> lock(FMutex);
    if (FStopping) return;
    // Retests go ahead of new units and to whichever station is being served, not necessarily the
    // one that failed them.
    if (FRetests.empty()) {
      InsertLocked(*station, NextFault());
      continue;
    }
    const Retest again = FRetests.front();
    FRetests.pop_front();
    InsertLocked(*station, again.Fault, &again.Image);
    FUnits.back().RetestOf = again.Of;
  }
}

// Needs a unit in place. It uses up the failed flag, and a unit that is itself a retest is not
// kept again.
void TSimLine::KeepForRetestLocked(std::size_t station) {
  const auto number = static_cast<std::size_t>(FInPlace[station]);
  const bool failed = FFailed[station];
  FFailed[station] = false;
  // Drawn only when retests are asked for, so that the fault mix of a line
  // without them stays as it was for a given seed.
  if (!failed || FOptions.RetestPercent <= 0 || FUnits[number].RetestOf) return;
  if (std::uniform_real_distribution<double>(0, 100)(FRandom) >= FOptions.RetestPercent) return;
  Retest again;
  again.Of = number;
  // A bad contact was the unit's only fault.
  const UnitFault fault = FUnits[number].Fault;
  again.Fault = fault == UnitFault::DropsOut ? UnitFault::None : fault;
  TSimBench& bench = *FBenches[station];
  {
    auto hold = bench.Lock();
    // The image is taken as the station left it, so the unit comes back with what was programmed
    // into it.
    again.Image = bench.Device().Image();
  }
  FRetests.push_back(again);
}

UnitFault TSimLine::NextFault() {
  // Counted over new units: a retest has its fault already.
  const std::size_t number = FNewUnits++;
  if (number < FOptions.FirstFaults.size()) return FOptions.FirstFaults[number];
  // The draw starts at 0, so a percentage of 0 yields no faults. NeverAnswers is not in the list
  // below and comes only from FirstFaults or Insert.
  if (std::uniform_real_distribution<double>(0, 100)(FRandom) >= FOptions.FaultPercent) {
    return UnitFault::None;
  }
  constexpr UnitFault kFaults[] = {UnitFault::StuckWord, UnitFault::BrokenLine,
                                   UnitFault::DeadLoopBack, UnitFault::DropsOut};
  return kFaults[std::uniform_int_distribution<int>(0, 3)(FRandom)];
}

void TSimLine::InsertLocked(std::size_t station, UnitFault fault,
                            const std::array<std::uint8_t, 128>* image) {
  TSimBench& bench = *FBenches[station];
  const Scenario& unit = FOptions.Units[station % FOptions.Units.size()];
  {
    // Held until the unit is complete, so that the station's thread cannot see half of the old
    // unit and half of the new one.
    auto hold = bench.Lock();
    bench.Device().SetImage(image ? *image : unit.Image);
    bench.Device().SetDeviceInfo(unit.Info);
    bench.Device().ClearFaults();
    // Replacing the whole fault sets also removes the cuts of an earlier dead loop-back.
    bench.ToDevice().Faults() = unit.ToDevice;
    bench.FromDevice().Faults() = unit.FromDevice;
    bench.SetDropOutAt(std::nullopt);
    switch (fault) {
      case UnitFault::None: break;
      case UnitFault::StuckWord: bench.Device().SetStuckWord(kStuckWord, true); break;
      case UnitFault::BrokenLine: bench.Device().SetBrokenInputs(kCdInput); break;
      case UnitFault::DeadLoopBack:
        bench.ToDevice().Faults().Cut = true;
        bench.FromDevice().Faults().Cut = true;
        break;
      case UnitFault::DropsOut: bench.SetDropOutAt(IOCTL_SERIAL_GET_MODEMSTATUS); break;
      case UnitFault::NeverAnswers: bench.Device().SetUnresponsive(true); break;
    }
    // The counter moves only for units put into this station before the repair: with
    // BrokenFixtureAfter at 2, the third such unit finds the CD wire cut. The cut belongs to the
    // fixture, so it outlasts the unit.
    if (FOptions.BrokenFixture == station && !FRepaired &&
        FIntoBroken++ == FOptions.BrokenFixtureAfter)
      bench.Fixture().Faults().Cd = LineFault::Cut;
    bench.SetPresent(kDevicePath, true);
  }
  InsertedUnit inserted;
  // The number doubles as the index into FUnits, so records may only be appended.
  inserted.Number = FUnits.size();
  inserted.Station = station;
  inserted.Fault = fault;
  inserted.InsertedUs = FTimeline.NowUs();
  FInPlace[station] = static_cast<long>(inserted.Number);
  FUnits.push_back(inserted);
}

// The station must hold a unit, as the -1 of an empty one would become a huge index.
void TSimLine::RemoveLocked(std::size_t station) {
  FBenches[station]->SetPresent(kDevicePath, false);
  FUnits[static_cast<std::size_t>(FInPlace[station])].RemovedUs = FTimeline.NowUs();
  FInPlace[station] = -1;
}

}  // namespace vestra::sim
