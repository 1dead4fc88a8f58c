#include "sim/SimClock.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace vestra::sim {

namespace {

// Calendar arithmetic on local civil time, free of any time zone.
std::int64_t ToSeconds(const platform::LocalTime& time) {
  using namespace std::chrono;
  // Month and day may lie outside their ranges; normalise through the year.
  const int months = time.Year * 12 + time.Month;
  const year_month_day first{year{months / 12 - (months % 12 < 0 ? 1 : 0)},
                             month{static_cast<unsigned>((months % 12 + 12) % 12 + 1)}, day{1}};
  const std::int64_t days = sys_days{first}.time_since_epoch().count() + (time.Day - 1);
  return days * 86400 + time.Hour * 3600 + time.Minute * 60 + time.Second;
}

platform::LocalTime FromSeconds(std::int64_t seconds) {
  using namespace std::chrono;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  platform::LocalTime time;
  time.Year = static_cast<int>(date.year());
  time.Month = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  time.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  time.Hour = static_cast<int>(rest / 3600);
  time.Minute = static_cast<int>(rest % 3600 / 60);
  time.Second = static_cast<int>(rest % 60);
  return time;
}

}  // namespace

TSimClock::TSimClock(Mode mode) : FMode(mode), FWallStart(std::chrono::steady_clock::now()) {
  // A virtual bench starts on a fixed date, so that runs repeat exactly.
  if (FMode == Mode::Virtual) SetLocalTime({2025, 0, 1, 8, 0, 0});
}

TSimClock::TSimClock(TSimTimeline& timeline)
    : TSimClock(timeline.GetMode() == TSimTimeline::Mode::Virtual ? Mode::Virtual : Mode::Real) {
  if (FMode == Mode::Virtual) {
    // The calendar's start lies at the timeline's 0, so that every bench of
    // the line tells the same date at the same moment.
    FTimeline = &timeline;
  }
}

std::uint64_t TSimClock::NowUs() const { return FTimeline ? FTimeline->NowUs() + FNowUs : FNowUs; }

void TSimClock::Advance(std::uint64_t microseconds) {
  FNowUs += microseconds;
  FAdvanced = true;
  if (FDeferred == 0) Pay(TakeOwed());
}

void TSimClock::Defer() { ++FDeferred; }

TSimClock::Owed TSimClock::TakeOwed() {
  Owed owed;
  if (FDeferred > 0 && --FDeferred > 0) return owed;
  if (FTimeline) {
    if (FNowUs > 0) owed.TimelineUntilUs = FTimeline->NowUs() + FNowUs;
    FNowUs = 0;
  } else if (FMode == Mode::Real && FAdvanced) {
    // Only a call that took time waits: another thread's call that merely
    // changes the bench (the operator's) must not wait out a step's time.
    owed.Wall = true;
    owed.WallUntil = FWallStart + std::chrono::microseconds(FNowUs);
  }
  FAdvanced = false;
  return owed;
}

void TSimClock::Pay(const Owed& owed) {
  if (owed.TimelineUntilUs != 0 && FTimeline) FTimeline->SleepUntil(owed.TimelineUntilUs);
  if (owed.Wall) {
    // Some sleeps wake a little early (seen under Wine); a bench step must
    // never end before its time.
    while (std::chrono::steady_clock::now() < owed.WallUntil)
      std::this_thread::sleep_until(owed.WallUntil);
  }
}

void TSimClock::StartRun() {
  if (FMode != Mode::Real) return;
  // Advance never returns before the wall clock has reached bench time, so
  // this only ever moves the start later.
  FWallStart =
      std::max(FWallStart, std::chrono::steady_clock::now() - std::chrono::microseconds(FNowUs));
}

void TSimClock::SetLocalTime(const platform::LocalTime& time) {
  FCalendarSet = true;
  FCalendarBaseSeconds = ToSeconds(time);
  FCalendarBaseUs = NowUs();
}

platform::LocalTime TSimClock::GetLocalTime() const {
  if (!FCalendarSet) {
    // Only a real-clock bench runs without a set calendar: it tells the
    // machine's own local time.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    return {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday,
            parts.tm_hour,        parts.tm_min, parts.tm_sec};
  }
  return FromSeconds(FCalendarBaseSeconds +
                     static_cast<std::int64_t>((NowUs() - FCalendarBaseUs) / 1000000));
}

}  // namespace vestra::sim
