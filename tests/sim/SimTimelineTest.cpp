// The timeline a simulated line's threads share, and the benches on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DriverRequests.h"
#include "sim/SimBench.h"
#include "sim/SimTimeline.h"

namespace vestra::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Mode = TSimTimeline::Mode;

// What happened when, as the threads saw it.
class Events {
 public:
  void Note(const std::string& what, std::uint64_t atUs) {
    std::lock_guard<std::mutex> lock(FMutex);
    FEvents.emplace_back(what, atUs);
  }
  std::vector<std::pair<std::string, std::uint64_t>> Sorted() {
    std::lock_guard<std::mutex> lock(FMutex);
    auto events = FEvents;
    // By time; what happens at one moment, by name.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return events;
  }

 private:
  std::mutex FMutex;
  std::vector<std::pair<std::string, std::uint64_t>> FEvents;
};

TEST(SimTimelineTest, VirtualTimeJumpsToTheNextDeadlineOnceEveryThreadWaits) {
  TSimTimeline timeline(Mode::Virtual);
  Events events;
  const auto wallStart = std::chrono::steady_clock::now();
  auto sleeper = [&](const char* name, std::uint64_t stepUs, int steps,
                     TSimTimeline::TTicket place) {
    TSimTimeline::TParticipant takingPart(std::move(place));
    for (int i = 0; i < steps; ++i) {
      timeline.SleepFor(stepUs);
      events.Note(name, timeline.NowUs());
    }
  };
  // Both places are taken before either thread runs.
  TSimTimeline::TTicket forA = timeline.Reserve(), forB = timeline.Reserve();
  constexpr std::uint64_t kS = 1000000;
  std::thread a(sleeper, "a", 100 * kS, 3, std::move(forA));
  std::thread b(sleeper, "b", 150 * kS, 2, std::move(forB));
  a.join();
  b.join();
  EXPECT_THAT(events.Sorted(),
              ElementsAre(Pair("a", 100 * kS), Pair("b", 150 * kS), Pair("a", 200 * kS),
                          Pair("a", 300 * kS), Pair("b", 300 * kS)));
  // Five minutes of bench time, which waited would take five minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::minutes(1));
}

TEST(SimTimelineTest, TimeStandsStillWhileAThreadTakingPartRuns) {
  TSimTimeline timeline(Mode::Virtual);
  std::uint64_t seenWhileRunning = 99, sleeperWoke = 0;
  TSimTimeline::TTicket sleeperPlace = timeline.Reserve(), workerPlace = timeline.Reserve();
  std::thread sleeper([&, place = std::move(sleeperPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    timeline.SleepFor(1000000);
    sleeperWoke = timeline.NowUs();
  });
  std::thread worker([&, place = std::move(workerPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    // Busy on the wall clock, as a record's write is: no bench time passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    seenWhileRunning = timeline.NowUs();
    timeline.SleepFor(2000000);
  });
  sleeper.join();
  worker.join();
  EXPECT_EQ(seenWhileRunning, 0u);
  EXPECT_EQ(sleeperWoke, 1000000u);
  EXPECT_EQ(timeline.NowUs(), 2000000u);
}

TEST(SimTimelineTest, WakeEndsAWaitWithAnOlderTokenAtOnce) {
  for (Mode mode : {Mode::Virtual, Mode::Real}) {
    TSimTimeline timeline(mode);
    bool woken = false;
    std::uint64_t at = 0;
    const std::uint64_t token = timeline.WakeToken();
    std::thread waiter([&] {
      TSimTimeline::TParticipant takingPart(timeline);
      woken = timeline.WaitUntil(TSimTimeline::kNever, token);
      at = timeline.NowUs();
    });
    timeline.Wake();
    waiter.join();
    EXPECT_TRUE(woken);
    if (mode == Mode::Virtual) {
      EXPECT_EQ(at, 0u);
    }
    // A token taken after the wake waits out its deadline.
    const std::uint64_t fresh = timeline.WakeToken();
    EXPECT_FALSE(timeline.WaitUntil(timeline.NowUs() + 20000, fresh));
  }
}

TEST(SimTimelineTest, LeavingLetsTimeMoveForTheOthers) {
  TSimTimeline timeline(Mode::Virtual);
  std::uint64_t woke = 0;
  std::mutex gate;
  gate.lock();
  TSimTimeline::TTicket leaverPlace = timeline.Reserve(), sleeperPlace = timeline.Reserve();
  std::thread leaver([&, place = std::move(leaverPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    // Holds time until the test opens the gate, then leaves without waiting.
    std::lock_guard<std::mutex> open(gate);
  });
  std::thread sleeper([&, place = std::move(sleeperPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    timeline.SleepFor(500000);
    woke = timeline.NowUs();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(timeline.NowUs(), 0u);
  gate.unlock();
  leaver.join();
  sleeper.join();
  EXPECT_EQ(woke, 500000u);
}

TEST(SimTimelineTest, RealTimeWaitsOnTheWallClock) {
  TSimTimeline timeline(Mode::Real);
  const auto start = std::chrono::steady_clock::now();
  timeline.SleepFor(20000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_GE(timeline.NowUs(), 20000u);
}

// Benches of one line keep one time and one calendar, and a step's time
// passes outside the bench's lock: another thread reaches the bench while a
// station's read is still waiting for its time-out.
TEST(SimTimelineTest, BenchesOnALineShareTimeAndAreFreeDuringAStepsWait) {
  TSimTimeline timeline(Mode::Virtual);
  TSimBench first(timeline), second(timeline);
  std::uint64_t readEnded = 0, changedAt = 0;
  TSimTimeline::TTicket stationPlace = timeline.Reserve(), operatorHandPlace = timeline.Reserve();
  std::thread station([&, place = std::move(stationPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    platform::TScopedThreadBackend own(first);
    const platform::Handle com2 = platform::OpenExclusive("\\\\.\\COM2");
    ASSERT_NE(com2, platform::InvalidHandle);
    ASSERT_TRUE(platform::SetCommTimeouts(com2, {20, 10, 300, 20, 200}));
    std::uint8_t buffer[10];
    std::uint32_t moved = 0;
    ASSERT_TRUE(platform::ReadFile(com2, buffer, 10, &moved));  // nothing comes: 400 ms
    EXPECT_EQ(moved, 0u);
    readEnded = timeline.NowUs();
    platform::CloseHandle(com2);
  });
  std::thread operatorHand([&, place = std::move(operatorHandPlace)]() mutable {
    TSimTimeline::TParticipant takingPart(std::move(place));
    timeline.SleepFor(50000);
    first.SetPresent(kDevicePath, false);  // would wait for the read if it held the lock
    changedAt = timeline.NowUs();
  });
  station.join();
  operatorHand.join();
  EXPECT_EQ(changedAt, 50000u);
  EXPECT_EQ(readEnded, 400000u);
  EXPECT_EQ(first.Clock().NowUs(), second.Clock().NowUs());
  EXPECT_EQ(first.GetLocalTime(), second.GetLocalTime());
  EXPECT_EQ(first.GetLocalTime(), (platform::LocalTime{2025, 0, 1, 8, 0, 0}));
}

// On the real clock too: the operator's change waits for nothing while a
// station's step (here a sleep of three seconds) takes its time on the same bench.
TEST(SimTimelineTest, ACallThatTakesNoTimeNeverWaitsOutAnotherThreadsStep) {
  TSimBench bench(TSimClock::Mode::Real);
  std::atomic<bool> stop{false};
  std::thread station([&] {
    platform::TScopedThreadBackend own(bench);
    while (!stop) platform::Sleep(3000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) bench.SetPresent(kDevicePath, i % 2 == 0);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  station.join();
  // Waiting out the station's step even once would take nearly three seconds.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A device that drops out at a request answers nothing from then on, and is
// absent for the next open.
TEST(SimTimelineTest, DeviceDropsOutAtTheRequestItWasToldOf) {
  TSimBench bench;
  platform::TScopedBackend scope(bench);
  bench.SetDropOutAt(IOCTL_SERIAL_GET_MODEMSTATUS);
  const platform::Handle device = platform::OpenExclusive(kDevicePath);
  ASSERT_NE(device, platform::InvalidHandle);
  std::uint8_t word[2];
  std::uint32_t index = 0, returned = 0;
  EXPECT_TRUE(platform::DeviceIoControl(device, IOCTL_EE_READ_WORD, &index, 4, word, 2, &returned));
  std::uint8_t status[4];
  EXPECT_FALSE(platform::DeviceIoControl(device, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, status,
                                         4, &returned));
  EXPECT_FALSE(
      platform::DeviceIoControl(device, IOCTL_EE_READ_WORD, &index, 4, word, 2, &returned));
  EXPECT_TRUE(platform::CloseHandle(device));
  EXPECT_EQ(platform::OpenExclusive(kDevicePath), platform::InvalidHandle);
  EXPECT_EQ(bench.OpenHandles(), 0u);
}

}  // namespace
}  // namespace vestra::sim
