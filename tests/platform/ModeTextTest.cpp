/*
 * Checks the parser for mode strings, which come either as a comma list such as "300,n,8,1" or as
 * keywords such as "baud=2400 parity=m". Each accepted text is compared with a complete CommState,
 * and each refused one must leave the caller's state untouched.
 */
#include <gtest/gtest.h>

#include "platform/ModeText.h"

namespace vestra::platform {
namespace {

struct ModeCase {
  const char* Text;
  CommState Expected;
};

// Builds the expected state from a default one, as the parsed state also starts, so fields the
// parser should not touch are compared too. Parity checking is on exactly when a parity is given,
// and DTR and RTS are enabled unless a case says otherwise.
CommState State(std::uint32_t baud, Parity parity, std::uint8_t bits, StopBits stop,
                LineControl dtr = LineControl::Enable, LineControl rts = LineControl::Enable) {
  CommState state;
  state.BaudRate = baud;
  state.Parity = parity;
  state.ByteSize = bits;
  state.StopBits = stop;
  state.Binary = true;
  state.ParityCheck = parity != Parity::None;
  state.DtrControl = dtr;
  state.RtsControl = rts;
  return state;
}

class ModeTextTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTextTest, ParsesAsBuildCommDcbDoes) {
  CommState state;
  ASSERT_TRUE(ParseModeText(GetParam().Text, &state)) << GetParam().Text;
  EXPECT_EQ(state, GetParam().Expected) << GetParam().Text;
}

// Short baud rates are completed: 96 means 9600 and 19 means 19200. A final "p" sets both lines to
// handshake and turns on CTS and DSR output flow, whereas "rts=hs" changes the RTS line alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, ModeTextTest,
    ::testing::Values(ModeCase{"300,n,8,1", State(300, Parity::None, 8, StopBits::One)},
                      ModeCase{"115200,n,8,1", State(115200, Parity::None, 8, StopBits::One)},
                      ModeCase{"96,E,7,2", State(9600, Parity::Even, 7, StopBits::Two)},
                      ModeCase{"COM2: 19,o,8,1.5",
                               State(19200, Parity::Odd, 8, StopBits::OneAndHalf)},
                      ModeCase{"1200,s,5,1,p",
                               [] {
                                 CommState s =
                                     State(1200, Parity::Space, 5, StopBits::One,
                                           LineControl::Handshake, LineControl::Handshake);
                                 s.OutxCtsFlow = s.OutxDsrFlow = true;
                                 return s;
                               }()},
                      ModeCase{"baud=2400 parity=m data=6 stop=2 dtr=off rts=hs",
                               State(2400, Parity::Mark, 6, StopBits::Two, LineControl::Disable,
                                     LineControl::Handshake)}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST(ModeTextFailureTest, RefusesWhatItCannotParseAndLeavesTheStateAlone) {
  const char* bad[] = {"",          "fast,n,8,1",     "300,q,8,1",     "300,n,9,1",
                       "300,n,8,3", "300,n,8,1,z",    "300,n,8,1,x,1", "baud=",
                       "speed=300", "COM1 300,n,8,1", "0,n,8,1",       nullptr};
  for (const char* text : bad) {
    // Filled with values that differ from the texts, so a partial result shows: "300,n,9,1" fails
    // at its third field, and the baud rate must still be 4800 afterwards.
    CommState state = State(4800, Parity::None, 8, StopBits::One);
    EXPECT_FALSE(ParseModeText(text, &state)) << (text ? text : "(null)");
    EXPECT_EQ(state, State(4800, Parity::None, 8, StopBits::One));
  }
}

}  // namespace
}  // namespace vestra::platform
