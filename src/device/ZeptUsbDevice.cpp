/*
 * Holds the driver handle that derived classes open before their requests and close afterwards;
 * kOpenBit records whether there is one to close.
 */
#include "device/ZeptUsbDevice.h"

#include <cstring>

#include "platform/DriverRequests.h"

namespace vestra {

// Copying one byte less than the array keeps its zero-initialised last byte as the NUL.
TZeptUsbDevice::TZeptUsbDevice() { std::strncpy(FDevicePath, kDevicePath, sizeof FDevicePath - 1); }

TZeptUsbDevice::~TZeptUsbDevice() {
  if (FFlags & kOpenBit) platform::CloseHandle(FHandle);
}

bool TZeptUsbDevice::Open() {
  platform::Handle handle = platform::OpenExclusive(FDevicePath);
  if (handle == platform::InvalidHandle) return false;
  FHandle = handle;
  FFlags |= kOpenBit;
  return true;
}

bool TZeptUsbDevice::Close() {
  const bool closed = platform::CloseHandle(FHandle);
  // A failed close keeps the bit set, so the destructor tries again.
  if (closed) FFlags &= ~kOpenBit;
  return closed;
}

bool TZeptUsbDevice::IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, std::uint32_t* returned) {
  return platform::DeviceIoControl(FHandle, code, in, inSize, out, outSize, returned);
}

}  // namespace vestra
