/*
 * Checks two small text helpers against tables of cases: one cuts trailing blanks off a buffer in
 * place, the other turns four hex characters into a 16-bit word. The case types have their own
 * printers, so that test output stays readable for texts with control or 8-bit characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "device/TextRoutines.h"

namespace vestra {
namespace {

struct TrimCase {
  std::string Text;
  std::size_t Length;
  const char* Trimmed;
};

// Test names show the texts, with their control and 8-bit characters in hex.
void PrintText(const std::string& text, std::ostream* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out << '"';
  // Unsigned, so that a character above 0x7F does not become a negative index into kHex.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F)
      *out << c;
    else
      *out << "\\x" << kHex[c >> 4] << kHex[c & 15];
  }
  *out << '"';
}

void PrintTo(const TrimCase& c, std::ostream* out) {
  PrintText(c.Text, out);
  *out << ' ' << c.Length;
}

class TrimTrailingBlanksTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTrailingBlanksTest, DropsOnlyTheBlanksBeforeLength) {
  // The filler directly follows the text, so even when nothing is trimmed the routine has to write
  // the terminator itself: "A B" with length 3 would otherwise read on into the x's.
  std::string buffer = GetParam().Text + std::string(8, 'x');  // room past the text
  char* text = buffer.data();
  EXPECT_EQ(TrimTrailingBlanks(text, GetParam().Length), text) << "works in place";
  EXPECT_STREQ(text, GetParam().Trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimTrailingBlanksTest,
    ::testing::Values(TrimCase{"AB  ", 4, "AB"}, TrimCase{"    ", 4, ""}, TrimCase{"A B", 3, "A B"},
                      TrimCase{"  A", 3, "  A"},  // leading blanks stay
                      TrimCase{"", 0, ""},
                      // A shorter length ends the text there, whatever follows.
                      TrimCase{"Acme  USB", 6, "Acme"}, TrimCase{"AB\t ", 4, "AB\t"}));

struct HexCase {
  const char* Text;
  std::uint16_t Word;
};

void PrintTo(const HexCase& c, std::ostream* out) { PrintText(c.Text, out); }

class HexToWordTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToWordTest, ReadsTheFirstFourCharacters) {
  EXPECT_EQ(HexToWord(GetParam().Text), GetParam().Word) << GetParam().Text;
}

// A character that is not a decimal digit counts as its signed code minus 55: 'a' gives 97 - 55 =
// 0x2A, a blank 32 - 55 = -23 = 0xFFE9, and \xFF gives -1 - 55 = 0xFFC8. For "ffff" each place
// holds 47, and 47 * 0x1111 is cut to 16 bits, 0x221F.
INSTANTIATE_TEST_SUITE_P(Texts, HexToWordTest,
                         ::testing::Values(HexCase{"1234", 0x1234}, HexCase{"00A0", 160},
                                           HexCase{"FFFF", 0xFFFF}, HexCase{"0000", 0},
                                           HexCase{"12345", 0x1234},
                                           // Outside the digits the arithmetic simply runs on.
                                           HexCase{"000a", 0x2A}, HexCase{"ffff", 0x221F},
                                           HexCase{"000\xFF", 0xFFC8}, HexCase{"000 ", 0xFFE9}));

}  // namespace
}  // namespace vestra
