/*
 * Exercises the 128-byte EEPROM image: encoding and decoding its string descriptors, building a
 * default image, changing it through the setters, and reading it back from the simulated device.
 * Bytes 5, 6 and 7 hold the offsets of the manufacturer, description and serial descriptors, and
 * the getters follow them. Since these offsets come from the device, later tests feed damaged ones
 * and expect the reads to stay within bounds. Images that are built or changed here must keep a
 * byte sum of 0 modulo 256.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "device/ZpE2Data.h"
#include "support/BenchTest.h"
#include "support/CaseName.h"

namespace vestra {
namespace {

class ZpE2DataTest : public test::BenchTest {
 protected:
  // Reads the device's EEPROM into a fresh image object.
  void ReadDevice(TZpE2Data& image) { ASSERT_TRUE(image.ReadImage()); }

  // Goes through the device, so the bytes take the same path as a real read. A failed ASSERT in
  // ReadDevice leaves just that helper; the calling test runs on with the failure recorded.
  void Load(const std::array<std::uint8_t, 128>& bytes, TZpE2Data& image) {
    Bench.Device().SetImage(bytes);
    ReadDevice(image);
  }

  static unsigned Sum(const TZpE2Data& image) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 128; ++i) sum += image.Image()[i];
    return sum % 256;
  }
};

// A text, its string descriptor, and the text the descriptor decodes to.
struct DescriptorCase {
  const char* Name;
  const char* Text;
  std::vector<std::uint8_t> Descriptor;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.Name; }

class StringDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(StringDescriptorTest, EncodesAndDecodes) {
  const DescriptorCase& c = GetParam();
  // Eight bytes cover the longest case in the table, which needs six; a longer text needs a larger
  // array here.
  std::uint8_t descriptor[8] = {};
  EncodeStringDescriptor(descriptor, c.Text);
  EXPECT_EQ(std::vector<std::uint8_t>(descriptor, descriptor + c.Descriptor.size()), c.Descriptor);
  char text[128];
  DecodeStringDescriptor(text, descriptor);
  EXPECT_STREQ(text, c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringDescriptorTest,
    ::testing::Values(DescriptorCase{"TwoLetters", "AB", {0x06, 0x03, 0x41, 0x00, 0x42, 0x00}},
                      DescriptorCase{"Empty", "", {0x02, 0x03}},
                      // Characters above 0x7F keep their code in the low byte and read back.
                      DescriptorCase{"AboveAscii", "\xE9", {0x04, 0x03, 0xE9, 0x00}}),
    test::CaseName);

TEST(StringDescriptorDecodeTest, AnOddLengthLosesItsLastByte) {
  // The type byte is not examined.
  const std::uint8_t odd[7] = {7, 0x99, 'x', 0, 'y', 0, 'z'};
  char text[128];
  DecodeStringDescriptor(text, odd);
  EXPECT_STREQ(text, "xy");
}

TEST_F(ZpE2DataTest, ErasedImageIsBlankWithEmptyTexts) {
  TZpE2Data image;
  ReadDevice(image);
  EXPECT_TRUE(image.IsBlank());
  // Starts non-empty, so the getter has to write the terminator and cannot pass by leaving the
  // buffer alone.
  char text[64] = "x";
  image.GetManufacturer(text);
  EXPECT_STREQ(text, "");
  image.GetDescription(text);
  EXPECT_STREQ(text, "");
  image.GetSerialNumber(text);
  EXPECT_STREQ(text, "");
  image.GetManufacturerId(text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(image.GetVendorId(), 0xFFFF);
  EXPECT_EQ(image.GetProductId(), 0xFFFF);
}

TEST_F(ZpE2DataTest, FormatFlagZeroSelectsTheLegacyLayout) {
  std::array<std::uint8_t, 128> bytes{};
  TZpE2Data zeros;
  Load(bytes, zeros);
  EXPECT_EQ(zeros.GetVendorId(), 0);

  // The same IDs are sought in two places: bytes 0 to 3 in the legacy layout, 120 to 123 in the
  // current one. Different values in each show which layout was chosen by the flag in byte 126.
  bytes[0] = 0x34;
  bytes[1] = 0x12;
  bytes[2] = 0x78;
  bytes[3] = 0x56;
  bytes[120] = 0xAA;
  bytes[121] = 0xBB;
  bytes[122] = 0xCC;
  bytes[123] = 0xDD;
  TZpE2Data legacy;
  Load(bytes, legacy);
  EXPECT_EQ(legacy.GetVendorId(), 0x1234);
  EXPECT_EQ(legacy.GetProductId(), 0x5678);

  bytes[126] = 0xFF;  // any non-zero flag is the current layout
  TZpE2Data current;
  Load(bytes, current);
  EXPECT_EQ(current.GetVendorId(), 0xBBAA);
  EXPECT_EQ(current.GetProductId(), 0xDDCC);
}

TEST_F(ZpE2DataTest, DefaultImage) {
  TZpE2Data image;
  image.BuildDefault("", "Cable", "AB001EKG");
  EXPECT_FALSE(image.IsBlank());
  const std::uint8_t* b = image.Image();
  // An empty manufacturer takes just its 2-byte header, so the description starts at 12 + 2 = 14,
  // and its five characters put the serial number at 14 + 2 + 10 = 26.
  EXPECT_EQ(b[6], 14);
  EXPECT_EQ(b[12], 0x02);
  EXPECT_EQ(b[13], 0x03);
  EXPECT_EQ(b[7], 14 + 2 + 10);
  EXPECT_EQ(image.GetVendorId(), 0x5A3C);
  EXPECT_EQ(image.GetProductId(), 0x9E41);
  EXPECT_EQ(b[124] | b[125] << 8, 0x0300);
  EXPECT_EQ(b[126], 1);
  EXPECT_EQ(Sum(image), 0u);
  char text[64];
  image.GetManufacturer(text);
  EXPECT_STREQ(text, "");
  image.GetDescription(text);
  EXPECT_STREQ(text, "Cable");
  image.GetManufacturerId(text);
  // The manufacturer ID is the first two characters of the serial number.
  EXPECT_STREQ(text, "AB");
  // The prefix descriptor and the Plug and Play word follow the serial number.
  const unsigned prefix = b[7] + b[b[7]];
  EXPECT_EQ(b[prefix], 0x02);
  EXPECT_EQ(b[prefix + 1], 0x03);
  EXPECT_EQ(b[prefix + 2] | b[prefix + 3] << 8, 0);
}

TEST_F(ZpE2DataTest, EverySetterKeepsTheChecksum) {
  TZpE2Data image;
  image.BuildDefault("Acme", "USB Serial Port", "");
  const std::uint8_t descriptor[18] = {18, 3,   'A', 0,   'C', 0,   '0', 0,   '0',
                                       0,  '1', 0,   'E', 0,   'K', 0,   'G', 0};
  const std::uint8_t prefix[2] = {2, 3};
  // The order matters: the prefix goes behind the serial descriptor, and the Plug and Play word
  // behind the prefix.
  const std::function<void()> changes[] = {
      [&] { image.ReplaceSerialDescriptor(descriptor); },
      [&] { EXPECT_TRUE(image.AppendDescriptor(prefix)); },
      [&] { image.SetPnpWord(1); },
      [&] { image.SetVendorId(0x1234); },
      [&] { image.SetProductId(0xFFFF); },
      [&] { image.SetOptions(0x03FE); },
  };
  for (const auto& change : changes) {
    change();
    // Checked after every single change, since the next setter could otherwise hide one that left
    // the sum wrong.
    EXPECT_EQ(Sum(image), 0u);
    EXPECT_EQ(image.UpdateChecksum(), 0);
  }
}

// Whatever a device's EEPROM holds, reading its texts stays inside the image
// and inside the caller's buffer; the sanitizer build checks the memory side.
TEST_F(ZpE2DataTest, DamagedImagesNeverReadOrWriteOutOfBounds) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::array<std::uint8_t, 128> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    // Aim the table at the edges: past the image, near its end, tiny lengths.
    for (int entry = 5; entry <= 7; ++entry) {
      // Offsets of 128 to 255 lie outside the image, and 120 to 127 leave little or no room for a
      // text. The third choice sets the length byte an entry points to at 0 or 1, less than the
      // descriptor's own header; the modulus keeps that index inside the array. The fourth keeps
      // the random entry.
      switch (byte(random) % 4) {
        case 0: bytes[entry] = static_cast<std::uint8_t>(128 + byte(random) % 128); break;
        case 1: bytes[entry] = static_cast<std::uint8_t>(120 + byte(random) % 8); break;
        case 2: bytes[bytes[entry] % 128] = static_cast<std::uint8_t>(byte(random) % 2); break;
        default: break;
      }
    }
    bytes[0] = 0x00;  // keep the blank flag clear so the getters decode
    TZpE2Data image;
    Load(bytes, image);
    const std::size_t sizes[] = {1, 2, 3, 18, 64};
    for (std::size_t size : sizes) {
      // Larger than the biggest size passed, so out[size] exists as a guard byte behind the room
      // the getter is told of.
      std::array<char, 80> out;
      out.fill('\x7F');
      image.GetManufacturer(out.data(), size);
      ASSERT_LT(std::strlen(out.data()), size);
      EXPECT_EQ(out[size], '\x7F') << "wrote past the buffer";
      image.GetDescription(out.data(), size);
      ASSERT_LT(std::strlen(out.data()), size);
      image.GetSerialNumber(out.data(), size);
      ASSERT_LT(std::strlen(out.data()), size);
      image.GetManufacturerId(out.data(), size);
      ASSERT_LE(std::strlen(out.data()), 2u);
      EXPECT_EQ(out[size], '\x7F') << "wrote past the buffer";
    }
    // A damaged table must not send the image setters astray either.
    image.SetPnpWord(1);
    const std::uint8_t prefix[2] = {2, 3};
    // Whether the prefix fits depends on the random table, so the result is not checked; the
    // checksum must hold either way.
    image.AppendDescriptor(prefix);
    EXPECT_EQ(image.UpdateChecksum(), 0);
  }
}

TEST_F(ZpE2DataTest, DescriptorRunningPastTheImageIsCutAtItsEnd) {
  std::array<std::uint8_t, 128> bytes{};
  bytes[126] = 1;
  bytes[5] = 124;
  bytes[124] = 40;  // claims 19 characters, only one fits
  bytes[125] = 3;
  // Byte 126 is also the format flag. 'Q' is not zero, so the image still counts as the current
  // layout.
  bytes[126] = 'Q';
  bytes[127] = 0;
  bytes[0] = 1;
  TZpE2Data image;
  Load(bytes, image);
  char text[64];
  image.GetManufacturer(text);
  EXPECT_STREQ(text, "Q");
}

}  // namespace
}  // namespace vestra
