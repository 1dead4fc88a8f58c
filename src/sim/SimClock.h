// Time on the simulated bench. In virtual mode time moves only when the bench
// says a step takes time, so a whole test run with its settles and time-outs
// takes microseconds of wall time. In real mode the same steps also wait on the
// wall clock: within a run against absolute deadlines, so that the tool's own
// work between steps does not add up as drift; each run starts from the wall
// clock's now, so that time the bench stood idle is never taken as credit.
// A bench of a simulated line on a virtual timeline keeps the timeline's time:
// its steps wait there, with every other thread of the line.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Platform.h"
#include "sim/SimTimeline.h"

namespace vestra::sim {

class TSimClock {
 public:
  enum class Mode { Virtual, Real };

  explicit TSimClock(Mode mode = Mode::Virtual);
  // On a virtual timeline: the timeline's time. On a real one: Mode::Real.
  explicit TSimClock(TSimTimeline& timeline);

  Mode GetMode() const { return FMode; }

  // Microseconds of bench time since the clock (or its timeline) was made.
  std::uint64_t NowUs() const;

  // Lets a step take its time: bench time moves on, and in real mode (or on a
  // timeline) the call returns once the wall clock (or the timeline) has
  // caught up, unless the wait is deferred.
  void Advance(std::uint64_t microseconds);

  // A bench that several threads reach holds its lock while it works out a
  // call, but must not hold it while the call's time passes: between Defer
  // and TakeOwed bench time moves at once and the wait is owed, then paid
  // with Pay once the lock is released. Defers nest; only the outermost
  // TakeOwed returns the wait.
  struct Owed {
    bool Wall = false;
    std::chrono::steady_clock::time_point WallUntil;
    std::uint64_t TimelineUntilUs = 0;  // 0: nothing owed on the timeline
  };
  void Defer();
  Owed TakeOwed();
  void Pay(const Owed& owed);

  // Starts a run: in real mode bench time now meets the wall clock now, so
  // that the next step takes its whole length from here.
  void StartRun();

  // Sets the local calendar time as of now; it then runs on with bench time.
  // In real mode, until this is called, the machine's own local time is used.
  void SetLocalTime(const platform::LocalTime& time);
  platform::LocalTime GetLocalTime() const;

 private:
  Mode FMode;
  TSimTimeline* FTimeline = nullptr;                 // a virtual timeline whose time this is
  std::uint64_t FNowUs = 0;                          // own time; on a timeline, the time owed
  std::chrono::steady_clock::time_point FWallStart;  // where bench time 0 lies on the wall
  int FDeferred = 0;
  bool FAdvanced = false;  // since the wait owed was last taken
  bool FCalendarSet = false;
  std::int64_t FCalendarBaseSeconds = 0;  // seconds since 1970-01-01 00:00:00, local
  std::uint64_t FCalendarBaseUs = 0;      // bench time at which the base was set
};

}  // namespace vestra::sim
