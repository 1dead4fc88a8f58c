// Time on the simulated bench. In virtual mode time moves only when the bench
// says a step takes time, so a whole test run with its settles and time-outs
// takes microseconds of wall time. In real mode the same steps also wait on the
// wall clock: within a run against absolute deadlines, so that the tool's own
// work between steps does not add up as drift; each run starts from the wall
// clock's now, so that time the bench stood idle is never taken as credit.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Platform.h"

namespace vestra::sim {

class SimClock {
 public:
  enum class Mode { Virtual, Real };

  explicit SimClock(Mode mode = Mode::Virtual);

  Mode GetMode() const { return FMode; }

  // Microseconds of bench time since the clock was made.
  std::uint64_t NowUs() const { return FNowUs; }

  // Lets a step take its time: bench time moves on, and in real mode the call
  // returns once the wall clock has caught up.
  void Advance(std::uint64_t microseconds);

  // Starts a run: in real mode bench time now meets the wall clock now, so
  // that the next step takes its whole length from here.
  void StartRun();

  // Sets the local calendar time as of now; it then runs on with bench time.
  // In real mode, until this is called, the machine's own local time is used.
  void SetLocalTime(const platform::LocalTime& time);
  platform::LocalTime GetLocalTime() const;

 private:
  Mode FMode;
  std::uint64_t FNowUs = 0;
  std::chrono::steady_clock::time_point FWallStart;  // where bench time 0 lies on the wall
  bool FCalendarSet = false;
  std::int64_t FCalendarBaseSeconds = 0;  // seconds since 1970-01-01 00:00:00, local
  std::uint64_t FCalendarBaseUs = 0;      // bench time at which the base was set
};

}  // namespace vestra::sim
