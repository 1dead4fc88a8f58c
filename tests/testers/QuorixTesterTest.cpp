#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/DriverRequests.h"
#include "sim/Scenario.h"
#include "support/BenchTest.h"
#include "testers/QuorixTester.h"

namespace vestra {
namespace {

using Executed = sim::SimModem::Executed;
using History = std::vector<Executed>;

class QuorixTesterTest : public test::BenchTest {
 protected:
  QuorixTesterTest() { sim::ApplyScenario(*sim::FindScenario("modem"), Bench); }
  const History& Heard() { return Bench.Modem().History(); }
  sim::SimUart& DevicePort() { return Bench.Device().Serial(); }
};

TEST_F(QuorixTesterTest, NotReadySendsNothingAlsoOnDestruction) {
  // Every call the tester makes, whether or not the bench would let it
  // through to the device.
  std::vector<std::string> calls;
  platform::SetTraceSink([&calls](const std::string& line) { calls.push_back(line); });
  for (bool held : {false, true}) {
    Bench.SetPresent(kDevicePath, held);
    Bench.SetHeldElsewhere(kDevicePath, held);
    {
      TQuorixTester tester;
      EXPECT_FALSE(tester.IsReady());
    }
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Bench.Device().RequestCount(), 0u);
  }
  platform::SetTraceSink(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  for (const std::string& call : calls) EXPECT_EQ(call.rfind("OpenExclusive", 0), 0u) << call;
  Bench.SetHeldElsewhere(kDevicePath, false);
  TQuorixTester later;
  EXPECT_TRUE(later.IsReady());
}

TEST_F(QuorixTesterTest, DestructionResetsTheModemAt1200AndCloses) {
  {
    TQuorixTester tester;
    ASSERT_TRUE(tester.IsReady());
    EXPECT_TRUE(Bench.IsOpen(kDevicePath));
    tester.Setup300Baud();
  }
  EXPECT_EQ(Heard(), (History{{"Z", 1200}}));
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
}

TEST_F(QuorixTesterTest, ResetRaisesDtrAndRtsOnlyAfterTheExactReply) {
  TQuorixTester tester;
  ASSERT_TRUE(tester.ResetModem());
  EXPECT_TRUE(DevicePort().Dtr() && DevicePort().Rts());
  EXPECT_EQ(DevicePort().Frame(), (sim::SerialFrame{1200, 8, 0, 0}));

  tester.DeactivateCts();
  Bench.Modem().Faults().NoEcho = true;
  EXPECT_FALSE(tester.SendReset());
  EXPECT_FALSE(DevicePort().Dtr() || DevicePort().Rts());
}

TEST_F(QuorixTesterTest, ExtraBytesAfterTheReplyWaitForTheNextRead) {
  Bench.Modem().Faults().ExtraAfterReply = "\r\nRING\r\n";
  TQuorixTester tester;
  EXPECT_TRUE(tester.ResetModem());
  EXPECT_EQ(DevicePort().Queued(), 8u);
}

struct LineCase {
  const char* Name;
  bool (TQuorixTester::*Operation)();
  History Commands;      // what the modem hears, after the opening reset
  bool RaisesDtrAndRts;  // toward the modem, after the operation
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class QuorixLineTest : public QuorixTesterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(QuorixLineTest, SendsItsCommandAt1200) {
  const LineCase& c = GetParam();
  TQuorixTester tester;
  tester.ResetModem();
  tester.DeactivateCts();
  const std::size_t before = Heard().size();
  EXPECT_TRUE((tester.*c.Operation)());
  EXPECT_EQ(History(Heard().begin() + static_cast<std::ptrdiff_t>(before), Heard().end()),
            c.Commands);
  EXPECT_EQ(DevicePort().Dtr(), c.RaisesDtrAndRts);
  EXPECT_EQ(DevicePort().Rts(), c.RaisesDtrAndRts);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, QuorixLineTest,
    ::testing::Values(
        LineCase{"ActivateCts", &TQuorixTester::ActivateCts, {{"Z", 1200}, {"&R1", 1200}}, true},
        LineCase{"DeactivateCts", &TQuorixTester::DeactivateCts, {{"&R0", 1200}}, false},
        LineCase{"ActivateDsr", &TQuorixTester::ActivateDsr, {{"Z", 1200}, {"&S0", 1200}}, true},
        LineCase{"DeactivateDsr", &TQuorixTester::DeactivateDsr, {{"&S1", 1200}}, false},
        LineCase{"ActivateCd", &TQuorixTester::ActivateCd, {{"Z", 1200}, {"&C0", 1200}}, true},
        LineCase{"DeactivateCd", &TQuorixTester::DeactivateCd, {{"&C1", 1200}}, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST_F(QuorixTesterTest, RateTestIsTheResetExchangeAtThatRate) {
  TQuorixTester tester;
  ASSERT_TRUE(tester.Setup300Baud());
  EXPECT_TRUE(tester.TransferOut(nullptr, nullptr, 16));
  EXPECT_TRUE(tester.TransferBack(nullptr, nullptr, 16));
  EXPECT_EQ(Heard().back(), (Executed{"Z", 300}));

  Bench.Modem().Faults().DeafAtRates = {115200};
  ASSERT_TRUE(tester.Setup115200Baud());
  EXPECT_FALSE(tester.TransferOut(nullptr, nullptr, 256));
  EXPECT_EQ(Heard().back(), (Executed{"Z", 300}));
}

TEST_F(QuorixTesterTest, ACommandTooLongForTheReplyBufferIsNotSent) {
  TQuorixTester tester;
  const std::string longCommand = "AT" + std::string(120, ' ') + "\r";
  EXPECT_FALSE(tester.SendCommand(longCommand.c_str()));
  EXPECT_EQ(DevicePort().BytesWritten(), 0u);
}

}  // namespace
}  // namespace vestra
