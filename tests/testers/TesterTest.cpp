/*
 * Runs a TTester on the simulated bench with the loop-back fixture, where COM1, COM2 and the
 * device are opened together. The tests follow a tester through its life: opening or failing to
 * open, driving the modem inputs one by one, setting the rate, moving a block out and back, and
 * dropping the lines on destruction. A block goes out from COM2 to the device, which fills the
 * pattern, and comes back under handshake. Time is that of the bench's clock, so waits are
 * measured exactly and not slept through.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DriverRequests.h"
#include "sim/Scenario.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"
#include "testers/SerialLink.h"
#include "testers/Tester.h"

namespace vestra {
namespace {

// A bench with the loop-back fixture; records every platform call a test
// wants to see.
class TesterTest : public test::BenchTest {
 protected:
  TesterTest() { sim::ApplyScenario(*sim::FindScenario("loopback"), Bench); }
  // The sink set by TraceCalls holds this fixture's address, so it is removed before Calls is
  // destroyed, also when a test ends early.
  ~TesterTest() override { platform::SetTraceSink(nullptr); }

  void TraceCalls() {
    platform::SetTraceSink([this](const std::string& line) { Calls.push_back(line); });
  }
  void ExpectNothingOpen() {
    for (const char* path : {kDevicePath, kCom1Path, kCom2Path}) {
      EXPECT_FALSE(Bench.IsOpen(path)) << path;
    }
  }

  std::vector<std::string> Calls;
};

struct OpenFailure {
  const char* Name;
  const char* Path;
  bool Held;  // held by another program rather than absent
  // Successful opens expected per path. They show the order COM1, COM2, device: with the device
  // missing the first two are opened, with COM1 missing none is.
  unsigned Com1Opens, Com2Opens, DeviceOpens;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.Name; }

class TesterOpenTest : public TesterTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(TesterOpenTest, FirstFailedOpenClosesTheOthersAndSendsNothing) {
  const OpenFailure& c = GetParam();
  if (c.Held) {
    Bench.SetHeldElsewhere(c.Path, true);
  } else {
    Bench.SetPresent(c.Path, false);
  }
  // Tracing starts before the tester exists, so that its opening calls are recorded as well.
  TraceCalls();
  {
    TTester tester;
    EXPECT_FALSE(tester.IsReady());
    ExpectNothingOpen();
  }
  // The tester has been destroyed by now, so the calls of its destructor are judged along with
  // those of the failed opening.
  for (const std::string& call : Calls) {
    EXPECT_TRUE(call.rfind("OpenExclusive", 0) == 0 || call.rfind("CloseHandle", 0) == 0)
        << "a tester that is not ready sends nothing: " << call;
  }
  EXPECT_EQ(Bench.OpenCount(kCom1Path), c.Com1Opens);
  EXPECT_EQ(Bench.OpenCount(kCom2Path), c.Com2Opens);
  EXPECT_EQ(Bench.OpenCount(kDevicePath), c.DeviceOpens);

  // Once the path is back, the next tester gets all three.
  Bench.SetHeldElsewhere(c.Path, false);
  // Both conditions are undone whichever of them the case had set, which spares a second branch.
  Bench.SetPresent(c.Path, true);
  TTester later;
  EXPECT_TRUE(later.IsReady());
}

INSTANTIATE_TEST_SUITE_P(Paths, TesterOpenTest,
                         ::testing::Values(OpenFailure{"Com1Absent", kCom1Path, false, 0, 0, 0},
                                           OpenFailure{"Com2Absent", kCom2Path, false, 1, 0, 0},
                                           OpenFailure{"Com2Held", kCom2Path, true, 1, 0, 0},
                                           OpenFailure{"DeviceHeld", kDevicePath, true, 1, 1, 0},
                                           OpenFailure{"DeviceAbsent", kDevicePath, false, 1, 1,
                                                       0}),
                         test::CaseName);

TEST_F(TesterTest, ReadyTesterHoldsAllThreeAndLeavesTheLinesDropped) {
  {
    TTester tester;
    ASSERT_TRUE(tester.IsReady());
    for (const char* path : {kDevicePath, kCom1Path, kCom2Path}) EXPECT_TRUE(Bench.IsOpen(path));
    tester.ActivateCts();
    tester.ActivateDsr();
    tester.ActivateCd();
    tester.ActivateRi();
    // The four inputs together: CTS 0x10, DSR 0x20, RI 0x40 and DCD 0x80 add up to 0xF0.
    EXPECT_EQ(tester.QueryModemStatus(), 0xF0u);
  }
  ExpectNothingOpen();
  // The operations above had raised lines and nothing in the test lowered them, so it is the
  // destructor that must have done so.
  for (sim::TSimUart* port : {&Bench.Com1(), &Bench.Com2()}) {
    EXPECT_FALSE(port->Dtr());
    EXPECT_FALSE(port->Rts());
  }
}

struct LineCase {
  const char* Name;
  bool (TTester::*Activate)();
  bool (TTester::*Deactivate)();
  std::uint32_t Bit;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class TesterLineTest : public TesterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TesterLineTest, EachOperationDrivesItsOwnInput) {
  const LineCase& c = GetParam();
  TTester tester;
  ASSERT_TRUE(tester.IsReady());
  // Starts with the inputs off, so that the status read below comes from the one operation alone.
  tester.ResetLines();
  EXPECT_TRUE((tester.*c.Activate)());
  const std::uint64_t before = Bench.Clock().NowUs();
  // Compared for equality, not by mask: a line that also moved one of the other three inputs would
  // fail here.
  EXPECT_EQ(tester.ReadModemStatus(), c.Bit);
  // The settling time is 50 ms, 50000 on the microsecond clock, and is spent inside
  // ReadModemStatus.
  EXPECT_GE(Bench.Clock().NowUs() - before, 50000u) << "the line settles first";
  EXPECT_TRUE((tester.*c.Deactivate)());
  EXPECT_EQ(tester.ReadModemStatus(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TesterLineTest,
    ::testing::Values(
        LineCase{"Cts", &TTester::ActivateCts, &TTester::DeactivateCts, SERIAL_CTS_STATE},
        LineCase{"Dsr", &TTester::ActivateDsr, &TTester::DeactivateDsr, SERIAL_DSR_STATE},
        LineCase{"Cd", &TTester::ActivateCd, &TTester::DeactivateCd, SERIAL_DCD_STATE},
        LineCase{"Ri", &TTester::ActivateRi, &TTester::DeactivateRi, SERIAL_RI_STATE}),
    test::CaseName);

TEST_F(TesterTest, RateSetUpConfiguresTheDeviceAndCom2Only) {
  TTester tester;
  ASSERT_TRUE(tester.Setup300Baud());
  const sim::SerialFrame slow{300, 8, platform::Parity::None, platform::StopBits::One};
  EXPECT_EQ(Bench.Device().Serial().Frame(), slow);
  EXPECT_EQ(Bench.Com2().Frame(), slow);
  EXPECT_EQ(Bench.Device().Serial().Timeouts(), kTestTimeouts);
  EXPECT_EQ(Bench.Com2().Timeouts(), kTestTimeouts);
  // A default frame means that no one has set this port; COM1 takes part through its modem lines
  // and carries no data here.
  EXPECT_EQ(Bench.Com1().Frame(), sim::SerialFrame{}) << "COM1 is never configured";

  ASSERT_TRUE(tester.Setup115200Baud());
  EXPECT_EQ(Bench.Com2().Frame().Baud, 115200u);
  EXPECT_EQ(Bench.Device().Serial().Frame().Baud, 115200u);

  // The rate is refused at COM2 alone, which must be enough to make the whole set-up fail.
  Bench.SetRejectedRates(kCom2Path, {300});
  EXPECT_FALSE(tester.Setup300Baud());
}

TEST_F(TesterTest, TransfersMoveThePatternBothWays) {
  TTester tester;
  tester.ResetLines();
  ASSERT_TRUE(tester.Setup115200Baud());
  std::uint8_t tx[256], rx[256];
  ASSERT_TRUE(tester.TransferOut(tx, rx, 256));
  // TransferOut itself fills tx, here with 0 to 255, so that each byte value crosses the line
  // once.
  for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(tx[i], i);
  ASSERT_TRUE(tester.TransferBack(tx, rx, 256));
  EXPECT_EQ(0, std::memcmp(tx, rx, 256));
  EXPECT_EQ(Bench.Device().Serial().Overruns(), 0u);

  // At one rate on one side and another on the other, the data is garbled.
  Bench.Com2().SetFrame({9600, 8, platform::Parity::None, platform::StopBits::One});
  EXPECT_FALSE(tester.TransferOut(tx, rx, 256));
}

TEST_F(TesterTest, NoHandshakeNoDataBackAndTheRaisedLinesStay) {
  // With CTS cut the device does not see the handshake. Sending out does not depend on it and
  // still passes; sending back must give up before the device writes a byte.
  Bench.Fixture().Faults().Cts = sim::LineFault::Cut;
  TTester tester;
  tester.ResetLines();
  ASSERT_TRUE(tester.Setup300Baud());
  std::uint8_t tx[16], rx[16];
  ASSERT_TRUE(tester.TransferOut(tx, rx, 16));
  EXPECT_FALSE(tester.TransferBack(tx, rx, 16));
  EXPECT_EQ(Bench.Device().Serial().BytesWritten(), 0u);
  // The failed transfer leaves the line as it raised it; a caller that wants it down has to lower
  // it.
  EXPECT_TRUE(Bench.Com2().Rts());
}

TEST_F(TesterTest, TransferBackRaisesItsOwnHandshakeLines) {
  TTester tester;
  tester.ResetLines();
  ASSERT_TRUE(tester.Setup300Baud());
  std::uint8_t tx[16], rx[16];
  ASSERT_TRUE(tester.TransferOut(tx, rx, 16));
  // The set-up's mode raised COM2's lines; TransferBack must not rely on it.
  tester.DeactivateCts();
  // With both COM2 lines down, the transfer can pass only if it raises them itself.
  tester.DeactivateDsr();
  EXPECT_TRUE(tester.TransferBack(tx, rx, 16));
  EXPECT_TRUE(Bench.Com2().Rts() && Bench.Com2().Dtr());
}

TEST_F(TesterTest, ABlockShortOfAByteFailsWhenACallReceivesNothing) {
  // Positions count from 0, so 255 is the last byte of the block. The fault lies on the way from
  // the device and leaves TransferOut alone.
  Bench.FromDevice().Faults().LoseByte = 255;
  TTester tester;
  tester.ResetLines();
  ASSERT_TRUE(tester.Setup115200Baud());
  std::uint8_t tx[256], rx[256];
  ASSERT_TRUE(tester.TransferOut(tx, rx, 256));
  const std::uint64_t before = Bench.Clock().NowUs();
  EXPECT_FALSE(tester.TransferBack(tx, rx, 256));
  // Two settles, then the block; the call for the last byte waits 300 + 10 ms.
  EXPECT_GE(Bench.Clock().NowUs() - before, 100000u + 310000u);
}

}  // namespace
}  // namespace vestra
