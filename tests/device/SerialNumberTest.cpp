#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "device/SerialNumber.h"
#include "support/BenchTest.h"

namespace vestra {
namespace {

class SerialNumberTest : public test::BenchTest {
 protected:
  std::string Generate(const char* id, std::uint16_t bits, const platform::LocalTime& time) {
    Bench.Clock().SetLocalTime(time);
    TSerialNumber serial(id, bits);
    char text[16];
    std::uint32_t length = 0;
    EXPECT_TRUE(serial.GetText(text, length));
    EXPECT_EQ(length, std::strlen(text));
    return text;
  }
};

struct Example {
  std::uint16_t Bits;
  platform::LocalTime Time;
  const char* Text;
};

class SerialNumberExampleTest : public SerialNumberTest,
                                public ::testing::WithParamInterface<Example> {};

TEST_P(SerialNumberExampleTest, MatchesTheWorkedExample) {
  EXPECT_EQ(Generate("AB", GetParam().Bits, GetParam().Time), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SerialNumberExampleTest,
    ::testing::Values(Example{1, {2000, 0, 1, 0, 0, 0}, "AB9FNLKW"},
                      Example{0, {1999, 0, 1, 0, 0, 0}, "AB001EKG"},  // padded to six
                      Example{1, {2024, 5, 15, 13, 45, 31}, "ABDZ5QR3"},
                      Example{1, {1999, 0, 17, 10, 0, 0}, "AB8WBBPC"},
                      Example{1, {1999, 1, 1, 10, 0, 0}, "AB8WBBPC"}),
    [](const auto& caseInfo) { return "Example" + std::to_string(caseInfo.index); });

TEST_F(SerialNumberTest, SecondsCountInTwoSecondSteps) {
  EXPECT_EQ(Generate("AB", 0, {2024, 5, 15, 13, 45, 0}),
            Generate("AB", 0, {2024, 5, 15, 13, 45, 1}));
  EXPECT_NE(Generate("AB", 0, {2024, 5, 15, 13, 45, 1}),
            Generate("AB", 0, {2024, 5, 15, 13, 45, 2}));
  // Second 59 is stored as 29: one step below the next minute.
  const std::string at59 = Generate("AB", 0, {1999, 0, 1, 0, 0, 59});
  const std::string at58 = Generate("AB", 0, {1999, 0, 1, 0, 0, 58});
  EXPECT_EQ(at59, at58);
  EXPECT_EQ(at59, "AB001EL9");  // 65536 + 29
}

TEST_F(SerialNumberTest, AlwaysEightUpperCaseCharacters) {
  for (int year : {1999, 2010, 2040, 2062}) {
    for (std::uint16_t bits = 0; bits < 4; ++bits) {
      const std::string text = Generate("Zq", bits, {year, 11, 31, 23, 59, 59});
      ASSERT_EQ(text.size(), 8u);
      EXPECT_EQ(text.substr(0, 2), "Zq") << "the ID is kept as entered";
      for (char c : text.substr(2)) EXPECT_TRUE(std::isdigit(c) || std::isupper(c)) << text;
    }
  }
}

TEST_F(SerialNumberTest, TooWideValuesKeepTheirMostSignificantSixDigits) {
  // 0xFFFF product bits make a nine-digit number; its first six remain.
  const std::string text = Generate("AB", 0xFFFF, {2000, 0, 1, 0, 0, 0});
  EXPECT_EQ(text, "ABCGZ8V3");
}

TEST_F(SerialNumberTest, AShortOrEmptyIdStillGivesEightCharacters) {
  // An ID that ends early (a stored Code starting with NUL reaches here as
  // an empty text) keeps the number at eight characters; longer IDs are cut.
  const platform::LocalTime time{2000, 0, 1, 0, 0, 0};
  EXPECT_EQ(Generate("", 1, time), "  9FNLKW");
  EXPECT_EQ(Generate("X", 1, time), "X 9FNLKW");
  EXPECT_EQ(Generate("ABC", 1, time), "AB9FNLKW");
}

TEST_F(SerialNumberTest, AClockBefore1999CountsAs1999) {
  EXPECT_EQ(Generate("AB", 0, {1998, 0, 1, 0, 0, 0}), "AB001EKG");
  EXPECT_EQ(Generate("AB", 0, {1970, 0, 1, 0, 0, 0}), "AB001EKG");
}

}  // namespace
}  // namespace vestra
