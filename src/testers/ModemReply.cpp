/*
 * Cuts a modem's reply out of the incoming bytes by finding its final result line. The reader
 * repeats the search after each delivery, so it stops as soon as that line is closed; the OK check
 * then searches the collected text again and looks for the echo in front of the line.
 */
#include "testers/ModemReply.h"

#include <algorithm>

namespace vestra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsFinalCode(std::string_view line) {
  for (std::string_view code : {"OK", "ERROR", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER"}) {
    if (line == code) return true;
  }
  return line.substr(0, 7) == "CONNECT";
}

}  // namespace

// In "ATZ\r\r\nOK\r\n" the first pair is at 4 and the next at 8, giving Begin 4, End 10 and the
// line "OK". Code points into text, so it must not outlive it.
std::optional<FinalResult> FindFinalResult(std::string_view text) {
  std::size_t begin = text.find(kLineEnd);
  while (begin != std::string_view::npos) {
    const std::size_t close = text.find(kLineEnd, begin + kLineEnd.size());
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view line =
        text.substr(begin + kLineEnd.size(), close - begin - kLineEnd.size());
    if (IsFinalCode(line)) return FinalResult{begin, close + kLineEnd.size(), line};
    // The closing "\r\n" of one line opens the next.
    begin = close;
  }
  return std::nullopt;
}

bool ReadModemReply(platform::Handle handle, std::uint32_t expected, std::string& reply) {
  char buffer[kModemReplyCapacity];
  std::uint32_t got = 0;
  expected = std::min(expected, kModemReplyCapacity);
  reply.clear();
  while (got < kModemReplyCapacity) {
    // With expected 10 and 8 bytes in, this asks for 2, and from 10 on for 1; the cap on expected
    // keeps each request inside buffer.
    const std::uint32_t ask = got < expected ? expected - got : 1;
    std::uint32_t moved = 0;
    if (!platform::ReadFile(handle, buffer + got, ask, &moved)) return false;
    if (moved == 0) break;
    got += moved;
    if (const auto final = FindFinalResult({buffer, got})) {
      reply.assign(buffer, final->End);
      return true;
    }
  }
  reply.assign(buffer, got);
  return true;
}

// The first final result decides, so an OK that comes before the echo gives false.
bool IsOkReplyTo(std::string_view command, std::string_view reply) {
  const std::optional<FinalResult> final = FindFinalResult(reply);
  return final && final->Code == "OK" &&
         reply.substr(0, final->Begin).find(command) != std::string_view::npos;
}

}  // namespace vestra
