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

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::int64_t LocalSeconds(const platform::LocalTime& time) {
  const std::int64_t days = DaysFromCivil(time.Year, time.Month + 1, time.Day);
  return days * 86400 + time.Hour * 3600 + time.Minute * 60 + time.Second;
}

platform::LocalTime LocalTimeAt(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of DaysFromCivil.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  platform::LocalTime time;
  time.Year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
  time.Month = month - 1;
  time.Day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  time.Hour = static_cast<int>(rest / 3600);
  time.Minute = static_cast<int>(rest % 3600 / 60);
  time.Second = static_cast<int>(rest % 60);
  return time;
}

void TSerialNumber::Generate() { GenerateAt(platform::GetLocalTime()); }

void TSerialNumber::GenerateAt(const platform::LocalTime& now) {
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
