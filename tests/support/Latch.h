#pragma once

#ifdef _WIN32
#include <condition_variable>
#include <cstddef>
#include <mutex>
#else
#include <latch>
#endif

namespace vestra::test {

#ifdef _WIN32
// std::latch's interface on a mutex and a condition variable, for the test
// programs under Wine: there std::latch of GCC 12's libstdc++ (mingw-w64 has
// no futex, so its waits go through a shared pool of condition variables) was
// seen to leave a thread waiting at a latch the other threads had already
// passed, which hung the test for good.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : FCount(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard lock(FMutex);
    if (FCount > 0 && --FCount == 0) FZero.notify_all();
  }
  void wait() {
    std::unique_lock lock(FMutex);
    FZero.wait(lock, [this] { return FCount == 0; });
  }
  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FZero;
  std::ptrdiff_t FCount;
};
#else
// Elsewhere the standard one, which waits on a futex and which
// ThreadSanitizer follows.
using Latch = std::latch;
#endif

}  // namespace vestra::test
