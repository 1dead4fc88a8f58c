// Program, Read and Erase without their window, on the simulated bench.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "commands/DeviceCommands.h"
#include "platform/DriverRequests.h"
#include "support/AcmeSetup.h"
#include "support/BenchTest.h"
#include "support/OneFailedOpenBench.h"
#include "support/RecordingSink.h"

namespace vestra {
namespace {

using ::testing::ElementsAre;

using test::Acme;

// Each test gets a fresh sink beside the bench, so Sink.Events holds just what that test's own
// commands reported, in order.
class DeviceCommandsTest : public test::BenchTest {
 protected:
  test::RecordingSink Sink;
};

TEST_F(DeviceCommandsTest, ProgramLogsTheSerialNumberAndWritesTheImage) {
  // The month counts from zero, so 5 is June. The serial number depends on the clock, so the
  // expected text holds for this moment only.
  Bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 31});
  ProgramDevice(Acme(), Sink);
  EXPECT_THAT(Sink.Events, ElementsAre(test::RecordingSink::kRepaint,
                                       "PROGRAM DEVICE -- Serial Number ACDZ5QR3"));
  const auto image = Bench.Device().Image();
  // Bytes 120 to 125 are words 60 to 62, low byte first: vendor ID 0x1234, product ID 0x5678, then
  // the options word 0x000A.
  EXPECT_EQ(image[120], 0x34);
  EXPECT_EQ(image[121], 0x12);
  EXPECT_EQ(image[122], 0x78);
  EXPECT_EQ(image[123], 0x56);
  EXPECT_EQ(image[124], 0x0A);
  EXPECT_EQ(image[125], 0x00);
  // The bytes of the whole image must add up to a multiple of 256, so a change to a single byte
  // shows in the sum.
  unsigned sum = 0;
  for (std::uint8_t byte : image) sum += byte;
  EXPECT_EQ(sum % 256, 0u);
}

TEST_F(DeviceCommandsTest, TwoProgramRunsInOneTwoSecondStepShareTheirNumber) {
  // An even second starts a two-second step. From second 31 the second run could slip into the
  // next step and get another number.
  Bench.Clock().SetLocalTime({2024, 5, 15, 13, 45, 30});
  ProgramDevice(Acme(), Sink);
  ProgramDevice(Acme(), Sink);  // the runs take well under two seconds
  ASSERT_EQ(Sink.Events.size(), 4u);
  // A run records a repaint and then its number line, so entries 1 and 3 are the two number lines.
  EXPECT_EQ(Sink.Events[1], Sink.Events[3]);
}

TEST_F(DeviceCommandsTest, ProductBitsComeFromTheProductId) {
  struct Case {
    const char* ProductId;
    char Expected;  // first digit of the number at 2000-01-01 00:00:00
  };
  // At that moment bits 0, 1 and 3 give 0K0LC0, 9FNLKW and R6XM2O.
  for (const Case& c : {Case{"6001", '9'}, Case{"0004", '0'}, Case{"FFFF", 'R'}}) {
    Bench.Clock().SetLocalTime({2000, 0, 1, 0, 0, 0});
    ScreenSetup setup = Acme();
    setup.ProductId = c.ProductId;
    test::RecordingSink sink;
    ProgramDevice(setup, sink);
    ASSERT_EQ(sink.Events.size(), 2u);
    // The fixed text takes 32 characters and the prefix AC two more, so index 34 is the first
    // digit after the prefix. In ACDZ5QR3 that would be the D.
    EXPECT_EQ(sink.Events[1][34], c.Expected) << c.ProductId << ": " << sink.Events[1];
  }
}

// Logged tells whether the run got as far as the serial number line. Where it did not, the EEPROM
// must still hold what it held before.
TEST_F(DeviceCommandsTest, ProgramFailures) {
  struct Case {
    const char* Name;
    std::function<void(sim::TSimBench&)> Fault;
    ScreenSetup Setup;
    const char* Message;
    bool Logged;
  };
  ScreenSetup tooLong = Acme();
  // The texts come to 16 + 38 = 54 characters, counting the 12 spaces at the end of the
  // description.
  tooLong.Manufacturer = std::string(16, 'M');
  tooLong.Description = std::string(26, 'D') + std::string(12, ' ');
  // An ID that ends at once still makes an eight-character serial number, so
  // the same texts are still too long.
  ScreenSetup tooLongWithoutId = tooLong;
  // The explicit length keeps the NUL and the X behind it. Built from the bare literal, the string
  // would end before the NUL.
  tooLongWithoutId.ManufacturerId = std::string("\0X", 2);
  const Case cases[] = {
      {"no device", [](sim::TSimBench& b) { b.SetPresent(kDevicePath, false); }, Acme(),
       "Failed to open device", false},
      {"prefix", [](sim::TSimBench&) {}, tooLong, "Port Name Prefix is too long", false},
      {"prefix, NUL ID", [](sim::TSimBench&) {}, tooLongWithoutId, "Port Name Prefix is too long",
       false},
      {"word not sticking", [](sim::TSimBench& b) { b.Device().SetStuckWord(7, true); }, Acme(),
       "Failed to write device", true},
  };
  for (const Case& c : cases) {
    // A bench per case keeps one case's fault out of the next. The scope is declared after the
    // bench, so it ends before the bench it refers to.
    sim::TSimBench bench;
    platform::TScopedBackend scope(bench);
    c.Fault(bench);
    // 0x4242 is neither an erased word (0xFFFF) nor the first word of an image (0x5A3C), so an
    // untouched EEPROM can be told from both.
    bench.Device().Eeprom().fill(0x4242);
    test::RecordingSink sink;
    ProgramDevice(c.Setup, sink);
    ASSERT_FALSE(sink.Events.empty()) << c.Name;
    EXPECT_EQ(sink.Events.back(), std::string("<error> ") + c.Message) << c.Name;
    EXPECT_EQ(sink.Events.size(), c.Logged ? 3u : 2u) << c.Name;
    if (!c.Logged) {
      EXPECT_EQ(bench.Device().Eeprom()[0], 0x4242) << c.Name << ": device touched";
    }
  }
}

// The first EEPROM word shows how far the run got: 0x4242 when the erase could not open, 0xFFFF
// when the erase was done but the write could not open, 0x5A3C when only the read-back could not.
// The last case shares its message with a word that does not stick.
TEST(DeviceCommandsOpenTest, ProgramStepsThatCannotOpenTheDevice) {
  struct Case {
    int FailingOpen;  // 1 probe, 2 erase, 3 write, 4 read-back
    const char* Message;
    std::uint16_t FirstWordAfter;
  };
  for (const Case& c : {Case{2, "Failed to open device for erase", 0x4242},
                        Case{3, "Failed to open device for write", 0xFFFF},
                        Case{4, "Failed to write device", 0x5A3C}}) {
    test::OneFailedOpenBench bench(c.FailingOpen);
    platform::TScopedBackend scope(bench);
    bench.Device().Eeprom().fill(0x4242);
    test::RecordingSink sink;
    ProgramDevice({"Acme", "AC", "1234", "5678", "Cable", true, 0}, sink);
    ASSERT_EQ(sink.Events.size(), 3u) << c.Message;
    EXPECT_EQ(sink.Events[1].substr(0, 32), "PROGRAM DEVICE -- Serial Number ");
    EXPECT_EQ(sink.Events[2], std::string("<error> ") + c.Message);
    EXPECT_EQ(bench.Device().Eeprom()[0], c.FirstWordAfter) << c.Message;
  }
}

TEST(DeviceCommandsOpenTest, EraseWhoseEraseCannotOpen) {
  // Open 1 is the probe and succeeds, so the failure falls on the erase's own open and brings the
  // longer message than a missing device does.
  test::OneFailedOpenBench bench(2);
  platform::TScopedBackend scope(bench);
  bench.Device().Eeprom().fill(0x4242);
  test::RecordingSink sink;
  EraseDevice(sink);
  EXPECT_THAT(sink.Events, ElementsAre(test::RecordingSink::kRepaint,
                                       "<error> Failed to open device for erase"));
  EXPECT_EQ(bench.Device().Eeprom()[0], 0x4242);
}

TEST_F(DeviceCommandsTest, ReadDumpsEightLinesAndAnEmptyOne) {
  ReadDevice(Sink);
  ASSERT_EQ(Sink.Events.size(), 9u);
  const char* labels[] = {"00", "10", "20", "30", "40", "50", "60", "70"};
  for (int i = 0; i < 8; ++i) {
    std::string expected = std::string(labels[i]) + ": ";
    for (int b = 0; b < 16; ++b) expected += "FF ";
    EXPECT_EQ(Sink.Events[i], expected);
    // A label takes 4 characters and 16 bytes take 3 each, with the space after the last one kept:
    // 4 + 16 * 3 = 52.
    EXPECT_EQ(Sink.Events[i].size(), 52u);
  }
  EXPECT_EQ(Sink.Events[8], "");
}

TEST_F(DeviceCommandsTest, ReadAfterProgramShowsTheImageLowByteFirst) {
  ProgramDevice(Acme(), Sink);
  test::RecordingSink dump;
  ReadDevice(dump);
  ASSERT_EQ(dump.Events.size(), 9u);
  EXPECT_EQ(dump.Events[0].substr(0, 16), "00: 3C 5A 41 9E ");
  EXPECT_EQ(dump.Events[7].substr(4 + 8 * 3, 18), "34 12 78 56 0A 00 ");
}

TEST_F(DeviceCommandsTest, ReadWithAFailedWordRequestShowsTheReadFailure) {
  ProgramDevice(Acme(), Sink);
  // One unreadable word must replace the whole dump with the error; no lines of the words that
  // could be read may appear.
  Bench.Device().SetFailingRead(60, true);
  test::RecordingSink dump;
  ReadDevice(dump);
  EXPECT_THAT(dump.Events, ElementsAre("<error> Failed to open device for read"));
}

TEST_F(DeviceCommandsTest, EraseReportsItsStatusAndLogsNothing) {
  // A fresh bench already reads as erased, so the zeros are needed to show that the erase did
  // something.
  Bench.Device().Eeprom().fill(0);
  EraseDevice(Sink);
  EXPECT_THAT(Sink.Events, ElementsAre(test::RecordingSink::kRepaint, "<status> Device erased OK"));
  EXPECT_EQ(Bench.Device().Eeprom()[0], 0xFFFF);
}

TEST_F(DeviceCommandsTest, WithoutADeviceEachCommandShowsItsOwnMessage) {
  // Read reports its error without a repaint, while Erase repaints before its probe fails.
  Bench.SetPresent(kDevicePath, false);
  ReadDevice(Sink);
  EraseDevice(Sink);
  EXPECT_THAT(Sink.Events,
              ElementsAre("<error> Failed to open device for read", test::RecordingSink::kRepaint,
                          "<error> Failed to open device"));
}

}  // namespace
}  // namespace vestra
