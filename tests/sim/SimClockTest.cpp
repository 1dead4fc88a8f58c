#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/DriverRequests.h"
#include "sim/SimBench.h"
#include "sim/SimClock.h"

namespace vestra::sim {
namespace {

using platform::LocalTime;

struct CalendarCase {
  LocalTime Start;
  std::uint64_t AdvanceSeconds;
  LocalTime Expected;
};

class SimClockCalendarTest : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(SimClockCalendarTest, LocalTimeRunsOnWithBenchTime) {
  TSimClock clock;
  clock.SetLocalTime(GetParam().Start);
  clock.Advance(GetParam().AdvanceSeconds * 1000000 + 999999);
  EXPECT_EQ(clock.GetLocalTime(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, SimClockCalendarTest,
    ::testing::Values(CalendarCase{{2024, 5, 15, 13, 45, 31}, 0, {2024, 5, 15, 13, 45, 31}},
                      CalendarCase{{1999, 11, 31, 23, 59, 59}, 1, {2000, 0, 1, 0, 0, 0}},
                      CalendarCase{
                          {2024, 1, 28, 23, 0, 0}, 3600, {2024, 1, 29, 0, 0, 0}},  // leap day
                      CalendarCase{{2023, 1, 28, 23, 0, 0}, 3600, {2023, 2, 1, 0, 0, 0}},
                      CalendarCase{{1998, 0, 1, 0, 0, 0}, 86400 * 365, {1999, 0, 1, 0, 0, 0}}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST(SimClockTest, VirtualTimeDoesNotWait) {
  TSimClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.Advance(3600ull * 1000000);
  EXPECT_EQ(clock.NowUs(), 3600ull * 1000000);
  // Waited, the hour would be an hour; a loaded machine takes no minute for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

TEST(SimClockTest, RealTimeWaitsUntilTheBenchTime) {
  // Taken before the clock starts counting: the bench's time runs from the
  // clock's own start, which a clock of 100 ns ticks (Windows) tells apart.
  const auto start = std::chrono::steady_clock::now();
  TSimClock clock(TSimClock::Mode::Real);
  for (int i = 0; i < 10; ++i) clock.Advance(2000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// The bench stands idle between commands; a command's first wait must still
// take its whole length. The upper bound only guards against a wait that
// never ends: this is no speed test.
TEST(SimClockTest, AWaitAfterIdleLastsItsLengthOnTheRealClock) {
  using namespace std::chrono_literals;
  TSimBench bench(TSimClock::Mode::Real);
  std::this_thread::sleep_for(300ms);
  // The run, and so the wait's deadline, counts from the open.
  const auto start = std::chrono::steady_clock::now();
  const platform::Handle device = bench.OpenExclusive(kDevicePath);
  ASSERT_NE(device, platform::InvalidHandle);
  bench.Sleep(200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  EXPECT_TRUE(bench.CloseHandle(device));
}

}  // namespace
}  // namespace vestra::sim
