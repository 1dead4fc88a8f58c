// The image sequence of the Program command, run on the simulated device: the
// EEPROM it leaves behind, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "device/SerialNumber.h"
#include "device/ZpE2Data.h"
#include "platform/DriverRequests.h"
#include "support/BenchTest.h"

namespace vestra {
namespace {

struct ProductSetup {
  std::string Manufacturer;
  std::string Description;
  const char* ManufacturerId;
  std::uint16_t VendorId;
  std::uint16_t ProductId;
  bool PnP;
  std::uint16_t Options;
};

class ProgramImageTest : public test::BenchTest {
 protected:
  // One value for each way out of Program, in the order its steps run, so a test can tell from the
  // result how far the sequence got.
  enum class Result { Done, CannotOpen, PrefixTooLong, EraseFailed, WriteFailed, VerifyFailed };

  // Builds the whole image in memory first and touches the device's contents only with EraseImage,
  // so a setup that does not fit is refused before anything is lost. The image object lives just
  // as long as this call.
  Result Program(const ProductSetup& setup) {
    TZpE2Data image;
    if (!image.CanOpen()) return Result::CannotOpen;
    image.BuildDefault(setup.Manufacturer.c_str(), setup.Description.c_str(), "");
    // The number carries the two low bits of the product ID: 0x5678 % 4 gives 0 and 0x6001 % 4
    // gives 1. The rest comes from the bench clock, which must therefore be set before Program
    // runs.
    TSerialNumber serial(setup.ManufacturerId, static_cast<std::uint16_t>(setup.ProductId % 4));
    char text[16];
    std::uint32_t n = 0;
    serial.GetText(text, n);
    // Room for a two-byte header and eight UTF-16 characters. With n = 8 the loop below ends at
    // byte 17, the last one; a longer number would not fit.
    std::uint8_t descriptor[2 + 2 * 8];
    descriptor[0] = static_cast<std::uint8_t>(2 + 2 * n);
    // 3 is the USB descriptor type for a string; the length byte before it counts the header too,
    // so eight characters give 18 (0x12).
    descriptor[1] = 3;
    for (std::uint32_t i = 0; i < n; ++i) {
      descriptor[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
      descriptor[3 + 2 * i] = 0;
    }
    // The default image was built with an empty serial text. The real number has to be in place
    // before the prefix is appended, because the prefix sits directly behind it.
    image.ReplaceSerialDescriptor(descriptor);
    const std::uint8_t prefix[2] = {0x02, 0x03};
    if (!image.AppendDescriptor(prefix)) return Result::PrefixTooLong;
    // The stored word is inverted: 0 means Plug and Play is on, 1 means it is off.
    image.SetPnpWord(setup.PnP ? 0 : 1);
    image.SetVendorId(setup.VendorId);
    image.SetProductId(setup.ProductId);
    image.SetOptions(setup.Options);
    // Read back from the image instead of copied from text, so the comparison with the expected
    // number also covers the descriptor's encoding.
    image.GetSerialNumber(Logged);
    if (!image.EraseImage()) return Result::EraseFailed;
    if (!image.WriteImage()) return Result::WriteFailed;
    if (!image.VerifyImage()) return Result::VerifyFailed;
    return Result::Done;
  }

  char Logged[64] = {};
};

struct ProgramCase {
  ProductSetup Setup;
  platform::LocalTime Time;
  // Also serves as the name of the test case, so it must be unique and made of letters and digits.
  const char* SerialNumber;
  // A list with fewer than 128 values would still compile and be filled up with zeros, so count
  // the bytes when editing one.
  std::array<std::uint8_t, 128> Image;
};

class ProgramImageCaseTest : public ProgramImageTest,
                             public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramImageCaseTest, LeavesTheExpectedImageOnTheDevice) {
  // Months count from 0, so {2024, 5, 15, ...} is a day in June.
  Bench.Clock().SetLocalTime(GetParam().Time);
  ASSERT_EQ(Program(GetParam().Setup), Result::Done);
  EXPECT_STREQ(Logged, GetParam().SerialNumber);
  const auto image = Bench.Device().Image();
  for (unsigned i = 0; i < 128; ++i) {
    EXPECT_EQ(image[i], GetParam().Image[i]) << "byte " << i;
  }
  // The image object is gone once Program has returned, and its hold on the device must be gone
  // with it.
  EXPECT_FALSE(Bench.IsOpen(kDevicePath));
}

// In the first case, bytes 5 to 7 point to the texts at 12, 22 and 54. The serial descriptor takes
// 18 bytes, so the prefix stands at 72 and the Plug and Play word at 74. IDs and options follow
// from byte 120, low byte first. The last byte brings the sum to a multiple of 256: the others add
// up to 3108, and 3108 + 0xDC = 3328 = 13 * 256.
INSTANTIATE_TEST_SUITE_P(
    Setups, ProgramImageCaseTest,
    ::testing::Values(
        ProgramCase{{"Acme", "USB Serial Port", "AC", 0x1234, 0x5678, true, 0x000A},
                    {2024, 5, 15, 13, 45, 31},
                    "ACDZ5QR3",
                    {0x3C, 0x5A, 0x41, 0x9E, 0x08, 0x0C, 0x16, 0x36, 0x04, 0x03, 0x09, 0x04, 0x0A,
                     0x03, 0x41, 0x00, 0x63, 0x00, 0x6D, 0x00, 0x65, 0x00, 0x20, 0x03, 0x55, 0x00,
                     0x53, 0x00, 0x42, 0x00, 0x20, 0x00, 0x53, 0x00, 0x65, 0x00, 0x72, 0x00, 0x69,
                     0x00, 0x61, 0x00, 0x6C, 0x00, 0x20, 0x00, 0x50, 0x00, 0x6F, 0x00, 0x72, 0x00,
                     0x74, 0x00, 0x12, 0x03, 0x41, 0x00, 0x43, 0x00, 0x44, 0x00, 0x5A, 0x00, 0x35,
                     0x00, 0x51, 0x00, 0x52, 0x00, 0x33, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x34, 0x12, 0x78, 0x56, 0x0A, 0x00, 0x01, 0xDC}},
        ProgramCase{{"ZEPT", "ZEPT Modem 56K", "ZP", 0x0A5C, 0x6001, false, 0x03FE},
                    {1999, 0, 17, 10, 0, 0},
                    "ZP8WBBPC",
                    {0x3C, 0x5A, 0x41, 0x9E, 0x08, 0x0C, 0x16, 0x34, 0x04, 0x03, 0x09, 0x04, 0x0A,
                     0x03, 0x5A, 0x00, 0x45, 0x00, 0x50, 0x00, 0x54, 0x00, 0x1E, 0x03, 0x5A, 0x00,
                     0x45, 0x00, 0x50, 0x00, 0x54, 0x00, 0x20, 0x00, 0x4D, 0x00, 0x6F, 0x00, 0x64,
                     0x00, 0x65, 0x00, 0x6D, 0x00, 0x20, 0x00, 0x35, 0x00, 0x36, 0x00, 0x4B, 0x00,
                     0x12, 0x03, 0x5A, 0x00, 0x50, 0x00, 0x38, 0x00, 0x57, 0x00, 0x42, 0x00, 0x42,
                     0x00, 0x50, 0x00, 0x43, 0x00, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x5C, 0x0A, 0x01, 0x60, 0xFE, 0x03, 0x01, 0x49}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.SerialNumber); });

TEST_F(ProgramImageTest, RoomEndsAtFortyOneCharacters) {
  // m + d = 41: the Plug and Play word ends at byte 119.
  const ProductSetup fits{std::string(16, 'M'), std::string(25, 'D'), "AB", 1, 2, true, 0};
  ASSERT_EQ(Program(fits), Result::Done);
  const auto image = Bench.Device().Image();
  // 16 is the 8-byte header, the 4-byte language descriptor and the two 2-byte text headers. The
  // serial number thus starts at 98 and ends at 115, and the vendor ID at 120 leaves no byte to
  // spare.
  EXPECT_EQ(image[7], 16 + 2 * 16 + 2 * 25);
  EXPECT_EQ(image[116], 0x02);
  EXPECT_EQ(image[117], 0x03);
  EXPECT_EQ(image[118], 0x00);
  EXPECT_EQ(image[119], 0x00);

  // The run above left a valid image behind, so a marker replaces it. One more character would put
  // the Plug and Play word at bytes 120 and 121, on top of the vendor ID.
  Bench.Device().Eeprom().fill(0x4242);
  const ProductSetup tooLong{std::string(16, 'M'), std::string(26, 'D'), "AB", 1, 2, true, 0};
  EXPECT_EQ(Program(tooLong), Result::PrefixTooLong);
  EXPECT_EQ(Bench.Device().Eeprom()[0], 0x4242) << "nothing reaches the device";
}

TEST_F(ProgramImageTest, AWordThatDoesNotStickFailsTheVerify) {
  // Word 60 is bytes 120 and 121, the vendor ID. The write itself reports success; just reading
  // the image back reveals the difference.
  Bench.Device().SetStuckWord(60, true);
  EXPECT_EQ(Program({"Acme", "Cable", "AC", 0x1234, 0x5678, true, 0}), Result::VerifyFailed);
}

TEST_F(ProgramImageTest, DeviceHeldElsewhereIsNeverReached) {
  Bench.SetHeldElsewhere(kDevicePath, true);
  EXPECT_EQ(Program({"Acme", "Cable", "AC", 0x1234, 0x5678, true, 0}), Result::CannotOpen);
  EXPECT_EQ(Bench.Device().RequestCount(), 0u);
}

}  // namespace
}  // namespace vestra
