/*
 * Checks the layer that passes the platform calls on to an installed backend. A backend can be
 * installed for the process or for one thread, and the thread's own comes first; both kinds are
 * scoped objects that nest and restore what was there before. Without a backend the calls fail. A
 * trace sink, when set, gets one line per call with its result and, on failure, the backend's
 * error text. Backend and sink outlive a single call, so each test must put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/BenchNames.h"
#include "platform/Platform.h"

namespace vestra::platform {
namespace {

// A backend that records which calls reached it.
class RecordingBackend : public TBackend {
 public:
  // The handle given here is what OpenExclusive returns, so a test can tell from the handle which
  // backend answered.
  explicit RecordingBackend(Handle handle) : FHandle(handle) {}
  Handle OpenExclusive(const char* path) override {
    Calls.push_back(std::string("open ") + path);
    return FHandle;
  }
  bool CloseHandle(Handle) override { return true; }
  bool DeviceIoControl(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                       std::uint32_t* returned) override {
    *returned = 7;
    return true;
  }
  bool ReadFile(Handle, void*, std::uint32_t, std::uint32_t* moved) override {
    *moved = 3;
    return true;
  }
  // Fails without setting the count, so the zero that callers and the trace see has to come from
  // the platform layer.
  bool WriteFile(Handle, const void*, std::uint32_t, std::uint32_t*) override { return false; }
  std::string LastErrorText() const override { return "write: cable pulled (5)"; }
  bool BuildCommDcb(const char*, CommState*) override { return false; }
  bool SetCommState(Handle, const CommState&) override { return false; }
  bool SetCommTimeouts(Handle, const CommTimeouts&) override { return false; }
  bool EscapeCommFunction(Handle, EscapeFunction) override { return false; }
  bool PurgeComm(Handle, std::uint32_t) override { return false; }
  void Sleep(std::uint32_t ms) override { Calls.push_back("sleep " + std::to_string(ms)); }
  LocalTime GetLocalTime() override { return {2024, 5, 15, 13, 45, 31}; }

  std::vector<std::string> Calls;

 private:
  Handle FHandle;
};

TEST(PlatformTest, WithoutBackendEveryCallFails) {
  ASSERT_EQ(InstalledBackend(), nullptr);
  // Starts at a value no call would report, so the failing calls must be what sets it to zero.
  std::uint32_t count = 99;
  EXPECT_EQ(OpenExclusive(kCom1Path), InvalidHandle);
  EXPECT_FALSE(CloseHandle(5));
  EXPECT_FALSE(DeviceIoControl(5, 1, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
  char buffer[4];
  EXPECT_FALSE(ReadFile(5, buffer, 4, &count));
  EXPECT_EQ(count, 0u);
  CommState state;
  EXPECT_FALSE(BuildCommDcb("300,n,8,1", &state));
}

TEST(PlatformTest, ScopedBackendsNestAndRestore) {
  RecordingBackend outer(1), inner(2);
  {
    TScopedBackend first(outer);
    EXPECT_EQ(OpenExclusive("a"), 1);
    {
      TScopedBackend second(inner);
      EXPECT_EQ(OpenExclusive("b"), 2);
      // Goes to the inner backend because that one is still in scope; the outer one must not
      // record it.
      Sleep(50);
    }
    EXPECT_EQ(InstalledBackend(), &outer);
    std::uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(1, 0x222080, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(returned, 7u);
    EXPECT_EQ(GetLocalTime(), (LocalTime{2024, 5, 15, 13, 45, 31}));
  }
  EXPECT_EQ(InstalledBackend(), nullptr);
  EXPECT_THAT(outer.Calls, testing::ElementsAre("open a"));
  EXPECT_THAT(inner.Calls, testing::ElementsAre("open b", "sleep 50"));
}

TEST(PlatformTest, TraceDescribesEachCallWithItsResult) {
  RecordingBackend backend(9);
  TScopedBackend scope(backend);
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  std::uint32_t returned = 0;
  OpenExclusive(kDevicePath);
  // The trace shows the sizes passed, not the buffers, so null pointers will do with this backend.
  DeviceIoControl(9, 0x222090, nullptr, 0, nullptr, 150, &returned);
  char buffer[8];
  ReadFile(9, buffer, 8, &returned);
  // The variable still holds 3 from the read above, yet the line must say 0 written.
  WriteFile(9, buffer, 8, &returned);
  // The sink refers to a local vector, so it has to be removed before the test ends; from here on
  // calls are no longer traced.
  SetTraceSink(nullptr);
  OpenExclusive("untraced");
  EXPECT_THAT(lines,
              testing::ElementsAre("OpenExclusive(\\\\.\\ZPSERI-0) -> 9",
                                   "DeviceIoControl(9, 0x222090, in 0, out 150) -> 1, 7 returned",
                                   "ReadFile(9, 8) -> 1, 3 read",
                                   "WriteFile(9, 8) -> 0, 0 written [write: cable pulled (5)]"));
}

// Each station's thread sees its own bench under the same names, and a
// thread without one sees the process's.
TEST(PlatformTest, ThreadBackendsStandInFrontOfTheProcesssOnTheirThreadOnly) {
  RecordingBackend process(1), first(2), second(3);
  TScopedBackend scope(process);
  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated under them.
  std::vector<Handle> seen(3, InvalidHandle);
  std::vector<TBackend*> installed(3, nullptr);
  {
    std::thread a([&] {
      TScopedThreadBackend own(first);
      seen[0] = OpenExclusive(kDevicePath);
      installed[0] = InstalledBackend();
      Sleep(5);
    });
    std::thread b([&] {
      TScopedThreadBackend own(second);
      seen[1] = OpenExclusive(kDevicePath);
      installed[1] = InstalledBackend();
    });
    // Has no backend of its own, so its call falls through to the process's and returns handle 1.
    std::thread c([&] {
      seen[2] = OpenExclusive(kCom1Path);
      installed[2] = InstalledBackend();
    });
    // Joined before the results are read and before the backends go away. Each backend is called
    // from one thread here, so the Calls lists need no lock.
    a.join();
    b.join();
    c.join();
  }
  EXPECT_EQ(seen, (std::vector<Handle>{2, 3, 1}));
  EXPECT_EQ(installed, (std::vector<TBackend*>{&first, &second, &process}));
  EXPECT_THAT(first.Calls, testing::ElementsAre("open \\\\.\\ZPSERI-0", "sleep 5"));
  EXPECT_THAT(second.Calls, testing::ElementsAre("open \\\\.\\ZPSERI-0"));
  EXPECT_THAT(process.Calls, testing::ElementsAre("open \\\\.\\COM1"));
  EXPECT_EQ(InstalledBackend(), &process);
}

TEST(PlatformTest, ThreadBackendsNestAndRestore) {
  RecordingBackend outer(1), inner(2);
  {
    TScopedThreadBackend first(outer);
    {
      TScopedThreadBackend second(inner);
      EXPECT_EQ(OpenExclusive("b"), 2);
    }
    EXPECT_EQ(OpenExclusive("a"), 1);
  }
  EXPECT_EQ(InstalledBackend(), nullptr);
  // With both scopes gone and no process backend installed, the call fails like any other without
  // a backend.
  EXPECT_EQ(OpenExclusive("none"), InvalidHandle);
}

// The trace tells the failure of the backend that failed: the calling
// thread's, not the process's.
TEST(PlatformTest, TraceFromSeveralThreadsNamesEachThreadsOwnFailure) {
  class FailingBackend : public RecordingBackend {
   public:
    FailingBackend(Handle handle, std::string why)
        : RecordingBackend(handle), FWhy(std::move(why)) {}
    std::string LastErrorText() const override { return FWhy; }

   private:
    std::string FWhy;
  };
  FailingBackend process(1, "process"), station(2, "station");
  TScopedBackend scope(process);
  std::mutex mutex;
  std::vector<std::string> lines;
  // Called from both threads, possibly at once, so the shared vector is guarded by a mutex.
  SetTraceSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  constexpr int kCalls = 200;
  std::thread worker([&] {
    TScopedThreadBackend own(station);
    std::uint32_t moved = 0;
    for (int i = 0; i < kCalls; ++i) WriteFile(2, "x", 1, &moved);
  });
  std::uint32_t moved = 0;
  // Runs alongside the worker. Handle 1 or 2 in a line shows which thread made the call, so it can
  // be matched with the error text behind it.
  for (int i = 0; i < kCalls; ++i) WriteFile(1, "x", 1, &moved);
  worker.join();
  // Comes after the join, so none of the worker's lines is lost.
  SetTraceSink(nullptr);
  int fromStation = 0, fromProcess = 0;
  for (const std::string& line : lines) {
    if (line == "WriteFile(2, 1) -> 0, 0 written [station]") ++fromStation;
    if (line == "WriteFile(1, 1) -> 0, 0 written [process]") ++fromProcess;
  }
  EXPECT_EQ(fromStation, kCalls);
  EXPECT_EQ(fromProcess, kCalls);
  // The two exact matches make up all 400 lines, so no line can pair one thread's handle with the
  // other's failure.
  EXPECT_EQ(lines.size(), 2u * kCalls);
}

}  // namespace
}  // namespace vestra::platform
