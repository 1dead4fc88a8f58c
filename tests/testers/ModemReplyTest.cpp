/*
 * Runs one table of raw modem replies through IsOkReplyTo and FindFinalResult. Each row fixes
 * whether the bytes answer "ATZ\r" with an OK and at which offset the final result line ends, so
 * both functions are checked on the same input. The rows vary what stands before, between and
 * after the echo and the result.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/CaseName.h"
#include "testers/ModemReply.h"

namespace vestra {
namespace {

struct ReplyCase {
  const char* Name;
  std::string Reply;
  bool Ok;               // an OK answer to "ATZ\r"
  std::size_t FinalEnd;  // where the final result line ends; 0 for none
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.Name; }

class ModemReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ModemReplyTest, JudgedByTheEchoAndTheFinalResultLine) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(IsOkReplyTo("ATZ\r", c.Reply), c.Ok);
  const auto final = FindFinalResult(c.Reply);
  // No result is compared as 0, an offset at which no closed result line can end.
  EXPECT_EQ(final ? final->End : 0, c.FinalEnd);
}

// Ends count from the start of the reply: "ATZ\r" is 4 bytes, "\r\n" makes 6, "OK\r\n" makes 10.
// The noise is a literal of its own, as the A of ATZ would otherwise be read as part of \x3F.
INSTANTIATE_TEST_SUITE_P(
    Replies, ModemReplyTest,
    ::testing::Values(
        ReplyCase{"Plain", "ATZ\r\r\nOK\r\n", true, 10},
        ReplyCase{"TrailingBytesAreNoPartOfIt", "ATZ\r\r\nOK\r\n\r\nRING\r\n", true, 10},
        ReplyCase{"LeftoverLineEndFirst", "\r\nATZ\r\r\nOK\r\n", true, 12},
        ReplyCase{"RingBeforeTheEcho", "\r\nRING\r\nATZ\r\r\nOK\r\n", true, 18},
        ReplyCase{"RingBetweenEchoAndResult", "ATZ\r\r\nRING\r\n\r\nOK\r\n", true, 18},
        ReplyCase{"NoiseBeforeTheEcho",
                  "\x8E\x3F"
                  "ATZ\r\r\nOK\r\n",
                  true, 12},
        ReplyCase{"ConnectIsFinal", "ATZ\r\r\nCONNECT 1200\r\n", false, 20},
        ReplyCase{"NoEcho", "\r\nOK\r\n", false, 6},
        ReplyCase{"OtherEcho", "ATE\r\r\nOK\r\n", false, 10},
        ReplyCase{"Error", "ATZ\r\r\nERROR\r\n", false, 13},
        ReplyCase{"TheFirstResultCounts", "ATZ\r\r\nERROR\r\n\r\nOK\r\n", false, 13},
        ReplyCase{"ResultNotYetClosed", "ATZ\r\r\nOK\r", false, 0},
        ReplyCase{"NumericResult", "ATZ\r0\r", false, 0},
        ReplyCase{"OkInsideALine", "ATZ\r\r\nBOOK\r\n", false, 0}),
    test::CaseName);

}  // namespace
}  // namespace vestra
