// A test on its own simulated bench, on the virtual clock, installed for the
// test's duration only.
#pragma once

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "sim/SimBench.h"

namespace vestra::test {

class BenchTest : public ::testing::Test {
 protected:
  sim::TSimBench Bench;
  platform::TScopedBackend Scope{Bench};
};

}  // namespace vestra::test
