/*
 * Builds, patches and decodes the EEPROM image in the buffer inherited from TEeData. Bytes 5 to 7
 * hold the offsets of the manufacturer, description and serial number descriptors, and the text
 * getters and descriptor edits go through that table. Whatever follows the serial number is found
 * by adding up length bytes, so those descriptors must be in place first. The public methods that
 * change the image end by renewing the checksum.
 */
#include "device/ZpE2Data.h"

#include <algorithm>
#include <cstring>

namespace vestra {

namespace {

// Length 2 and type 3: a string descriptor with no characters.
constexpr std::uint8_t kEmptyDescriptor[2] = {0x02, 0x03};

}  // namespace

void EncodeStringDescriptor(std::uint8_t* dst, const char* text) {
  // The length must fit one byte, so text may have at most 126 characters: 2 * 126 + 2 = 254.
  const std::size_t n = std::strlen(text);
  dst[0] = static_cast<std::uint8_t>(2 * n + 2);
  dst[1] = 3;
  for (std::size_t i = 0; i < n; ++i) {
    dst[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
    dst[3 + 2 * i] = 0;
  }
}

void DecodeStringDescriptor(char* dst, const std::uint8_t* descriptor) {
  // The descriptor's own length byte serves as the limit, so its memory must really be that long.
  // The largest, 255, gives 126 characters and a NUL, which fit in 128.
  DecodeStringDescriptor(dst, 128, descriptor, descriptor[0]);
}

void DecodeStringDescriptor(char* dst, std::size_t dstSize, const std::uint8_t* descriptor,
                            std::size_t available) {
  if (!dst || dstSize == 0) return;
  std::size_t written = 0;
  if (descriptor && available >= 1) {
    // A length byte that claims more than is available is cut down, which keeps the reads inside
    // the descriptor. A length of 10 gives 10 / 2 - 1 = 4 characters, taken from bytes 2, 4, 6 and
    // 8; a length of 0 or 1 gives none.
    const std::size_t length = std::min<std::size_t>(descriptor[0], available);
    const std::size_t count = length >= 2 ? length / 2 - 1 : 0;
    for (std::size_t i = 0; i < count && written + 1 < dstSize; ++i) {
      dst[written++] = static_cast<char>(descriptor[2 + 2 * i]);
    }
  }
  dst[written] = '\0';
}

TZpE2Data::TZpE2Data() = default;

std::uint16_t TZpE2Data::WordAt(std::uint32_t offset) const {
  return static_cast<std::uint16_t>(FBuffer[offset] | FBuffer[offset + 1] << 8);
}

void TZpE2Data::SetWordAt(std::uint32_t offset, std::uint16_t value) {
  FBuffer[offset] = static_cast<std::uint8_t>(value & 0xFF);
  FBuffer[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void TZpE2Data::EncodeAt(std::uint32_t offset, const char* text) {
  // Texts are bounded by the fields they come from; one that is not must still
  // not run past the buffer.
  std::uint8_t descriptor[2 + 2 * 255];
  const std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
  char bounded[256];
  std::memcpy(bounded, text, n);
  bounded[n] = '\0';
  EncodeStringDescriptor(descriptor, bounded);
  const std::size_t size = 2 + 2 * n;
  if (offset < kBufferSize) {
    std::memcpy(FBuffer + offset, descriptor, std::min<std::size_t>(size, kBufferSize - offset));
  }
}

void TZpE2Data::BuildDefault(const char* manufacturer, const char* description,
                             const char* serial) {
  std::memset(FBuffer, 0, kBufferSize);
  // These four bytes are the vendor and product IDs set again below, low byte first: 0x3C, 0x5A is
  // 0x5A3C. Readers that find a zero format flag take the IDs from here.
  FBuffer[0] = 0x3C;
  FBuffer[1] = 0x5A;
  FBuffer[2] = 0x41;
  FBuffer[3] = 0x9E;
  FBuffer[4] = 8;
  FBuffer[5] = 12;
  // Each offset is the one before plus that text's descriptor size. A manufacturer of 4 characters
  // puts the description at 2 * 4 + 12 + 2 = 22, and a description of 6 puts the serial number at
  // 2 * 6 + 22 + 2 = 36.
  FBuffer[6] = static_cast<std::uint8_t>(2 * std::strlen(manufacturer) + FBuffer[5] + 2);
  FBuffer[7] = static_cast<std::uint8_t>(2 * std::strlen(description) + FBuffer[6] + 2);
  FBuffer[8] = 0x04;
  FBuffer[9] = 0x03;
  FBuffer[10] = 0x09;
  FBuffer[11] = 0x04;
  EncodeAt(FBuffer[5], manufacturer);
  EncodeAt(FBuffer[6], description);
  EncodeAt(FBuffer[7], serial);
  // This has to follow the serial number's encoding, whose length byte shows where to append, and
  // precede SetPnpWord, which steps over the appended descriptor.
  AppendDescriptor(kEmptyDescriptor);
  SetPnpWord(0);
  SetVendorId(0x5A3C);
  SetProductId(0x9E41);
  SetOptions(0x0300);
  FBuffer[kImageFormatFlag] = 1;
  // The format flag was written directly and lies within the summed bytes, so the checksum of the
  // last setter no longer holds.
  UpdateChecksum();
  // PutWord was not used here, so the flag is cleared by hand; while it is set, GetText returns
  // empty texts.
  FBlank = false;
}

void TZpE2Data::ReplaceSerialDescriptor(const std::uint8_t* descriptor) {
  // Nothing behind the serial number is moved, so the new descriptor should be as long as the old
  // one to keep what follows in its place.
  const std::uint32_t offset = FBuffer[7];
  const std::size_t size = std::min<std::size_t>(descriptor[0], kBufferSize - offset);
  std::memcpy(FBuffer + offset, descriptor, size);
  UpdateChecksum();
}

bool TZpE2Data::AppendDescriptor(const std::uint8_t* descriptor) {
  const std::uint32_t s = FBuffer[7];
  const std::uint32_t p = s + FBuffer[s];
  const std::uint32_t n = descriptor[0];
  // The extra 2 bytes leave room for the word SetPnpWord puts behind the descriptor. With s = 36
  // and a serial number descriptor of 18 bytes, p is 54; an empty descriptor then ends at 56 and
  // the word fills 56 and 57, below the fixed fields at 120.
  if (p + n + 2 > kImageVendorId) return false;
  std::memcpy(FBuffer + p, descriptor, n);
  UpdateChecksum();
  return true;
}

void TZpE2Data::SetPnpWord(std::uint16_t value) {
  const std::uint32_t s = FBuffer[7];
  const std::uint32_t next = s + FBuffer[s];
  // Offsets come from the image itself; a damaged table must not send the
  // write outside the buffer.
  if (next < kBufferSize) {
    const std::uint32_t position = next + FBuffer[next];
    if (position + 1 < kBufferSize) SetWordAt(position, value);
  }
  UpdateChecksum();
}

void TZpE2Data::SetVendorId(std::uint16_t value) {
  SetWordAt(kImageVendorId, value);
  UpdateChecksum();
}

void TZpE2Data::SetProductId(std::uint16_t value) {
  SetWordAt(kImageProductId, value);
  UpdateChecksum();
}

void TZpE2Data::SetOptions(std::uint16_t value) {
  SetWordAt(kImageOptions, value);
  UpdateChecksum();
}

std::uint8_t TZpE2Data::UpdateChecksum() {
  unsigned sum = 0;
  for (std::uint32_t i = 0; i < kImageChecksum; ++i) sum += FBuffer[i];
  // Brings the sum of all 128 bytes to a multiple of 256: a sum of 1000 leaves 232, so the byte is
  // 24. The outer % 256 turns 256 into 0 when the sum is already a multiple.
  FBuffer[kImageChecksum] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
  FSum = static_cast<std::uint8_t>(sum + FBuffer[kImageChecksum]);
  return FSum;
}

std::uint16_t TZpE2Data::GetVendorId() const {
  return FBuffer[kImageFormatFlag] == 0 ? WordAt(0) : WordAt(kImageVendorId);
}

std::uint16_t TZpE2Data::GetProductId() const {
  return FBuffer[kImageFormatFlag] == 0 ? WordAt(2) : WordAt(kImageProductId);
}

void TZpE2Data::GetText(std::uint32_t tableEntry, char* out, std::size_t outSize) const {
  if (!out || outSize == 0) return;
  const std::uint32_t offset = FBuffer[tableEntry];
  // The offset comes from the image and may be damaged; one past the 128 bytes gives an empty
  // text, not bytes from the rest of the buffer.
  if (FBlank || offset >= kImageSize) {
    out[0] = '\0';
    return;
  }
  DecodeStringDescriptor(out, outSize, FBuffer + offset, kImageSize - offset);
}

void TZpE2Data::GetManufacturer(char* out, std::size_t outSize) const { GetText(5, out, outSize); }

void TZpE2Data::GetDescription(char* out, std::size_t outSize) const { GetText(6, out, outSize); }

void TZpE2Data::GetSerialNumber(char* out, std::size_t outSize) const { GetText(7, out, outSize); }

void TZpE2Data::GetManufacturerId(char* out, std::size_t outSize) const {
  GetSerialNumber(out, outSize);
  // The ID is the first two characters of the serial number. With an outSize of 2 or less the text
  // has already been cut shorter, and out[2] would lie outside it.
  if (outSize > 2) out[2] = '\0';
}

}  // namespace vestra
