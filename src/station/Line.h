// The station engine: a line of stations, each on its own thread with its
// own bench and record. A station waits for a unit (opening its device and
// closing it again, every kPresencePollMs, never during a step), starts once
// the unit has stayed for the settle time, runs the recipe's steps in order
// up to the first that fails, shows PASS or FAIL until the unit is pulled,
// and waits again. One station's trouble (a device that never answers, a
// port that fails, a record that refuses) is its own: the others run on.
//
// Start and Wait belong to the thread that controls the line (a window's, a
// program's main thread); everything else may be called from any thread.
// Events reach the listeners on the stations' threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/Station.h"

namespace vestra::station {

class TLine {
 public:
  TLine(std::vector<StationConfig> stations, LineParts parts);
  // Stops every station after its current unit and waits for them.
  ~TLine();
  TLine(const TLine&) = delete;
  TLine& operator=(const TLine&) = delete;

  // Before Start.
  void AddListener(StationListener listener);

  // Starts every station; false when the line was started and not waited
  // for since. A station whose
  // bench or record cannot be had stays Stopped with the reason as its
  // Message; the others start.
  bool Start();
  // Each station stops after its current unit; returns at once.
  void Stop();
  // Stops as Stop does once the line's clock reaches the moment, before or
  // after Start.
  void StopAt(std::uint64_t lineUs);
  // Starts no more than this many units (0: no limit), counted from now or
  // from the next Start; once they are started, every station stops after
  // its own.
  void SetUnitLimit(std::size_t units);
  // Until every station has stopped. A StopAt applies to one run: the next
  // Start runs until stopped again.
  void Wait();
  bool Running() const;
  // A station in CheckStation takes units again once it is resumed (after
  // someone checked its fixture, cable and hub); false when it is not in
  // CheckStation.
  bool Resume(std::size_t station);
  // A station in CheckStation resumes by itself after this long on the
  // line's clock (0: only when told), for a line nobody stands at.
  void SetResumeAfter(std::uint64_t microseconds) { FResumeAfterUs = microseconds; }
  // Units between their first step and their verdict, now.
  std::size_t UnitsUnderWay() const;

  std::size_t Size() const { return FConfigs.size(); }
  const StationConfig& Config(std::size_t station) const { return FConfigs.at(station); }
  StationSnapshot Snapshot(std::size_t station) const;
  LineCounters Counters() const;
  // Every verdict since the line was made, in the order they came.
  std::vector<UnitResult> Units() const;
  std::uint64_t NowUs() const;

 private:
  class Sink;

  void Run(std::size_t station, std::unique_ptr<TStationBench> bench);
  bool Present() const;
  bool ShouldStop() const;
  // Takes one of the units the limit allows; false when none is left.
  bool ClaimUnit();
  void SleepUs(std::uint64_t microseconds) const;
  // The unit's verdict; nothing when its record went away before anything
  // reached the device: the unit runs again, under the same id, once the
  // record answers.
  std::optional<UnitResult> RunUnit(std::size_t station, TCommandRecord* record,
                                    std::uint64_t seenUs, const std::string& unitId,
                                    std::string& away);
  // The station pauses for its record (or says the record's new reason).
  void RecordAway(std::size_t station, const std::string& reason);
  // Its record answers again: it waits for units.
  void RecordBack(std::size_t station);
  // Changes what a station shows and tells the listeners.
  void SetState(std::size_t station, StationState state);
  void Publish(StationEvent event);
  void Finish(std::size_t station, UnitResult unit);
  // Reads the station's setup as a unit starts; false, with the reason, when
  // it cannot be had. A change is told once for the whole line.
  bool ReadSetup(std::size_t station, const std::string& unitId, std::string& error);
  // Under FMutex: where the station's last `count` units failed, alike.
  std::string CommonFailure(std::size_t station, unsigned count) const;

  const std::vector<StationConfig> FConfigs;
  LineParts FParts;
  std::vector<StationListener> FListeners;
  std::vector<std::thread> FThreads;

  std::atomic<bool> FStop{false};
  std::atomic<std::uint64_t> FStopAt;
  std::atomic<std::size_t> FLimit{0};
  std::atomic<std::size_t> FClaimed{0};
  std::atomic<std::uint64_t> FResumeAfterUs{0};
  // A station found the record away: the others pause before their next
  // unit, each until its own record answers.
  std::atomic<bool> FRecordAway{false};

  mutable std::mutex FMutex;
  std::vector<StationSnapshot> FSnapshots;
  std::unique_ptr<std::atomic<bool>[]> FResume;  // per station: Resume was asked for
  // Each station's product, touched only by its own thread once it runs.
  std::vector<ScreenSetup> FSetupFields;
  // Each setup as the line last saw it, under FMutex: a change is told once.
  std::map<std::string, ScreenSetup> FSetupsSeen;
  std::vector<UnitResult> FUnits;
  std::set<std::string> FSerialsSeen;
  std::string FRecordAwayReason;  // what the last station to find it away said
  std::uint64_t FStartedUs = 0;
};

}  // namespace vestra::station
