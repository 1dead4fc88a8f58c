// Text routines shared by the setup fields, the device commands and the setup
// store: plain 8-bit texts as the masked edits hand them over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vestra {

// Drops the blanks (0x20) before position length, going backwards, and ends the
// text right after the last character kept. Works in place; text needs room for
// length + 1 characters. Returns text.
char* TrimTrailingBlanks(char* text, std::size_t length);

// The first four characters of text as hexadecimal digits, upper case. Other
// characters give what the digit arithmetic yields, without an error, so the
// key filter must keep them out of the fields.
std::uint16_t HexToWord(const char* text);

}  // namespace vestra
