/*
 * Drives the simulated EEPROM device through the open, close and DeviceIoControl calls of a bench.
 * The fixture opens the device before each of its tests, Request passes a driver code with raw
 * buffers, and the tests compare the returned bytes with the device's own EEPROM words and image.
 * Faults and device data are set on the device object directly, and latency is read from the
 * bench's clock. The last test needs no bench and only packs a device data block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/DriverRequests.h"
#include "platform/Platform.h"
#include "sim/SimBench.h"
#include "sim/SimDevice.h"

namespace vestra::sim {
namespace {

class SimDeviceTest : public ::testing::Test {
 protected:
  bool Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
               std::uint32_t outSize) {
    // Cleared first, so that a count left by an earlier request cannot pass for the result of one
    // that failed.
    Returned = 0;
    return Bench.DeviceIoControl(Handle, code, in, inSize, out, outSize, &Returned);
  }

  TSimBench Bench;
  // Opened by the member initialiser, so Bench has to stay declared above it.
  platform::Handle Handle = Bench.OpenExclusive(kDevicePath);
  std::uint32_t Returned = 0;
};

TEST_F(SimDeviceTest, OpensExclusivelyAndOnlyWhilePresent) {
  ASSERT_NE(Handle, platform::InvalidHandle);
  EXPECT_EQ(Bench.OpenExclusive(kDevicePath), platform::InvalidHandle);
  EXPECT_EQ(Bench.OpenExclusive("\\\\.\\ZPSERI-1"), platform::InvalidHandle);
  EXPECT_TRUE(Bench.CloseHandle(Handle));
  EXPECT_FALSE(Bench.CloseHandle(Handle));

  Bench.SetHeldElsewhere(kDevicePath, true);
  EXPECT_EQ(Bench.OpenExclusive(kDevicePath), platform::InvalidHandle);
  Bench.SetHeldElsewhere(kDevicePath, false);
  Bench.SetPresent(kDevicePath, false);
  EXPECT_EQ(Bench.OpenExclusive(kDevicePath), platform::InvalidHandle);
  Bench.SetPresent(kDevicePath, true);
  EXPECT_NE(Bench.OpenExclusive(kDevicePath), platform::InvalidHandle);
  // Only successful opens count: the fixture's and the last one. The refusals in between add
  // nothing.
  EXPECT_EQ(Bench.OpenCount(kDevicePath), 2u);
}

TEST_F(SimDeviceTest, WordRequestsUseTheDriverLayouts) {
  // Both halves are little-endian 16-bit numbers: first the word index, then the value. Word 5
  // starts at image byte 5 * 2 = 10, low byte first, so Image()[10] is 0x34.
  const std::uint8_t write[4] = {5, 0, 0x34, 0x12};  // word 5 := 0x1234
  std::uint8_t echo[4] = {};
  ASSERT_TRUE(Request(IOCTL_EE_WRITE_WORD, write, 4, echo, 4));
  EXPECT_EQ(Returned, 4u);
  EXPECT_EQ(0, std::memcmp(write, echo, 4));
  EXPECT_EQ(Bench.Device().Eeprom()[5], 0x1234);
  EXPECT_EQ(Bench.Device().Image()[10], 0x34);

  const std::uint8_t index[4] = {5, 0, 0, 0};
  std::uint8_t word[2] = {};
  ASSERT_TRUE(Request(IOCTL_EE_READ_WORD, index, 4, word, 2));
  EXPECT_EQ(Returned, 2u);
  EXPECT_EQ(word[0], 0x34);
  EXPECT_EQ(word[1], 0x12);

  const std::uint8_t erased[4] = {6, 0, 0, 0};
  ASSERT_TRUE(Request(IOCTL_EE_READ_WORD, erased, 4, word, 2));
  EXPECT_EQ(word[0], 0xFF);
  EXPECT_EQ(word[1], 0xFF);

  ASSERT_TRUE(Request(IOCTL_EE_ERASE, nullptr, 0, nullptr, 0));
  for (std::uint16_t w : Bench.Device().Eeprom()) EXPECT_EQ(w, 0xFFFF);
}

TEST_F(SimDeviceTest, RefusesMalformedRequests) {
  const std::uint8_t index[4] = {64, 0, 0, 0};
  // The low 16 bits are zero, so a range check that looked only at them would take this for word
  // 0.
  const std::uint8_t high[4] = {0, 0, 0, 1};  // word 0x01000000
  const std::uint8_t write[4] = {64, 0, 0, 0};
  std::uint8_t out[150] = {};
  EXPECT_FALSE(Request(IOCTL_EE_READ_WORD, index, 4, out, 2));
  EXPECT_FALSE(Request(IOCTL_EE_READ_WORD, high, 4, out, 2));
  EXPECT_FALSE(Request(IOCTL_EE_READ_WORD, index, 2, out, 2));
  EXPECT_FALSE(Request(IOCTL_EE_READ_WORD, index, 4, out, 1));
  EXPECT_FALSE(Request(IOCTL_EE_WRITE_WORD, write, 4, out, 4));
  EXPECT_FALSE(Request(IOCTL_GET_DEVICE_DATA, nullptr, 0, out, 149));
  EXPECT_FALSE(Request(0x222094, nullptr, 0, nullptr, 0));
  EXPECT_FALSE(Bench.DeviceIoControl(0x4242, IOCTL_EE_ERASE, nullptr, 0, nullptr, 0, &Returned));
}

// Numbers are stored low byte first. The texts start at 4, 22 and 86, in fields of 18, 64 and 64
// bytes, which ends the block at 86 + 64 = 150.
TEST_F(SimDeviceTest, ReportsTheDeviceDataBlock) {
  Bench.Device().SetDeviceInfo({0x0403, 0x6001, "AB001EKG", "Acme", "USB Serial Port"});
  std::uint8_t block[150];
  ASSERT_TRUE(Request(IOCTL_GET_DEVICE_DATA, nullptr, 0, block, 150));
  EXPECT_EQ(Returned, 150u);
  EXPECT_EQ(block[0], 0x03);
  EXPECT_EQ(block[1], 0x04);
  EXPECT_EQ(block[2], 0x01);
  EXPECT_EQ(block[3], 0x60);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 4), "AB001EKG");
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 22), "Acme");
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 86), "USB Serial Port");
}

// A stuck word accepts the write and reports success, yet keeps 0xFFFF. A failing read returns
// false and leaves the caller's buffer alone. Both requests take 1000 us and are counted, the
// failed one too.
TEST_F(SimDeviceTest, InjectedFaultsAndLatency) {
  Bench.Device().SetStuckWord(3, true);
  Bench.Device().SetFailingRead(4, true);
  const std::uint64_t before = Bench.Clock().NowUs();
  const std::uint8_t write[4] = {3, 0, 0x00, 0x00};
  std::uint8_t echo[4];
  EXPECT_TRUE(Request(IOCTL_EE_WRITE_WORD, write, 4, echo, 4));
  EXPECT_EQ(Bench.Device().Eeprom()[3], 0xFFFF);

  const std::uint8_t index[4] = {4, 0, 0, 0};
  std::uint8_t word[2] = {0x11, 0x22};
  EXPECT_FALSE(Request(IOCTL_EE_READ_WORD, index, 4, word, 2));
  EXPECT_EQ(word[0], 0x11);
  EXPECT_EQ(Returned, 0u);

  EXPECT_EQ(Bench.Clock().NowUs() - before, 2000u);
  EXPECT_EQ(Bench.Device().RequestCount(), 2u);
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_EE_READ_WORD), 1u);
}

// Thirty S fill bytes 4 to 21 and must not spill into the next field at 22. Sixty-four D reach
// byte 149, so a text as long as its field has no terminating zero.
TEST(SimDeviceDataTest, TextsAreCutAtTheirFields) {
  const auto block = PackDeviceData({1, 2, std::string(30, 'S'), "M", std::string(64, 'D')});
  EXPECT_EQ(block[21], 'S');
  EXPECT_EQ(block[22], 'M');
  EXPECT_EQ(block[23], 0);
  EXPECT_EQ(block[149], 'D');
}

}  // namespace
}  // namespace vestra::sim
