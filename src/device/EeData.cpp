#include "device/EeData.h"

#include <algorithm>
#include <cstring>

#include "platform/DriverRequests.h"

namespace vestra {

TEeData::TEeData() : TEeData(kEepromWords) {}

TEeData::TEeData(std::uint32_t wordCount)
    // The buffer holds 128 words; a count outside 1 to 128 would run past it.
    : FWordCount(std::clamp<std::uint32_t>(wordCount, 1, kBufferSize / 2)) {}

void TEeData::ResetCursor() { FCursor = 0; }

void TEeData::PutWord(std::uint16_t word) {
  if (FCursor + 1 < kBufferSize) {
    FBuffer[FCursor] = static_cast<std::uint8_t>(word & 0xFF);
    FBuffer[FCursor + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  FCursor += 2;
  if (word != kErasedWord) FBlank = false;
}

std::uint16_t TEeData::GetWord() {
  std::uint16_t word = kErasedWord;
  if (FCursor + 1 < kBufferSize) {
    word = static_cast<std::uint16_t>(FBuffer[FCursor] | FBuffer[FCursor + 1] << 8);
  }
  FCursor += 2;
  return word;
}

bool TEeData::IsBlank() const { return FBlank; }

bool TEeData::CanOpen() {
  if (!Open()) return false;
  Close();
  return true;
}

bool TEeData::ReadImage() {
  if (!Open()) return false;
  ResetCursor();
  // An image with a word the driver did not deliver is no image of the
  // device: an unread word must never pass for an erased one.
  bool complete = true;
  for (std::uint32_t i = 0; i < FWordCount; ++i) {
    const std::uint8_t index[4] = {
        static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8 & 0xFF),
        static_cast<std::uint8_t>(i >> 16 & 0xFF), static_cast<std::uint8_t>(i >> 24 & 0xFF)};
    // A request that fails leaves this untouched, never whatever the stack held.
    std::uint8_t word[2] = {0xFF, 0xFF};
    std::uint32_t returned = 0;
    if (!IoControl(IOCTL_EE_READ_WORD, index, sizeof index, word, sizeof word, &returned)) {
      complete = false;
    }
    PutWord(static_cast<std::uint16_t>(word[0] | word[1] << 8));
  }
  Close();
  return complete;
}

bool TEeData::WriteImage() {
  if (!Open()) return false;
  ResetCursor();
  for (std::uint32_t i = 0; i < FWordCount; ++i) {
    const std::uint16_t word = GetWord();
    std::uint8_t request[4] = {
        static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8 & 0xFF),
        static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
    std::uint32_t returned = 0;
    IoControl(IOCTL_EE_WRITE_WORD, request, sizeof request, request, sizeof request, &returned);
  }
  Close();
  return true;
}

bool TEeData::EraseImage() {
  if (!Open()) return false;
  std::uint32_t returned = 0;
  IoControl(IOCTL_EE_ERASE, nullptr, 0, nullptr, 0, &returned);
  Close();
  FBlank = true;
  return true;
}

bool TEeData::VerifyImage() {
  std::uint8_t copy[kBufferSize];
  std::memcpy(copy, FBuffer, kBufferSize);
  if (!ReadImage()) return false;
  return std::memcmp(copy, FBuffer, kBufferSize) == 0;
}

}  // namespace vestra
