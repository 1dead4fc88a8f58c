// The EEPROM word buffer: the whole EEPROM read, written, erased and verified
// one word per driver request.
#pragma once

#include <cstdint>

#include "device/ZeptUsbDevice.h"

namespace vestra {

class TEeData : public TZeptUsbDevice {
 public:
  TEeData();
  // wordCount: words moved by ReadImage and WriteImage, 1 to 128.
  explicit TEeData(std::uint32_t wordCount);

  void ResetCursor();
  void PutWord(std::uint16_t word);
  std::uint16_t GetWord();
  bool IsBlank() const;

  bool CanOpen();
  // False when the device cannot be opened or any word request fails; every
  // word is asked for either way.
  bool ReadImage();
  bool WriteImage();
  bool EraseImage();
  bool VerifyImage();

 protected:
  static constexpr std::uint32_t kBufferSize = 256;

  std::uint8_t FBuffer[kBufferSize] = {};
  std::uint32_t FCursor = 0;
  bool FBlank = true;
  std::uint32_t FWordCount = 64;
};

}  // namespace vestra
