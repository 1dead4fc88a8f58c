#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "device/EeData.h"
#include "platform/DriverRequests.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"

namespace vestra {
namespace {

class EeDataTest : public test::BenchTest {};

TEST_F(EeDataTest, PutAndGetWordLowByteFirst) {
  TEeData data;
  data.PutWord(0x1234);
  data.PutWord(0xFFFF);
  data.ResetCursor();
  EXPECT_EQ(data.GetWord(), 0x1234);
  EXPECT_EQ(data.GetWord(), 0xFFFF);
  EXPECT_FALSE(data.IsBlank());
  // Word 0 goes to the device as image bytes 0x34, 0x12.
  ASSERT_TRUE(data.WriteImage());
  EXPECT_EQ(Bench.Device().Image()[0], 0x34);
  EXPECT_EQ(Bench.Device().Image()[1], 0x12);

  TEeData erasedOnly;
  erasedOnly.PutWord(0xFFFF);
  EXPECT_TRUE(erasedOnly.IsBlank());
}

// The driver's interface is fixed outside this program: pin it here, since the
// simulated driver shares these constants and could not tell them wrong.
TEST(DriverInterfaceTest, CodesAndLayoutAreTheDriversOwn) {
  EXPECT_STREQ(kDevicePath, "\\\\.\\ZPSERI-0");
  EXPECT_EQ(IOCTL_EE_READ_WORD, 0x222080u);
  EXPECT_EQ(IOCTL_EE_WRITE_WORD, 0x222084u);
  EXPECT_EQ(IOCTL_EE_ERASE, 0x222088u);
  EXPECT_EQ(IOCTL_GET_DEVICE_DATA, 0x222090u);
  EXPECT_EQ(kDeviceDataSize, 150u);
  EXPECT_EQ(kDeviceDataSerialNumber, 4u);
  EXPECT_EQ(kDeviceDataManufacturer, 22u);
  EXPECT_EQ(kDeviceDataDescription, 86u);
}

TEST_F(EeDataTest, ReadingAnErasedDeviceStaysBlank) {
  TEeData data;
  ASSERT_TRUE(data.ReadImage());
  EXPECT_TRUE(data.IsBlank());
  data.ResetCursor();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(data.GetWord(), 0xFFFF) << "word " << i;
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_EE_READ_WORD), 64u);
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
}

TEST_F(EeDataTest, ReadingZerosClearsTheBlankFlag) {
  Bench.Device().Eeprom().fill(0);
  TEeData data;
  ASSERT_TRUE(data.ReadImage());
  EXPECT_FALSE(data.IsBlank());
}

TEST_F(EeDataTest, WriteThenVerifyRoundTrips) {
  TEeData data;
  for (std::uint16_t i = 0; i < 64; ++i) data.PutWord(static_cast<std::uint16_t>(i * 0x0101));
  ASSERT_TRUE(data.EraseImage());
  EXPECT_TRUE(data.IsBlank());
  // The erase leaves the buffer alone, so the write that follows writes it.
  ASSERT_TRUE(data.WriteImage());
  for (std::uint16_t i = 0; i < 64; ++i) EXPECT_EQ(Bench.Device().Eeprom()[i], i * 0x0101);
  EXPECT_TRUE(data.VerifyImage());
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
}

// A fault that only the read-back of a written image can find.
struct VerifyFault {
  const char* Name;
  std::uint16_t Word;  // every word of the image written
  std::function<void(sim::TSimBench&)> BeforeWrite;
  std::function<void(sim::TSimBench&)> AfterWrite;
};

void PrintTo(const VerifyFault& fault, std::ostream* os) { *os << fault.Name; }

class EeDataVerifyTest : public EeDataTest, public ::testing::WithParamInterface<VerifyFault> {};

TEST_P(EeDataVerifyTest, VerifyFailsOnAFaultTheWriteDidNotReport) {
  const VerifyFault& fault = GetParam();
  if (fault.BeforeWrite) fault.BeforeWrite(Bench);
  TEeData data;
  for (int i = 0; i < 64; ++i) data.PutWord(fault.Word);
  ASSERT_TRUE(data.EraseImage());
  ASSERT_TRUE(data.WriteImage());
  if (fault.AfterWrite) fault.AfterWrite(Bench);
  EXPECT_FALSE(data.VerifyImage());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EeDataVerifyTest,
    ::testing::Values(
        VerifyFault{"AWordDidNotStick",
                    0x0000,
                    [](sim::TSimBench& bench) { bench.Device().SetStuckWord(17, true); },
                    {}},
        VerifyFault{"TheReReadCannotOpen",
                    0x0000,
                    {},
                    [](sim::TSimBench& bench) { bench.SetPresent(kDevicePath, false); }},
        // An erased image, so that an unread word would pass for the one written.
        VerifyFault{"AWordCannotBeReadBack",
                    0xFFFF,
                    [](sim::TSimBench& bench) { bench.Device().SetFailingRead(63, true); },
                    {}}),
    test::CaseName);

TEST_F(EeDataTest, DeviceHeldElsewhereFailsEveryOperationWithoutARequest) {
  Bench.Device().Eeprom().fill(0x1111);
  Bench.SetHeldElsewhere(kDevicePath, true);
  TEeData data;
  data.PutWord(0xABCD);
  EXPECT_FALSE(data.CanOpen());
  EXPECT_FALSE(data.ReadImage());
  EXPECT_FALSE(data.EraseImage());
  EXPECT_FALSE(data.WriteImage());
  EXPECT_FALSE(data.VerifyImage());
  EXPECT_EQ(Bench.Device().RequestCount(), 0u);
  EXPECT_EQ(Bench.Device().Eeprom()[0], 0x1111);
  data.ResetCursor();
  EXPECT_EQ(data.GetWord(), 0xABCD) << "a failed read leaves the buffer as it was";
}

TEST_F(EeDataTest, AFailedWordRequestFailsTheRead) {
  Bench.Device().Eeprom().fill(0x0000);
  Bench.Device().SetFailingRead(9, true);
  TEeData data;
  EXPECT_FALSE(data.ReadImage());
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_EE_READ_WORD), 64u) << "every word is asked for";
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));

  Bench.Device().SetFailingRead(9, false);
  EXPECT_TRUE(data.ReadImage());
}

TEST_F(EeDataTest, WordCountLimitsTheTransfer) {
  TEeData data(4);
  ASSERT_TRUE(data.ReadImage());
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_EE_READ_WORD), 4u);
  TEeData clamped(1000);  // more than the buffer holds
  // 128 words asked, the last 64 of which the device refuses: a failed read.
  EXPECT_FALSE(clamped.ReadImage());
  EXPECT_EQ(Bench.Device().RequestCount(IOCTL_EE_READ_WORD), 4u + 128u);
}

}  // namespace
}  // namespace vestra
