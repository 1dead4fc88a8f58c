// Reads a fuzzer's input as a sequence of values; past its end every value
// is zero, so a target never reads outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vestra::fuzz {

class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  bool Flag() { return (Byte() & 1) != 0; }

  // count bytes, zero-filled past the end.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) byte = Byte();
    return bytes;
  }
  // A text of up to limit bytes, NULs included; its length comes first.
  std::string Text(std::size_t limit) {
    const std::size_t length = limit == 0 ? 0 : Byte() % (limit + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }
  // What is left, whole.
  std::string Rest() {
    std::string rest(reinterpret_cast<const char*>(FData) + FPos, FSize - FPos);
    FPos = FSize;
    return rest;
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// A broken rule is a finding: stop at once, so the fuzzer keeps the input.
inline void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace vestra::fuzz
