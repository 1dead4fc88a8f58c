#include <gtest/gtest.h>

#include <string>

#include "device/DeviceData.h"
#include "platform/DriverRequests.h"
#include "support/BenchTest.h"

namespace vestra {
namespace {

class DeviceDataTest : public test::BenchTest {};

TEST_F(DeviceDataTest, ReadsTheBlockOnceWhenMade) {
  Bench.Device().SetDeviceInfo({0x0403, 0x6001, "AB001EKG", "Acme", "USB Serial Port"});
  TDeviceData data;
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_GET_DEVICE_DATA), 1u);
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
  char text[64];
  EXPECT_EQ(data.GetVendorId(), 0x0403);
  EXPECT_EQ(data.GetProductId(), 0x6001);
  data.GetSerialNumber(text);
  EXPECT_STREQ(text, "AB001EKG");
  data.GetManufacturer(text);
  EXPECT_STREQ(text, "Acme");
  data.GetDescription(text);
  EXPECT_STREQ(text, "USB Serial Port");
}

TEST_F(DeviceDataTest, AbsentDeviceGivesAZeroBlock) {
  Bench.Device().SetDeviceInfo({0x0403, 0x6001, "AB001EKG", "Acme", "USB Serial Port"});
  Bench.SetPresent(kDevicePath, false);
  TDeviceData data;
  char text[64] = "x";
  EXPECT_EQ(data.GetVendorId(), 0);
  EXPECT_EQ(data.GetProductId(), 0);
  data.GetSerialNumber(text);
  EXPECT_STREQ(text, "");
  data.GetManufacturer(text);
  EXPECT_STREQ(text, "");
  data.GetDescription(text);
  EXPECT_STREQ(text, "");
}

TEST_F(DeviceDataTest, FieldsWithoutANulAreCutAtTheirEnd) {
  Bench.Device().SetDeviceInfo(
      {1, 2, std::string(18, 'S'), std::string(64, 'M'), std::string(64, 'D')});
  TDeviceData data;
  char serial[19];
  data.GetSerialNumber(serial, sizeof serial);
  EXPECT_EQ(std::string(serial), std::string(18, 'S'));
  char shortSerial[18];
  data.GetSerialNumber(shortSerial);
  EXPECT_EQ(std::string(shortSerial), std::string(17, 'S'));
  char text[80];
  data.GetManufacturer(text, sizeof text);
  EXPECT_EQ(std::string(text), std::string(64, 'M')) << "never reads into the next field";
  data.GetDescription(text, sizeof text);
  EXPECT_EQ(std::string(text), std::string(64, 'D'));
}

}  // namespace
}  // namespace vestra
