// The EEPROM image: the word buffer of TEeData laid out as the 128-byte image
// the device's USB chip reads, with its string descriptors, fixed fields and a
// checksum kept right after every change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/EeData.h"

namespace vestra {

inline constexpr std::uint32_t kImageSize = 128;
inline constexpr std::uint32_t kImageVendorId = 120;
inline constexpr std::uint32_t kImageProductId = 122;
inline constexpr std::uint32_t kImageOptions = 124;
inline constexpr std::uint32_t kImageFormatFlag = 126;
inline constexpr std::uint32_t kImageChecksum = 127;
// Room a caller gives a decoded text: a well-formed image holds at most 63
// characters in one descriptor.
inline constexpr std::size_t kTextBufferSize = 64;

// A USB string descriptor for text: length 2 + 2n, type 3, one little-endian
// code unit per character (the character's 8-bit code). dst needs 2 + 2n bytes.
void EncodeStringDescriptor(std::uint8_t* dst, const char* text);
// The text of a descriptor: the low byte of each of its (length / 2 - 1) code
// units. dst needs room for 128 characters.
void DecodeStringDescriptor(char* dst, const std::uint8_t* descriptor);

// The same decoding, bounded: never reads more than available bytes of the
// descriptor nor writes more than dstSize bytes (NUL included).
void DecodeStringDescriptor(char* dst, std::size_t dstSize, const std::uint8_t* descriptor,
                            std::size_t available);

class TZpE2Data : public TEeData {
 public:
  TZpE2Data();

  void BuildDefault(const char* manufacturer, const char* description, const char* serial);
  void ReplaceSerialDescriptor(const std::uint8_t* descriptor);
  bool AppendDescriptor(const std::uint8_t* descriptor);
  void SetPnpWord(std::uint16_t value);
  void SetVendorId(std::uint16_t value);
  void SetProductId(std::uint16_t value);
  void SetOptions(std::uint16_t value);
  std::uint8_t UpdateChecksum();

  std::uint16_t GetVendorId() const;
  std::uint16_t GetProductId() const;
  // Texts of the image into out, which holds outSize bytes; empty while the
  // buffer is blank.
  void GetManufacturer(char* out, std::size_t outSize = kTextBufferSize) const;
  void GetDescription(char* out, std::size_t outSize = kTextBufferSize) const;
  void GetSerialNumber(char* out, std::size_t outSize = kTextBufferSize) const;
  void GetManufacturerId(char* out, std::size_t outSize = kTextBufferSize) const;

  // The 128 bytes of the image, for display and comparison.
  const std::uint8_t* Image() const { return FBuffer; }

 protected:
  std::uint8_t FSum = 0;

 private:
  std::uint16_t WordAt(std::uint32_t offset) const;
  void SetWordAt(std::uint32_t offset, std::uint16_t value);
  void GetText(std::uint32_t tableEntry, char* out, std::size_t outSize) const;
  void EncodeAt(std::uint32_t offset, const char* text);
};

}  // namespace vestra
