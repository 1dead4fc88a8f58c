/*
 * Checks that making a TDeviceData fetches the driver's block once and closes the device again,
 * and that the getters then answer from that block. An absent device has to read as zero IDs and
 * empty texts, and fields that fill their space must be cut at their own end.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "device/DeviceData.h"
#include "platform/DriverRequests.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"

namespace vestra {
namespace {

class DeviceDataTest : public test::BenchTest {};

// What the block reads as, with the device there and without it.
struct BlockCase {
  const char* Name;
  bool Present;
  sim::DeviceInfo Expected;
  // Zero for an absent device: the open fails, so no request is sent at all.
  std::uint32_t Requests;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.Name; }

class DeviceDataBlockTest : public DeviceDataTest,
                            public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DeviceDataBlockTest, FieldsComeFromTheBlockFetchedOnceWhenMade) {
  const BlockCase& c = GetParam();
  Bench.Device().SetDeviceInfo({0x0403, 0x6001, "AB001EKG", "Acme", "USB Serial Port"});
  Bench.SetPresent(kDevicePath, c.Present);
  TDeviceData data;
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_GET_DEVICE_DATA), c.Requests);
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
  // Starts non-empty, so an expected empty text proves that the getter wrote its terminator and
  // did not leave the buffer alone.
  char text[64] = "x";
  EXPECT_EQ(data.GetVendorId(), c.Expected.VendorId);
  EXPECT_EQ(data.GetProductId(), c.Expected.ProductId);
  data.GetSerialNumber(text);
  EXPECT_EQ(text, c.Expected.SerialNumber);
  data.GetManufacturer(text);
  EXPECT_EQ(text, c.Expected.Manufacturer);
  data.GetDescription(text);
  EXPECT_EQ(text, c.Expected.Description);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceDataBlockTest,
    ::testing::Values(
        BlockCase{"Present", true, {0x0403, 0x6001, "AB001EKG", "Acme", "USB Serial Port"}, 1},
        // An absent device gives a zero block: no IDs, empty texts.
        BlockCase{"Absent", false, {0, 0, "", "", ""}, 0}),
    test::CaseName);

TEST_F(DeviceDataTest, FieldsWithoutANulAreCutAtTheirEnd) {
  Bench.Device().SetDeviceInfo(
      {1, 2, std::string(18, 'S'), std::string(64, 'M'), std::string(64, 'D')});
  TDeviceData data;
  char serial[19];
  data.GetSerialNumber(serial, sizeof serial);
  EXPECT_EQ(std::string(serial), std::string(18, 'S'));
  // With room for 18 characters, one goes to the NUL and 17 of the 18 are kept.
  char shortSerial[18];
  data.GetSerialNumber(shortSerial);
  EXPECT_EQ(std::string(shortSerial), std::string(17, 'S'));
  // Larger than the 64-character field, so a getter that ran on past its end would show the D's of
  // the description after the M's.
  char text[80];
  data.GetManufacturer(text, sizeof text);
  EXPECT_EQ(std::string(text), std::string(64, 'M')) << "never reads into the next field";
  data.GetDescription(text, sizeof text);
  EXPECT_EQ(std::string(text), std::string(64, 'D'));
}

}  // namespace
}  // namespace vestra
