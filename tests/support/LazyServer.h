// A server that the tests of one program share: started by the first test
// that asks for it, so a run of other tests starts none, and stopped when the
// program ends, also after failures.
#pragma once

#include <gtest/gtest.h>

#include <memory>

namespace vestra::test {

template <typename TServer>
class LazyServer : public ::testing::Environment {
 public:
  static TServer& Get() {
    (void)gRegistered;  // a program that asks for the server has it stopped at its end
    if (!gServer) gServer = std::make_unique<TServer>();
    return *gServer;
  }
  void TearDown() override { gServer.reset(); }

 private:
  static inline std::unique_ptr<TServer> gServer;
  static inline ::testing::Environment* const gRegistered =
      ::testing::AddGlobalTestEnvironment(new LazyServer);
};

}  // namespace vestra::test
