#include "station/Line.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "commands/DeviceCommands.h"
#include "commands/TestSequence.h"
#include "device/ZeptUsbDevice.h"

namespace vestra::station {

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kRateWindowUs = 600ull * 1000000;  // ten minutes
constexpr std::uint64_t kPollUs = kPresencePollMs * 1000ull;
// A station asks a record that is away again after half a second, then
// twice as long each time, up to ten seconds.
constexpr std::uint64_t kFirstAskUs = 500000;
constexpr std::uint64_t kLongestAskUs = 10000000;

std::uint64_t SteadyUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// Where the commands of a station's unit report: the log and the groups go
// to the listeners; there is no one to show a dialog to, and what a dialog
// would have said comes back in the command's result.
class TLine::Sink : public TCommandSink {
 public:
  Sink(TLine& line, std::size_t station) : FLine(line), FStation(station) {}

  void AppendLog(const std::string& line) override { Log(line); }
  void ShowError(const std::string& text) override { Log("Error: " + text); }
  void ShowStatus(const std::string& text) override { Log("Status: " + text); }
  void Repaint() override {}
  // Program waits for the serial number's next step: the tile says so
  // instead of PROGRAMMING, and how long it has waited.
  void StepStarted(const std::string& step) override {
    const bool waiting = step == kSerialWaitStep;
    const std::uint64_t now = FLine.NowUs();
    StationEvent event;
    {
      std::lock_guard<std::mutex> lock(FLine.FMutex);
      StationSnapshot& shown = FLine.FSnapshots[FStation];
      const bool wasWaiting = shown.State == StationState::SerialWait;
      if (waiting && !wasWaiting) {
        shown.State = StationState::SerialWait;
        shown.SerialWaitUs = now;
      } else if (!waiting && wasWaiting) {
        shown.State = StationState::Programming;
        FWaitedUs += now - shown.SerialWaitUs;
      } else {
        return;
      }
      event.Station = shown;
    }
    FLine.Publish(std::move(event));
  }
  std::uint64_t WaitedUs() const { return FWaitedUs; }

  void GroupEnded(const GroupResult& group) override {
    StationEvent event;
    event.What = StationEvent::Kind::Group;
    {
      std::lock_guard<std::mutex> lock(FLine.FMutex);
      StationSnapshot& shown = FLine.FSnapshots[FStation];
      shown.Group = group.Label + (group.Passed ? " PASS" : " FAIL");
      event.Station = shown;
    }
    FLine.Publish(std::move(event));
  }

 private:
  void Log(const std::string& line) {
    if (FLine.FListeners.empty()) return;
    StationEvent event;
    event.What = StationEvent::Kind::Log;
    event.Line = line;
    event.Station = FLine.Snapshot(FStation);
    FLine.Publish(std::move(event));
  }

  TLine& FLine;
  std::size_t FStation;
  std::uint64_t FWaitedUs = 0;
};

TLine::TLine(std::vector<StationConfig> stations, LineParts parts)
    : FConfigs(std::move(stations)),
      FParts(std::move(parts)),
      FStopAt(kNever),
      FResume(std::make_unique<std::atomic<bool>[]>(FConfigs.size())) {
  for (std::size_t i = 0; i < FConfigs.size(); ++i) {
    StationSnapshot shown;
    shown.Index = i;
    shown.Name = FConfigs[i].Name;
    FSnapshots.push_back(shown);
    FSetupFields.push_back(FConfigs[i].SetupFields);
    FSetupsSeen.emplace(FConfigs[i].Setup, FConfigs[i].SetupFields);
  }
}

TLine::~TLine() {
  Stop();
  Wait();
}

void TLine::AddListener(StationListener listener) { FListeners.push_back(std::move(listener)); }

bool TLine::Start() {
  if (!FThreads.empty()) return false;
  FStop = false;
  FClaimed = 0;
  const std::uint64_t now = NowUs();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStartedUs = now;
    for (StationSnapshot& shown : FSnapshots) {
      shown.FailedInRow = 0;
      shown.Alert.clear();
      shown.RecordAway.clear();
      shown.RecordAwayUs = 0;
    }
  }
  FRecordAway = false;
  for (std::size_t i = 0; i < FConfigs.size(); ++i) FResume[i] = false;
  for (std::size_t i = 0; i < FConfigs.size(); ++i) {
    std::string error;
    std::unique_ptr<TStationBench> bench =
        FParts.Bench ? FParts.Bench(i, FConfigs[i], error) : nullptr;
    StationEvent event;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      StationSnapshot& shown = FSnapshots[i];
      shown.State = bench ? StationState::Waiting : StationState::Stopped;
      shown.Message = bench ? "" : error.empty() ? "the station has no bench" : error;
      event.Station = shown;
    }
    Publish(std::move(event));
    if (bench) {
      FThreads.emplace_back(
          [this, i, own = std::move(bench)]() mutable { Run(i, std::move(own)); });
    }
  }
  return true;
}

void TLine::Stop() { FStop = true; }

void TLine::StopAt(std::uint64_t lineUs) { FStopAt = lineUs; }

void TLine::SetUnitLimit(std::size_t units) {
  FClaimed = 0;
  FLimit = units;
}

void TLine::Wait() {
  for (std::thread& thread : FThreads) thread.join();
  if (!FThreads.empty()) FStopAt = kNever;
  FThreads.clear();
}

bool TLine::Resume(std::size_t station) {
  if (station >= FConfigs.size() || Snapshot(station).State != StationState::CheckStation)
    return false;
  FResume[station] = true;
  return true;
}

std::size_t TLine::UnitsUnderWay() const {
  std::lock_guard<std::mutex> lock(FMutex);
  std::size_t running = 0;
  for (const StationSnapshot& shown : FSnapshots) {
    running += shown.State == StationState::Programming ||
               shown.State == StationState::SerialWait || shown.State == StationState::Testing;
  }
  return running;
}

bool TLine::Running() const {
  std::lock_guard<std::mutex> lock(FMutex);
  for (const StationSnapshot& shown : FSnapshots) {
    if (shown.State != StationState::Stopped) return true;
  }
  return false;
}

StationSnapshot TLine::Snapshot(std::size_t station) const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FSnapshots.at(station);
}

std::vector<UnitResult> TLine::Units() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FUnits;
}

std::uint64_t TLine::NowUs() const { return FParts.Clock ? FParts.Clock() : SteadyUs(); }

LineCounters TLine::Counters() const {
  const std::uint64_t now = NowUs();
  std::lock_guard<std::mutex> lock(FMutex);
  LineCounters counters;
  unsigned recent = 0;
  const std::uint64_t windowStart = now > kRateWindowUs ? now - kRateWindowUs : 0;
  for (const UnitResult& unit : FUnits) {
    ++counters.Units;
    ++(unit.Passed ? counters.Passed : counters.Failed);
    if (unit.FirstRun) {
      ++counters.FirstRuns;
      if (unit.Passed) ++counters.FirstRunsPassed;
    }
    if (unit.FinishedUs > windowStart) ++recent;
  }
  // A line that has run less than ten minutes counts from its start.
  const std::uint64_t span = now - std::max(windowStart, std::min(FStartedUs, now));
  if (span > 0) counters.UnitsPerHour = recent * 3600e6 / static_cast<double>(span);
  return counters;
}

void TLine::Publish(StationEvent event) {
  for (const StationListener& listener : FListeners) listener(event);
}

void TLine::SetState(std::size_t station, StationState state) {
  StationEvent event;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    StationSnapshot& shown = FSnapshots[station];
    if (shown.State == state) return;
    shown.State = state;
    if (state == StationState::Waiting || state == StationState::Stopped) {
      shown.SerialNumber.clear();
      shown.Group.clear();
      shown.Message.clear();
      shown.Running.reset();
    }
    event.Station = shown;
  }
  Publish(std::move(event));
}

bool TLine::Present() const {
  TZeptUsbDevice device;
  if (!device.Open()) return false;
  device.Close();
  return true;
}

bool TLine::ShouldStop() const {
  if (FStop || NowUs() >= FStopAt) return true;
  const std::size_t limit = FLimit;
  return limit != 0 && FClaimed >= limit;
}

bool TLine::ClaimUnit() {
  if (FStop || NowUs() >= FStopAt) return false;
  const std::size_t limit = FLimit;
  return limit == 0 || FClaimed.fetch_add(1) < limit;
}

void TLine::SleepUs(std::uint64_t microseconds) const {
  // On the station's own bench, so that a simulated line keeps its time.
  platform::Sleep(static_cast<std::uint32_t>((microseconds + 999) / 1000));
}

void TLine::Run(std::size_t station, std::unique_ptr<TStationBench> bench) {
  bench->Enter();
  platform::TScopedThreadBackend view(bench->Backend());
  std::unique_ptr<TCommandRecord> record;
  if (FParts.Record) {
    std::string error;
    record = FParts.Record(station, error);
    if (!record && !error.empty()) {
      StationEvent event;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FSnapshots[station].State = StationState::Stopped;
        FSnapshots[station].Message = error;
        event.Station = FSnapshots[station];
      }
      Publish(std::move(event));
      return;
    }
  }
  const StationConfig& config = FConfigs[station];
  // A unit found in place was put there before the station looked: whether
  // it ran already is not known, so it is never run.
  if (Present()) SetState(station, StationState::RemoveUnit);
  std::uint64_t seenUs = 0;
  std::uint64_t pausedUs = 0;
  // A unit that waits for the record keeps its claim and its id.
  bool claimed = false;
  std::string unitId;
  std::uint64_t askAtUs = 0;
  std::uint64_t askEveryUs = kFirstAskUs;
  // A unit that holds its claim still runs when the limit is reached.
  auto stopping = [&] { return claimed ? FStop || NowUs() >= FStopAt : ShouldStop(); };
  while (true) {
    const StationState state = Snapshot(station).State;
    if (state == StationState::Waiting) {
      if (stopping()) break;
      std::string reason;
      if (record && record->Away() && !record->Answers(reason)) {
        // Its last result went to the spool, or its last call failed.
        RecordAway(station, reason);
        askAtUs = NowUs() + askEveryUs;
        continue;
      }
      if (record && !record->Away() && FRecordAway) {
        // Another station found the record away: no unit starts here before
        // this station's own connection has been asked.
        RecordAway(station, "");
        askAtUs = NowUs() + askEveryUs;
        continue;
      }
      if (Present()) {
        seenUs = NowUs();
        SetState(station, StationState::Settling);
      } else {
        SleepUs(kPollUs);
      }
    } else if (state == StationState::Settling) {
      const std::uint64_t startUs = seenUs + config.SettleMs * 1000ull;
      const std::uint64_t now = NowUs();
      if (now >= startUs) {
        if (!claimed && !ClaimUnit()) break;
        claimed = true;
        if (unitId.empty()) unitId = NewUnitId();
        std::string away;
        std::optional<UnitResult> unit = RunUnit(station, record.get(), seenUs, unitId, away);
        if (!unit) {
          RecordAway(station, away);
          askAtUs = NowUs() + askEveryUs;
          askEveryUs = std::min(askEveryUs * 2, kLongestAskUs);
          continue;
        }
        claimed = false;
        unitId.clear();
        askEveryUs = kFirstAskUs;
        Finish(station, std::move(*unit));
        continue;
      }
      SleepUs(std::min(kPollUs, startUs - now));
      if (stopping()) break;
      // A unit that was not in for the whole settle time never starts.
      if (!Present()) SetState(station, StationState::Waiting);
    } else if (state == StationState::CheckStation) {
      // No unit is taken until someone has checked the station; a unit in
      // place then may be the last one that failed, so it is not run.
      const std::uint64_t now = NowUs();
      if (pausedUs == 0) pausedUs = now;
      const std::uint64_t after = FResumeAfterUs;
      if (FResume[station].exchange(false) || (after != 0 && now >= pausedUs + after)) {
        pausedUs = 0;
        {
          std::lock_guard<std::mutex> lock(FMutex);
          FSnapshots[station].FailedInRow = 0;
          FSnapshots[station].Alert.clear();
        }
        StationEvent resumed;
        resumed.What = StationEvent::Kind::Resumed;
        resumed.Station = Snapshot(station);
        Publish(std::move(resumed));
        SetState(station, Present() ? StationState::RemoveUnit : StationState::Waiting);
        continue;
      }
      if (ShouldStop()) break;
      SleepUs(kPollUs);
    } else if (state == StationState::RecordAway) {
      if (stopping()) break;
      const std::uint64_t now = NowUs();
      if (now >= askAtUs) {
        std::string reason;
        if (record->Answers(reason)) {
          RecordBack(station);
          continue;
        }
        RecordAway(station, reason);
        askAtUs = NowUs() + askEveryUs;
        askEveryUs = std::min(askEveryUs * 2, kLongestAskUs);
        continue;
      }
      SleepUs(std::min(kPollUs, askAtUs - now));
    } else {
      // A verdict, or a unit to be pulled: waits until it is gone.
      if (ShouldStop()) break;
      SleepUs(kPollUs);
      if (!Present()) SetState(station, StationState::Waiting);
    }
  }
  SetState(station, StationState::Stopped);
}

std::optional<UnitResult> TLine::RunUnit(std::size_t station, TCommandRecord* record,
                                         std::uint64_t seenUs, const std::string& unitId,
                                         std::string& away) {
  const StationConfig& config = FConfigs[station];
  UnitResult unit;
  unit.Station = station;
  unit.StationName = config.Name;
  unit.UnitId = unitId;
  unit.SeenUs = seenUs;
  unit.StartedUs = NowUs();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FSnapshots[station].UnitStartedUs = unit.StartedUs;
  }
  Sink sink(*this, station);
  const std::vector<CommandKind> steps = CommandsOf(config.Recipe);
  std::string setupError;
  if (FParts.Setup && std::find(steps.begin(), steps.end(), CommandKind::Program) != steps.end() &&
      !ReadSetup(station, unit.UnitId, setupError)) {
    // Nothing was written: a unit is never programmed with values its setup
    // no longer has.
    unit.FailedStep = CommandKind::Program;
    unit.Message = setupError;
    unit.FinishedUs = NowUs();
    return unit;
  }
  // The station's name and the unit id go on every step's record, so that
  // one insertion's Program and Test are found together.
  const RecordContext context{record, config.Setup, config.Name, unit.UnitId};
  for (CommandKind step : steps) {
    StationEvent event;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      StationSnapshot& shown = FSnapshots[station];
      shown.State =
          step == CommandKind::Program ? StationState::Programming : StationState::Testing;
      shown.Running = step;
      shown.Group.clear();
      event.Station = shown;
    }
    Publish(std::move(event));
    StepResult timing;
    timing.Kind = step;
    timing.StartedUs = NowUs();
    CommandResult result;
    switch (step) {
      case CommandKind::Program:
        result = ProgramDevice(FSetupFields[station], sink, context);
        break;
      case CommandKind::Test: result = RunTest(sink, context); break;
      case CommandKind::TestModem: result = RunTestModem(sink, context); break;
      case CommandKind::Read:
      case CommandKind::Erase:
      case CommandKind::Restore:
        // No recipe holds these; a unit never passes on a step that did not run.
        result.Outcome = CommandOutcome::DeviceFailed;
        result.Error = std::string(CommandName(step)) + " is not a step of a recipe";
        break;
    }
    timing.EndedUs = NowUs();
    // Program asks the record for its serial before it writes anything: a
    // record that is away leaves the unit as it was, to run once it is back.
    if (result.Outcome == CommandOutcome::RecordFailed && record && record->Away()) {
      away = result.Error;
      return std::nullopt;
    }
    // A unit whose result did not reach the record fails: it can be run
    // again, whereas a unit shipped without its record cannot be found.
    const CommandVerdict verdict = result.Verdict();
    timing.Passed = verdict == CommandVerdict::Passed;
    unit.Steps.push_back(timing);
    if (unit.SerialNumber.empty() || step == CommandKind::Program)
      unit.SerialNumber = result.SerialNumber;
    if (step == CommandKind::Program) unit.SerialNumberBefore = result.SerialNumberBefore;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FSnapshots[station].SerialNumber = unit.SerialNumber;
    }
    if (timing.Passed) continue;
    unit.FailedStep = step;
    unit.RecordFailed = verdict == CommandVerdict::RecordFailed;
    for (const GroupResult& group : result.Groups) {
      if (!group.Passed) {
        unit.Group = group.Label;
        break;
      }
    }
    unit.Message = result.FailureMessage();
    break;
  }
  unit.Passed = !unit.FailedStep;
  unit.SerialWaitUs = sink.WaitedUs();
  unit.FinishedUs = NowUs();
  return unit;
}

void TLine::Finish(std::size_t station, UnitResult unit) {
  StationEvent event;
  bool alert = false;
  event.What = StationEvent::Kind::Unit;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // Program gives a retest a new serial: the one it carried names it.
    if (!unit.SerialNumberBefore.empty() && FSerialsSeen.count(unit.SerialNumberBefore))
      unit.FirstRun = false;
    if (!unit.SerialNumber.empty() && !FSerialsSeen.insert(unit.SerialNumber).second)
      unit.FirstRun = false;
    FUnits.push_back(unit);
    StationSnapshot& shown = FSnapshots[station];
    shown.State = unit.Passed ? StationState::Pass : StationState::Fail;
    shown.Running.reset();
    shown.SerialNumber = unit.SerialNumber;
    shown.Group = unit.Group;
    shown.Message = unit.Message;
    ++shown.Units;
    ++(unit.Passed ? shown.Passed : shown.Failed);
    shown.Last = unit;
    // A record that refused says nothing of the fixture: it neither counts
    // towards a call for help nor clears one.
    if (unit.Passed)
      shown.FailedInRow = 0;
    else if (!unit.RecordFailed)
      ++shown.FailedInRow;
    const unsigned alertAfter = FConfigs[station].AlertAfter;
    alert = alertAfter != 0 && shown.FailedInRow >= alertAfter;
    if (alert) {
      shown.State = StationState::CheckStation;
      shown.Alert = CommonFailure(station, shown.FailedInRow);
    }
    event.Station = shown;
  }
  StationEvent alerted;
  if (alert) {
    alerted.What = StationEvent::Kind::Alert;
    alerted.Station = event.Station;
  }
  event.Unit = std::move(unit);
  Publish(std::move(event));
  if (alert) Publish(std::move(alerted));
}

void TLine::RecordAway(std::size_t station, const std::string& reason) {
  const std::uint64_t now = NowUs();
  StationEvent event;
  event.What = StationEvent::Kind::RecordAway;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    StationSnapshot& shown = FSnapshots[station];
    const bool was = shown.State == StationState::RecordAway;
    // A station told by another has that station's reason until it asks.
    const std::string why = !reason.empty()              ? reason
                            : !shown.RecordAway.empty()  ? shown.RecordAway
                            : !FRecordAwayReason.empty() ? FRecordAwayReason
                                                         : "another station found it away";
    if (!reason.empty()) FRecordAwayReason = reason;
    FRecordAway = true;
    if (was && why == shown.RecordAway) return;
    if (!was) {
      shown.State = StationState::RecordAway;
      shown.RecordAwayUs = now;
      shown.Running.reset();
      shown.Group.clear();
    }
    shown.RecordAway = why;
    shown.Message = why;
    event.Station = shown;
    event.Line = why;
  }
  Publish(std::move(event));
}

void TLine::RecordBack(std::size_t station) {
  FRecordAway = false;
  StationEvent event;
  event.What = StationEvent::Kind::RecordBack;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    StationSnapshot& shown = FSnapshots[station];
    event.Station = shown;
    shown.RecordAway.clear();
    shown.RecordAwayUs = 0;
  }
  event.Line = std::to_string((NowUs() - event.Station.RecordAwayUs) / 1000000);
  Publish(std::move(event));
  SetState(station, StationState::Waiting);
}

bool TLine::ReadSetup(std::size_t station, const std::string& unitId, std::string& error) {
  const StationConfig& config = FConfigs[station];
  ScreenSetup now;
  if (!FParts.Setup(config, now, error)) return false;
  FSetupFields[station] = now;
  std::string changes;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    ScreenSetup& seen = FSetupsSeen[config.Setup];
    changes = SetupChanges(seen, now);
    seen = now;
  }
  if (changes.empty()) return true;
  StationEvent event;
  event.What = StationEvent::Kind::Notice;
  event.Station = Snapshot(station);
  event.Line = "setup \"" + config.Setup + "\" changed: " + changes + " from unit " + unitId;
  Publish(std::move(event));
  return true;
}

std::string TLine::CommonFailure(std::size_t station, unsigned count) const {
  std::optional<CommandKind> step;
  std::string group;
  unsigned seen = 0;
  bool alike = true;
  for (auto unit = FUnits.rbegin(); unit != FUnits.rend() && seen < count; ++unit) {
    if (unit->Station != station || unit->Passed || unit->RecordFailed) continue;
    if (seen++ == 0) {
      step = unit->FailedStep;
      group = unit->Group;
    } else if (unit->FailedStep != step || unit->Group != group) {
      alike = false;
    }
  }
  if (!alike || !step) return "failed in different places";
  return std::string(CommandName(*step)) + (group.empty() ? "" : ": " + group);
}

}  // namespace vestra::station
