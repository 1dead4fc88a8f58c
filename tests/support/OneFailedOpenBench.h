// A simulated bench whose device refuses one given open, as if it were
// unplugged for a moment between two steps of a command.
#pragma once

#include "sim/SimBench.h"

namespace vestra::test {

class OneFailedOpenBench : public sim::TSimBench {
 public:
  explicit OneFailedOpenBench(int failing) : FFailing(failing) {}
  platform::Handle OpenExclusive(const char* path) override {
    if (++FOpens == FFailing) return platform::InvalidHandle;
    return TSimBench::OpenExclusive(path);
  }

 private:
  int FFailing;
  int FOpens = 0;
};

}  // namespace vestra::test
