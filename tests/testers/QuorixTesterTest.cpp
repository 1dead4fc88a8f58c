/*
 * Drives a TQuorixTester against the simulated modem and judges it from outside: by the commands
 * the modem heard and their rate, by DTR, RTS and frame of the device port, and by the traced
 * platform calls. The tests build on one exchange, in which waiting input is purged, the command
 * written and the reply read. A passed reset also raises DTR and RTS; the line operations and the
 * rate test are made of such exchanges. Two parameterized fixtures add faulty replies and the
 * single line operations.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DriverRequests.h"
#include "sim/Scenario.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"
#include "testers/QuorixTester.h"

namespace vestra {
namespace {

using Executed = sim::TSimModem::Executed;
using History = std::vector<Executed>;

class QuorixTesterTest : public test::BenchTest {
 protected:
  QuorixTesterTest() { sim::ApplyScenario(*sim::FindScenario("modem"), Bench); }
  const History& Heard() { return Bench.Modem().History(); }
  sim::TSimUart& DevicePort() { return Bench.Device().Serial(); }
};

TEST_F(QuorixTesterTest, NotReadySendsNothingAlsoOnDestruction) {
  // Every call the tester makes, whether or not the bench would let it
  // through to the device.
  std::vector<std::string> calls;
  platform::SetTraceSink([&calls](const std::string& line) { calls.push_back(line); });
  // In the first round the device is absent, in the second it is present but held elsewhere; each
  // round must end in one failed open.
  for (bool held : {false, true}) {
    Bench.SetPresent(kDevicePath, held);
    Bench.SetHeldElsewhere(kDevicePath, held);
    {
      TQuorixTester tester;
      EXPECT_FALSE(tester.IsReady());
    }
    // Checked once the tester is gone, so that a reset sent by its destructor would show here too.
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Bench.Device().RequestCount(), 0u);
  }
  // The sink refers to the local vector and must be gone before it. Removing it here also keeps
  // the later tester's calls out of the count.
  platform::SetTraceSink(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  for (const std::string& call : calls) EXPECT_EQ(call.rfind("OpenExclusive", 0), 0u) << call;
  // The second round left the path present, so releasing it is enough for the next open to
  // succeed.
  Bench.SetHeldElsewhere(kDevicePath, false);
  TQuorixTester later;
  EXPECT_TRUE(later.IsReady());
}

TEST_F(QuorixTesterTest, DestructionResetsTheModemAt1200AndCloses) {
  {
    TQuorixTester tester;
    ASSERT_TRUE(tester.IsReady());
    EXPECT_TRUE(Bench.IsOpen(kDevicePath));
    // The port is at 300 when the tester goes, so the 1200 heard below must have been set by the
    // destructor.
    tester.Setup300Baud();
  }
  EXPECT_EQ(Heard(), (History{{"Z", 1200}}));
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
}

TEST_F(QuorixTesterTest, ResetRaisesDtrAndRtsOnlyAfterTheExactReply) {
  TQuorixTester tester;
  ASSERT_TRUE(tester.ResetModem());
  EXPECT_TRUE(DevicePort().Dtr() && DevicePort().Rts());
  EXPECT_EQ(DevicePort().Frame(),
            (sim::SerialFrame{1200, 8, platform::Parity::None, platform::StopBits::One}));

  // Drops the lines the first reset raised; otherwise they would still be up after the failed one
  // and the check below could not tell the two apart.
  tester.DeactivateCts();
  Bench.Modem().Faults().NoEcho = true;
  EXPECT_FALSE(tester.SendReset());
  EXPECT_FALSE(DevicePort().Dtr() || DevicePort().Rts());
}

// A traced call without its handle: "(12, " becomes "(".
std::string WithoutHandles(std::string line) {
  for (std::size_t open = line.find('('); open != std::string::npos;
       open = line.find('(', open + 1)) {
    std::size_t end = open + 1;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
    // Erases the digits and the ", " after them: for "(12, 0x8)" that is 4 characters from the one
    // after the parenthesis. Digits not followed by ", " stay, so "(0x8)" and "(4)" pass
    // unchanged.
    if (end > open + 1 && line.compare(end, 2, ", ") == 0) line.erase(open + 1, end + 2 - open - 1);
  }
  return line;
}

TEST_F(QuorixTesterTest, AnExchangeIsAPurgeTheCommandAndItsReplyLength) {
  TQuorixTester tester;
  tester.Setup1200Baud();
  // Each call without its handle: the tester holds only the device's.
  std::vector<std::string> calls;
  platform::SetTraceSink(
      [&calls](const std::string& line) { calls.push_back(WithoutHandles(line)); });
  const bool reset = tester.SendReset();
  const bool command = tester.SendCommand(kCdOffCommand);
  platform::SetTraceSink(nullptr);
  EXPECT_TRUE(reset);
  EXPECT_TRUE(command);
  // The read asks for what a plain reply holds, so its time-out is as before.
  const std::vector<std::string> expected = {
      "PurgeComm(0x8) -> 1",
      "WriteFile(4) -> 1, 4 written",
      "ReadFile(10) -> 1, 10 read",
      "DeviceIoControl(0x1B0024, in 0, out 0) -> 1, 0 returned",
      "DeviceIoControl(0x1B0030, in 0, out 0) -> 1, 0 returned",
      "PurgeComm(0x8) -> 1",
      "WriteFile(6) -> 1, 6 written",
      "ReadFile(12) -> 1, 12 read",
  };
  // A read asks for the command's length plus the 6 bytes of "\r\nOK\r\n": 4 + 6 = 10 for the
  // reset, 6 + 6 = 12 for the command. The two device requests follow the reset's reply and have
  // no counterpart after the command.
  EXPECT_EQ(calls, expected);
}

TEST_F(QuorixTesterTest, WhatWaitsBeforeACommandIsDiscarded) {
  Bench.Modem().Faults().ExtraAfterReply = "\r\nRING\r\n";
  TQuorixTester tester;
  EXPECT_TRUE(tester.ResetModem());
  // The 8 are the stray "\r\nRING\r\n", 2 + 4 + 2 bytes, still unread behind the OK.
  EXPECT_EQ(DevicePort().Queued(), 8u) << "the reply ends at its OK";
  Bench.Clock().Advance(100'000);
  EXPECT_TRUE(tester.SendReset());
  EXPECT_TRUE(tester.SendReset());
  // One purge for each of the three exchanges, the first of them inside ResetModem.
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_SERIAL_PURGE), 3u);
}

// Replies that arrive with something before, inside or after them: the
// exchange reads on to the final result line and judges that.
struct StrayCase {
  const char* Name;
  std::function<void(sim::ModemFaults&)> Fault;
  bool ResetPasses;
  bool CommandPasses;
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.Name; }

// The parameter comes through WithParamInterface because the base fixture already is a GoogleTest
// test class; TestWithParam would bring in a second one.
class QuorixStrayTest : public QuorixTesterTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(QuorixStrayTest, EachExchangeIsJudgedOnItsOwnReply) {
  const StrayCase& c = GetParam();
  c.Fault(Bench.Modem().Faults());
  TQuorixTester tester;
  tester.Setup1200Baud();
  // Each twice: a reply left half read would show in the next one.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(tester.SendReset(), c.ResetPasses) << "round " << round;
    EXPECT_EQ(tester.SendCommand(kCtsOnCommand), c.CommandPasses) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, QuorixStrayTest,
    ::testing::Values(
        StrayCase{"Plain", [](sim::ModemFaults&) {}, true, true},
        StrayCase{"RingBeforeTheEcho",
                  [](sim::ModemFaults& f) {
                    // One index for each of the four exchanges in the test: two rounds of a reset
                    // and a command.
                    f.RingAtCommands = {0, 1, 2, 3};
                  },
                  true, true},
        StrayCase{"LineEndAfterEachReply", [](sim::ModemFaults& f) { f.ExtraAfterReply = "\r\n"; },
                  true, true},
        // The line commands' replies are counted, not read; an ERROR is longer
        // than an OK.
        StrayCase{"ErrorToTheCommand", [](sim::ModemFaults& f) { f.Unsupported = {"&R1"}; }, true,
                  true},
        StrayCase{"ErrorToTheReset", [](sim::ModemFaults& f) { f.Unsupported = {"Z"}; }, false,
                  true},
        StrayCase{"NoEcho", [](sim::ModemFaults& f) { f.NoEcho = true; }, false, false},
        StrayCase{"NoEchoAndALineEnd",
                  [](sim::ModemFaults& f) {
                    // The stray line end makes the unechoed reply longer; the added bytes must not
                    // let it pass for a complete one.
                    f.NoEcho = true;
                    f.ExtraAfterReply = "\r\n";
                  },
                  false, false},
        StrayCase{"Deaf", [](sim::ModemFaults& f) { f.DeafAtRates = {1200}; }, false, false}),
    test::CaseName);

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
  // Brings the lines down after the reset raised them, so that the checks at the end show what the
  // operation itself did to them.
  tester.DeactivateCts();
  // The modem has heard two commands by now, Z and &R0; what comes after them belongs to the
  // operation.
  const std::size_t before = Heard().size();
  // The inner parentheses are required, since a call binds tighter than the .* operator.
  EXPECT_TRUE((tester.*c.Operation)());
  EXPECT_EQ(History(Heard().begin() + static_cast<std::ptrdiff_t>(before), Heard().end()),
            c.Commands);
  EXPECT_EQ(DevicePort().Dtr(), c.RaisesDtrAndRts);
  EXPECT_EQ(DevicePort().Rts(), c.RaisesDtrAndRts);
}

// Activating starts with a reset, heard as Z, and that raises DTR and RTS. Deactivating sends its
// one command without a reset and leaves both lines down.
INSTANTIATE_TEST_SUITE_P(
    Operations, QuorixLineTest,
    ::testing::Values(
        LineCase{"ActivateCts", &TQuorixTester::ActivateCts, {{"Z", 1200}, {"&R1", 1200}}, true},
        LineCase{"DeactivateCts", &TQuorixTester::DeactivateCts, {{"&R0", 1200}}, false},
        LineCase{"ActivateDsr", &TQuorixTester::ActivateDsr, {{"Z", 1200}, {"&S0", 1200}}, true},
        LineCase{"DeactivateDsr", &TQuorixTester::DeactivateDsr, {{"&S1", 1200}}, false},
        LineCase{"ActivateCd", &TQuorixTester::ActivateCd, {{"Z", 1200}, {"&C0", 1200}}, true},
        LineCase{"DeactivateCd", &TQuorixTester::DeactivateCd, {{"&C1", 1200}}, false}),
    test::CaseName);

TEST_F(QuorixTesterTest, RateTestIsTheResetExchangeAtThatRate) {
  TQuorixTester tester;
  ASSERT_TRUE(tester.Setup300Baud());
  // Neither block is touched by this tester, so null pointers do with a length of 16.
  EXPECT_TRUE(tester.TransferOut(nullptr, nullptr, 16));
  EXPECT_TRUE(tester.TransferBack(nullptr, nullptr, 16));
  EXPECT_EQ(Heard().back(), (Executed{"Z", 300}));

  Bench.Modem().Faults().DeafAtRates = {115200};
  ASSERT_TRUE(tester.Setup115200Baud());
  EXPECT_FALSE(tester.TransferOut(nullptr, nullptr, 256));
  // The deaf modem records nothing at 115200, so the last entry is still the one from the 300 baud
  // test.
  EXPECT_EQ(Heard().back(), (Executed{"Z", 300}));
}

TEST_F(QuorixTesterTest, ACommandTooLongForTheReplyBufferIsNotSent) {
  TQuorixTester tester;
  // The command is 2 + 120 + 1 = 123 bytes, and a plain OK reply to it would take 6 more, 129 in
  // all. The refusal has to come before the write, which the byte count below shows.
  const std::string longCommand = "AT" + std::string(120, ' ') + "\r";
  EXPECT_FALSE(tester.SendCommand(longCommand.c_str()));
  EXPECT_EQ(DevicePort().BytesWritten(), 0u);
}

}  // namespace
}  // namespace vestra
