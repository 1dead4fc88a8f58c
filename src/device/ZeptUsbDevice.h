// The device channel: the device path and a driver handle, opened exclusively
// around each operation and closed again.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vestra {

class TZeptUsbDevice {
 public:
  TZeptUsbDevice();
  ~TZeptUsbDevice();
  TZeptUsbDevice(const TZeptUsbDevice&) = delete;
  TZeptUsbDevice& operator=(const TZeptUsbDevice&) = delete;

  bool Open();
  bool Close();
  // Passes one request to the driver unchanged and returns its result.
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned);

 protected:
  static constexpr std::uint32_t kOpenBit = 0x1;

  platform::Handle FHandle = platform::InvalidHandle;
  std::uint32_t FFlags = 0;
  char FDevicePath[128] = {};
};

}  // namespace vestra
