#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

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

// The steps ahead that Program claims are counted on the wall clock: a time
// some seconds on carries into the minute, the day, the month and the year,
// and February has its 29th only in a leap year (2000, but not 2100).
struct LaterCase {
  platform::LocalTime From;
  std::int64_t Seconds;
  platform::LocalTime To;
};

class LocalTimeLaterTest : public ::testing::TestWithParam<LaterCase> {};

TEST_P(LocalTimeLaterTest, CarriesIntoTheCalendar) {
  const LaterCase& c = GetParam();
  EXPECT_EQ(LocalTimeAt(LocalSeconds(c.From) + c.Seconds), c.To);
  EXPECT_EQ(LocalSeconds(c.To) - LocalSeconds(c.From), c.Seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, LocalTimeLaterTest,
    ::testing::Values(LaterCase{{2024, 4, 15, 13, 45, 30}, 0, {2024, 4, 15, 13, 45, 30}},
                      LaterCase{{2024, 4, 15, 13, 45, 58}, 4, {2024, 4, 15, 13, 46, 2}},
                      LaterCase{{2024, 11, 31, 23, 59, 58}, 2, {2025, 0, 1, 0, 0, 0}},
                      LaterCase{{2024, 1, 28, 23, 59, 59}, 1, {2024, 1, 29, 0, 0, 0}},
                      LaterCase{{2023, 1, 28, 23, 59, 59}, 1, {2023, 2, 1, 0, 0, 0}},
                      LaterCase{{2000, 1, 28, 12, 0, 0}, 86400, {2000, 1, 29, 12, 0, 0}},
                      LaterCase{{2100, 1, 28, 12, 0, 0}, 86400, {2100, 2, 1, 12, 0, 0}},
                      LaterCase{{2026, 5, 30, 23, 0, 0}, -7200, {2026, 5, 30, 21, 0, 0}},
                      LaterCase{{1970, 0, 1, 0, 0, 1}, -2, {1969, 11, 31, 23, 59, 59}}));

TEST(SerialStepStartTest, IsTheEvenSecondOfTheStep) {
  for (const auto& [seconds, start] :
       {std::pair<std::int64_t, std::int64_t>{10, 10}, {11, 10}, {0, 0}, {-1, -2}, {-2, -2}})
    EXPECT_EQ(SerialStepStart(seconds), start) << seconds;
}

// A number made for a later time is the one the clock makes then.
TEST_F(SerialNumberTest, GeneratedAtATimeIsTheClocksNumberThen) {
  const platform::LocalTime later = LocalTimeAt(LocalSeconds({2024, 4, 15, 13, 45, 30}) + 36);
  TSerialNumber serial("AC", 1);
  serial.GenerateAt(later);
  char text[16];
  std::uint32_t length = 0;
  serial.GetText(text, length);
  EXPECT_EQ(text, Generate("AC", 1, {2024, 4, 15, 13, 46, 6}));
}

}  // namespace
}  // namespace vestra
