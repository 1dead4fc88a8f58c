// Reading a modem's reply to one command. A reply ends with its verbose final
// result line ("\r\nOK\r\n", "\r\nERROR\r\n", ...); before it may come the
// echo, unsolicited lines such as RING, and what was still on its way from an
// earlier reply when the command went out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace vestra {

// Room for one reply with whatever precedes it.
inline constexpr std::uint32_t kModemReplyCapacity = 128;

struct FinalResult {
  std::size_t Begin;      // where its leading "\r\n" starts
  std::size_t End;        // just past its closing "\r\n"
  std::string_view Code;  // "OK", "ERROR", "CONNECT 1200", ...
};

// The first complete final result line in text, if there is one.
std::optional<FinalResult> FindFinalResult(std::string_view text);

// Reads until the first final result line has come in. The first call asks
// for expected bytes (what a plain reply holds) and further calls for the
// rest of them, as ReadAll does; past that, one byte at a time, so that no
// call waits for bytes that a complete reply never sends. Ends early when a
// call delivers nothing or kModemReplyCapacity bytes are in. reply receives
// what came, up to the end of the final result line. False only when a call
// fails.
bool ReadModemReply(platform::Handle handle, std::uint32_t expected, std::string& reply);

// Whether reply answers command with OK: its echo, and then the final result
// line "OK". Unsolicited lines and leftovers may come before the echo or
// between the echo and the result.
bool IsOkReplyTo(std::string_view command, std::string_view reply);

}  // namespace vestra
