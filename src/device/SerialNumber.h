// Serial numbers: the two-character manufacturer ID followed by six base-36
// digits that encode two bits of the product ID and the local time of
// programming, to the even second.
#pragma once

#include <cstdint>

namespace vestra {

class TSerialNumber {
 public:
  // manufacturerId: the two characters of the setup's manufacturer ID, as
  // entered. The number is generated at once.
  TSerialNumber(const char* manufacturerId, std::uint16_t productBits);

  void Generate();
  bool GetText(char* out, std::uint32_t& length) const;

 private:
  char FText[16] = {};
  std::uint16_t FProductBits = 0;
};

}  // namespace vestra
