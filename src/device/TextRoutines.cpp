#include "device/TextRoutines.h"

namespace vestra {

char* TrimTrailingBlanks(char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
  return text;
}

std::uint16_t HexToWord(const char* text) {
  std::uint16_t result = 0;
  for (int i = 0; i < 4; ++i) {
    // Signed 8-bit codes in 16-bit unsigned arithmetic: "A" to "F" land on 10
    // to 15 after the gap between "9" and "A" is taken out.
    auto digit = static_cast<std::uint16_t>(static_cast<signed char>(text[i]) - 0x30);
    if (digit > 9) digit = static_cast<std::uint16_t>(digit - 7);
    result = static_cast<std::uint16_t>(result * 16 + digit);
  }
  return result;
}

}  // namespace vestra
