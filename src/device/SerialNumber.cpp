#include "device/SerialNumber.h"

#include <cstring>

#include "platform/Platform.h"

namespace vestra {

TSerialNumber::TSerialNumber(const char* manufacturerId, std::uint16_t productBits)
    : FProductBits(productBits) {
  // Exactly two characters, whatever the caller hands over: a shorter ID
  // (one that ends early in a NUL) is padded with blanks, as the field shows
  // unfilled positions, so the number always has its eight characters.
  std::size_t given = 0;
  while (manufacturerId != nullptr && given < 2 && manufacturerId[given] != '\0') ++given;
  for (std::size_t i = 0; i < 2; ++i) FText[i] = i < given ? manufacturerId[i] : ' ';
  Generate();
}

void TSerialNumber::Generate() {
  const platform::LocalTime now = platform::GetLocalTime();
  // A clock set before 1999 would make the year field negative; it counts as
  // 1999 instead, so the number stays six digits of the date and time.
  const std::uint64_t year = now.Year > 1999 ? static_cast<std::uint64_t>(now.Year - 1999) : 0;
  auto field = [](int value) { return static_cast<std::uint64_t>(value < 0 ? 0 : value); };

  std::uint64_t v = FProductBits;
  v = (v << 4) | year;
  v = (v << 5) | field(now.Month);
  v = (v << 4) | field(now.Day);
  v = (v << 5) | field(now.Hour);
  v = (v << 6) | field(now.Minute);
  v = (v << 5) | field(now.Second / 2);

  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char reversed[16];
  int count = 0;
  do {
    reversed[count++] = kDigits[v % 36];
    v /= 36;
  } while (v != 0);

  // Six digits: short numbers get leading zeros, long ones keep their most
  // significant six.
  char digits[6];
  for (int i = 0; i < 6; ++i) {
    const int position = count < 6 ? i - (6 - count) : i;
    digits[i] = position < 0 ? '0' : reversed[count - 1 - position];
  }
  std::memmove(FText + 2, digits, 6);
  FText[8] = '\0';
}

bool TSerialNumber::GetText(char* out, std::uint32_t& length) const {
  std::strcpy(out, FText);
  length = static_cast<std::uint32_t>(std::strlen(FText));
  return true;
}

}  // namespace vestra
