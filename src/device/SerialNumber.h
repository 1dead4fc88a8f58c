// Serial numbers: the two-character manufacturer ID followed by six base-36
// digits that encode two bits of the product ID and the local time of
// programming, to the even second.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vestra {

// Local calendar time as a count of seconds since 1970-01-01 00:00:00 local,
// every day 86400 s long: the serial number knows no time zone, so its steps
// are counted on the wall clock as shown.
std::int64_t LocalSeconds(const platform::LocalTime& time);
platform::LocalTime LocalTimeAt(std::int64_t seconds);
// Where the two-second step that holds a time begins: its even second.
inline std::int64_t SerialStepStart(std::int64_t seconds) {
  return seconds - (seconds % 2 + 2) % 2;
}

class TSerialNumber {
 public:
  // manufacturerId: the two characters of the setup's manufacturer ID, as
  // entered. The number is generated at once.
  TSerialNumber(const char* manufacturerId, std::uint16_t productBits);

  // The number for the bench's local time now, or for a given local time.
  void Generate();
  void GenerateAt(const platform::LocalTime& time);
  bool GetText(char* out, std::uint32_t& length) const;

 private:
  char FText[16] = {};
  std::uint16_t FProductBits = 0;
};

}  // namespace vestra
