/*
 * Runs the Test and TestModem commands on scenarios of the simulated bench and compares what they
 * report, line for line and in order. A full report is the device information, a repaint, a result
 * line per group and the verdict; Results builds the part after the repaint from a pattern of P
 * and F. Scenarios are changed first and then applied by Run, which starts the command on the
 * bench so prepared. ExpectRestState then checks how the run left the ports and the modem. Some
 * tests start a second command on the same bench to see that nothing carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/TestSequence.h"
#include "platform/DriverRequests.h"
#include "sim/Scenario.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"
#include "support/RecordingSink.h"

namespace vestra {
namespace {

using sim::Scenario;
using Lines = std::vector<std::string>;

enum class Command { Test, TestModem };

// GoogleTest finds this overload through the argument's namespace and shows the name in failure
// messages instead of a bare number.
void PrintTo(Command command, std::ostream* os) {
  *os << (command == Command::Test ? "Test" : "TestModem");
}

const char* const kRepaint = test::RecordingSink::kRepaint;

// The group labels, filled to their column.
const Lines kTestLabels = {
    "CTS Test                        ", "DSR Test                        ",
    "CD Test                         ", "RI Test                         ",
    "Rx/Tx at 300 Baud               ", "Rx/Tx at 115200 Baud            ",
};
// TestModem has no RI group, so its patterns have five letters and not six, and the fourth letter
// is the 300 baud test here but RI in a Test pattern.
const Lines kModemLabels = {
    "CTS Test                        ", "DSR Test                        ",
    "CD Test                         ", "Rx/Tx at 300 Baud               ",
    "Rx/Tx at 115200 Baud            ",
};

// The result lines and the verdict for a pattern of 'P' and 'F', one per group.
Lines Results(Command command, const std::string& pattern) {
  const Lines& labels = command == Command::Test ? kTestLabels : kModemLabels;
  // A pattern of the wrong length fails here, and the loop below stops at the shorter of the two,
  // so it does not index past either.
  EXPECT_EQ(pattern.size(), labels.size());
  Lines lines;
  for (std::size_t i = 0; i < labels.size() && i < pattern.size(); ++i) {
    lines.push_back(labels[i] + (pattern[i] == 'P' ? "PASS" : "FAIL"));
  }
  // A single F turns the verdict. FPPPPP gives one FAIL line, five PASS lines, an empty line,
  // DEVICE FAILED and another empty line.
  const bool passed = pattern.find('F') == std::string::npos;
  lines.insert(lines.end(), {"", passed ? "DEVICE PASSED" : "DEVICE FAILED", ""});
  return lines;
}

// The first list is taken by value, so the shared constants passed in stay as they are.
Lines Concat(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Returns a copy that a test may change without touching the named scenario. The name must be one
// that FindScenario knows.
Scenario Named(const char* name) { return *sim::FindScenario(name); }

// With a vendor ID in the image, the IDs come in one DeviceID line. Without one the report has
// separate VendorID and ProductID lines, as the cases below spell out.
const Lines kLoopbackImageLines = {"Manufacturer: Acme", "DeviceID:     VID_1A2B&PID_0101",
                                   "Description:  USB Serial Port", "SerialNumber: AC00042K", ""};
const Lines kModemImageLines = {"Manufacturer: Acme", "DeviceID:     VID_1A2B&PID_0202",
                                "Description:  USB Modem 56k", "SerialNumber: AC0004R7", ""};
const Lines kErasedLines = {"EEROM erased - no device data available", ""};

class SequenceTest : public test::BenchTest {
 protected:
  // The scenario is applied before the command starts, so faults must already be in it. The sink
  // is not cleared: a test that runs a second command has to empty Sink.Events itself to compare
  // that run alone.
  void Run(const Scenario& scenario, Command command) {
    sim::ApplyScenario(scenario, Bench);
    if (command == Command::Test) {
      RunTest(Sink);
    } else {
      RunTestModem(Sink);
    }
  }

  // What every run leaves behind, also after failures: nothing open, the
  // PC's lines dropped, and a modem reset at 1200 baud.
  void ExpectRestState(Command command) {
    for (const char* path : {kDevicePath, kCom1Path, kCom2Path}) {
      EXPECT_FALSE(Bench.IsOpen(path)) << path;
    }
    // Both ports are checked for either command, though TestModem can do without COM2.
    for (sim::TSimUart* port : {&Bench.Com1(), &Bench.Com2()}) {
      EXPECT_FALSE(port->Dtr());
      EXPECT_FALSE(port->Rts());
    }
    if (command == Command::TestModem) {
      // Stops the check here when no command was executed, since back() on an empty history is
      // undefined.
      ASSERT_FALSE(Bench.Modem().History().empty());
      // The last command must be the reset, at 1200 baud, whatever rate the groups used before it.
      // The next line checks that the device's own serial side was left at that rate too.
      EXPECT_EQ(Bench.Modem().History().back(), (sim::TSimModem::Executed{"Z", 1200}));
      EXPECT_EQ(Bench.Device().Serial().Frame().Baud, 1200u);
    }
  }

  test::RecordingSink Sink;
};

// Passing devices, with each kind of device information.
struct PassingCase {
  const char* Name;
  // A function and not a finished scenario, so the scenario is built inside the test and not while
  // the cases are being registered.
  std::function<Scenario()> Make;
  Command Run;
  Lines Information;
};

// Shows the case by its name; without it GoogleTest would fall back to printing the bytes of the
// struct.
void PrintTo(const PassingCase& c, std::ostream* os) { *os << c.Name; }

class PassingReportTest : public SequenceTest, public ::testing::WithParamInterface<PassingCase> {};

TEST_P(PassingReportTest, ReportsLineForLine) {
  const PassingCase& c = GetParam();
  Run(c.Make(), c.Run);
  // One P per group: six for Test, five for TestModem.
  const std::string all(c.Run == Command::Test ? 6 : 5, 'P');
  EXPECT_EQ(Sink.Events, Concat(Concat(c.Information, {kRepaint}), Results(c.Run, all)));
  ExpectRestState(c.Run);
}

// An image without vendor ID whose own texts differ from the driver's, so
// that the lines show where they came from.
Scenario WithoutVendorId(const char* name) {
  Scenario scenario = Named(name);
  // With a vendor ID of 0 in the image the report must use the driver's data: 1A2B and Acme are
  // expected, and ZZ999999 or Image in a line would mean that it came from the image.
  scenario.Image = sim::ProgrammedImage({0x0000, 0x4321, "ZZ999999", "Image", "Image text"}, 0);
  return scenario;
}

// A modem that leaves stray bytes around its replies: a RING that overtakes
// the echo of a line command and of the 300-baud reset, ERROR to "AT&R1",
// and an extra line end after every reply.
Scenario StrayBytesModem() {
  Scenario scenario = Named("modem");
  scenario.Modem.RingAtCommands = {2, 10};
  scenario.Modem.Unsupported = {"&R1"};
  scenario.Modem.ExtraAfterReply = "\r\n";
  return scenario;
}

// Blanks only the image, so the report has the erased line in place of the device data while the
// groups still run and pass.
Scenario Erased(const char* name) {
  Scenario scenario = Named(name);
  scenario.Image = sim::ErasedImage();
  return scenario;
}

// Both commands meet the three kinds of device information: an image with a vendor ID, one
// without, and an erased one. GoogleTest requires the names that the last argument produces to be
// unique within the suite and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Devices, PassingReportTest,
    ::testing::Values(PassingCase{"LoopbackWithVendorId", [] { return Named("loopback"); },
                                  Command::Test, kLoopbackImageLines},
                      PassingCase{"LoopbackWithoutVendorId",
                                  [] { return WithoutVendorId("loopback"); },
                                  Command::Test,
                                  {"VendorID:     1A2B", "ProductID:    0101", "Manufacturer: Acme",
                                   "Description:  USB Serial Port", "SerialNumber: AC00042K", ""}},
                      PassingCase{"LoopbackErased", [] { return Erased("loopback"); },
                                  Command::Test, kErasedLines},
                      PassingCase{"ModemWithVendorId", [] { return Named("modem"); },
                                  Command::TestModem, kModemImageLines},
                      PassingCase{"ModemWithoutVendorId",
                                  [] { return WithoutVendorId("modem"); },
                                  Command::TestModem,
                                  {"VendorID:     1A2B", "ProductID:    0202", "Manufacturer: Acme",
                                   "Description:  USB Modem 56k", "SerialNumber: AC0004R7", ""}},
                      PassingCase{"ModemErased", [] { return Erased("modem"); }, Command::TestModem,
                                  kErasedLines},
                      PassingCase{"ModemWithStrayBytes", StrayBytesModem, Command::TestModem,
                                  kModemImageLines},
                      PassingCase{"NamedBlankScenario", [] { return Named("blank"); },
                                  Command::Test, kErasedLines}),
    test::CaseName);

TEST_F(SequenceTest, DeviceDataFieldsFilledToTheEndShowWhole) {
  // The image must lack a vendor ID, or the lines would show the image's texts and not the
  // driver's fields under test.
  Scenario scenario = WithoutVendorId("loopback");
  // 64 and 18 characters fill these two fields of the driver's block completely, leaving no room
  // for a closing NUL.
  scenario.Info.Manufacturer = std::string(64, 'M');
  scenario.Info.SerialNumber = std::string(18, 'S');
  Run(scenario, Command::Test);
  ASSERT_GE(Sink.Events.size(), 5u);
  // VendorID and ProductID come first in this form of the report, so the manufacturer is entry 2
  // and the serial number entry 4.
  EXPECT_EQ(Sink.Events[2], "Manufacturer: " + std::string(64, 'M'));
  EXPECT_EQ(Sink.Events[4], "SerialNumber: " + std::string(18, 'S'));
}

// Faults, each with the groups it must fail and no others.
struct FailureCase {
  const char* Name;
  const char* Base;
  // Changes the base scenario before it is applied, so the fault is there from the start of the
  // run.
  std::function<void(Scenario&)> Fault;
  Command Run;
  // One letter per group, in the order of the command's labels, so the length has to match Run:
  // six for Test, five for TestModem.
  std::string Pattern;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class FailureReportTest : public SequenceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureReportTest, FailsOnlyTheGroupsConcerned) {
  const FailureCase& c = GetParam();
  Scenario scenario = Named(c.Base);
  c.Fault(scenario);
  Run(scenario, c.Run);
  // The information is expected unchanged, because these faults sit in the wires, the ports and
  // the modem and not in the device's image.
  const Lines& information = c.Run == Command::Test ? kLoopbackImageLines : kModemImageLines;
  EXPECT_EQ(Sink.Events, Concat(Concat(information, {kRepaint}), Results(c.Run, c.Pattern)));
  ExpectRestState(c.Run);
}

using sim::LineFault;

// The patterns show which groups depend on which signal. A cut DSR gives PFPPFF: its own group
// fails and so do both rate tests, whose handshake needs it. A cut RI fails one group only. A lost
// byte 3 falls within the 16 bytes sent at 300 baud, so the 115200 baud group still passes.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureReportTest,
    ::testing::Values(
        // CTS that cannot be dropped fails its own group; the handshake of the
        // rate tests only needs it raised.
        FailureCase{"CtsStuckActive", "loopback",
                    [](Scenario& s) { s.Fixture.Cts = LineFault::StuckActive; }, Command::Test,
                    "FPPPPP"},
        FailureCase{"CdInvertedFailsBothSubTestsInOneLine", "loopback",
                    [](Scenario& s) { s.Fixture.Cd = LineFault::Inverted; }, Command::Test,
                    "PPFPPP"},
        FailureCase{"RiCut", "loopback", [](Scenario& s) { s.Fixture.Ri = LineFault::Cut; },
                    Command::Test, "PPPFPP"},
        // The handshake before data moves back needs DSR too.
        FailureCase{"DsrCut", "loopback", [](Scenario& s) { s.Fixture.Dsr = LineFault::Cut; },
                    Command::Test, "PFPPFF"},
        FailureCase{"Com2Rejects300Baud", "loopback",
                    [](Scenario& s) { s.Com2.RejectedRates = {300}; }, Command::Test, "PPPPFP"},
        FailureCase{"ByteLostOnTheWayIn", "loopback", [](Scenario& s) { s.ToDevice.LoseByte = 3; },
                    Command::Test, "PPPPFP"},
        // Byte 100 of the 256-byte block: the 16 bytes at 300 baud came first.
        FailureCase{"ByteChangedOnTheWayBack", "loopback",
                    [](Scenario& s) { s.FromDevice.ChangeByte = 16 + 100; }, Command::Test,
                    "PPPPPF"},
        FailureCase{"DataWireOutCut", "loopback", [](Scenario& s) { s.FromDevice.Cut = true; },
                    Command::Test, "PPPPFF"},
        FailureCase{"PiecesTooFarApart", "loopback",
                    [](Scenario& s) {
                      // The 16 bytes at 300 baud fit into one piece and pass. The 256 bytes at
                      // 115200 baud need several pieces, and a gap of five seconds is more than
                      // the test waits for.
                      s.ToDevice.PieceSize = 64;
                      s.ToDevice.PieceGapUs = 5'000'000;
                    },
                    Command::Test, "PPPPPF"},
        FailureCase{"ModemWithoutEcho", "modem", [](Scenario& s) { s.Modem.NoEcho = true; },
                    Command::TestModem, "PPPFF"},
        FailureCase{"ModemAnsweringErrorToTheReset", "modem",
                    [](Scenario& s) { s.Modem.Unsupported = {"Z"}; }, Command::TestModem, "PPPFF"},
        FailureCase{"ModemWithoutEchoAmongStrayBytes", "modem",
                    [](Scenario& s) {
                      // Replaces the whole scenario, so the missing echo has to be set after it or
                      // it would be lost.
                      s = StrayBytesModem();
                      s.Modem.NoEcho = true;
                    },
                    Command::TestModem, "PPPFF"},
        FailureCase{"ModemDeafAt115200", "modem",
                    [](Scenario& s) { s.Modem.DeafAtRates = {115200}; }, Command::TestModem,
                    "PPPPF"},
        FailureCase{"ModemDeafAt300", "modem", [](Scenario& s) { s.Modem.DeafAtRates = {300}; },
                    Command::TestModem, "PPPFP"}),
    test::CaseName);

TEST_F(SequenceTest, DataInPiecesIsCollected) {
  Scenario scenario = Named("loopback");
  // Both directions are cut up, so the device side and the COM2 side each have to collect. Even
  // the 16 bytes at 300 baud need at least four pieces of 5.
  for (sim::WireFaults* wire : {&scenario.ToDevice, &scenario.FromDevice}) {
    wire->PieceSize = 5;
    wire->PieceGapUs = 60'000;  // well past the 20 ms between bytes
  }
  Run(scenario, Command::Test);
  EXPECT_EQ(Sink.Events,
            Concat(Concat(kLoopbackImageLines, {kRepaint}), Results(Command::Test, "PPPPPP")));
}

TEST_F(SequenceTest, WithoutCom2OnlyTestModemRuns) {
  Scenario scenario = Named("modem");
  // Test needs COM2 and stops with one message, without result lines or a verdict. The same bench
  // then serves TestModem, which must pass without that port.
  scenario.Com2.Present = false;
  Run(scenario, Command::Test);
  EXPECT_EQ(Sink.Events,
            Concat(Concat(kModemImageLines, {kRepaint}), {"Failed to initialise tester"}));
  EXPECT_FALSE(Bench.IsOpen(kCom1Path));
  // The count is one because the run gave up on the missing port before it opened the device for
  // testing.
  EXPECT_EQ(Bench.OpenCount(kDevicePath), 1u) << "only the image read opened the device";

  Sink.Events.clear();
  RunTestModem(Sink);
  EXPECT_EQ(Sink.Events,
            Concat(Concat(kModemImageLines, {kRepaint}), Results(Command::TestModem, "PPPPP")));
  ExpectRestState(Command::TestModem);
}

TEST_F(SequenceTest, StrayModemBytesCarryIntoNoLaterRun) {
  Run(StrayBytesModem(), Command::TestModem);
  // Calls the command directly, because Run would apply the scenario again and the point is what
  // the run before left behind. The modem keeps sending its stray bytes in these runs too.
  for (int run = 0; run < 2; ++run) {
    Sink.Events.clear();
    RunTestModem(Sink);
    EXPECT_EQ(Sink.Events,
              Concat(Concat(kModemImageLines, {kRepaint}), Results(Command::TestModem, "PPPPP")))
        << "run " << run;
  }
}

// The modem test's AT commands go out to COM2 on a loop-back fixture, whose
// port is closed then: none of them may reach the next test.
TEST_F(SequenceTest, TestModemOnALoopbackProductLeavesNothingForTheNextTest) {
  Run(Named("loopback"), Command::TestModem);
  // Shows that the modem commands really went out. Without this the test could pass with nothing
  // there to leak into the next run.
  ASSERT_GT(Bench.Device().Serial().BytesWritten(), 0u);
  Sink.Events.clear();
  RunTest(Sink);
  EXPECT_EQ(Sink.Events,
            Concat(Concat(kLoopbackImageLines, {kRepaint}), Results(Command::Test, "PPPPPP")));
}

// Both commands read the device before they test it, so a failed read must end either of them with
// the same single message.
class ReadFailureTest : public SequenceTest, public ::testing::WithParamInterface<Command> {};

TEST_P(ReadFailureTest, UnpluggedShowsOnlyTheMessage) {
  Run(Named("nodevice"), GetParam());
  // The error stands alone: not even the repaint of a normal run comes before it.
  EXPECT_EQ(Sink.Events, Lines{"<error> Failed to open device for read"});
  EXPECT_EQ(Bench.OpenCount(kCom1Path), 0u) << "no tester was made";
  EXPECT_EQ(Bench.Modem().History().size(), 0u);
}

// Word 60 holds the vendor ID: unread, it would pass for an erased EEPROM.
TEST_P(ReadFailureTest, AFailedWordRequestIsAFailedRead) {
  // Applied by hand and not through Run, because the failing word has to be set after the scenario
  // and before the command starts.
  sim::ApplyScenario(Named(GetParam() == Command::Test ? "loopback" : "modem"), Bench);
  Bench.Device().SetFailingRead(60, true);
  if (GetParam() == Command::Test) {
    RunTest(Sink);
  } else {
    RunTestModem(Sink);
  }
  EXPECT_EQ(Sink.Events, Lines{"<error> Failed to open device for read"});
  EXPECT_EQ(Bench.OpenCount(kCom1Path), 0u) << "no tester was made";
  EXPECT_EQ(Bench.Modem().History().size(), 0u);
}

// The parameter is a plain enum value without a name of its own, so the lambda supplies the test
// names.
INSTANTIATE_TEST_SUITE_P(Commands, ReadFailureTest,
                         ::testing::Values(Command::Test, Command::TestModem),
                         [](const auto& caseInfo) {
                           return caseInfo.param == Command::Test ? "Test" : "TestModem";
                         });

}  // namespace
}  // namespace vestra
